// libFuzzer target: any bytes as data/config.csv. Nothing may crash or read out of
// bounds; the text settings always end within their 256-byte buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafiles/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/melorica-fuzz-settings-" + std::to_string(getpid()) + ".csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Settings settings;
    Color color;
    if (ReadSettings(settings, color, path.c_str())) {
        if (std::memchr(settings.HeaderText, '\0', sizeof settings.HeaderText) == nullptr) std::abort();
        if (std::memchr(settings.SoundDevice, '\0', sizeof settings.SoundDevice) == nullptr) std::abort();
    }
    return 0;
}
