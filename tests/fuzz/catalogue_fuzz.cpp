// libFuzzer target: any bytes as data/music list.csv, looked up at a number taken
// from the input. Nothing may crash, hang or read out of bounds; every field ends
// within its buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafiles/catalogue.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int number = (data[0] | (data[1] << 8)) % 10000;
    static const std::string path = "/tmp/melorica-fuzz-catalogue-" + std::to_string(getpid()) + ".csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);

    static FakePlatform platform;
    SongRecord record;
    LookupSong(presentAndPump(platform), number, &record, path.c_str());
    for (const char* field : {record.OpeningLine, record.Title, record.Artist, record.VideoPath}) {
        if (std::memchr(field, '\0', kTextBufferSize) == nullptr) std::abort();
    }
    platform.clearCalls();
    return 0;
}
