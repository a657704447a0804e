// libFuzzer target: any bytes as the catalogue and as the settings file, through
// the venue checker and the songbook. Nothing may crash or read out of bounds, and
// the record the checker reports for a number must be the one the lookup reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/settings_check.h"
#include "catalogue_tool/songbook.h"
#include "datafiles/catalogue.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int number = 1 + (data[0] | (data[1] << 8)) % 64;
    static const std::string path = "/tmp/melorica-fuzz-check-" + std::to_string(getpid()) + ".csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);

    CatalogueView view;
    std::string error;
    if (!readCatalogue(path.c_str(), view, error)) return 0;
    VideoChecks videos;
    for (const std::string& p : videoPathsToProbe(view)) videos[p];  // every video missing
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    for (const Finding& finding : findings) {
        if (formatFinding(finding).empty()) std::abort();
    }
    songbookHtml("fuzz", songbookEntries(view, videos));
    checkSettingsFile(path.c_str());

    static FakePlatform platform;
    SongRecord expected;
    LookupSong(presentAndPump(platform), number, &expected, path.c_str());
    platform.clearCalls();
    SongRecord seen;
    if (number <= static_cast<int>(view.numbers.size())) seen = view.numbers[number - 1].record;
    if (std::strcmp(seen.OpeningLine, expected.OpeningLine) != 0 ||
        std::strcmp(seen.Title, expected.Title) != 0 || std::strcmp(seen.Artist, expected.Artist) != 0 ||
        std::strcmp(seen.VideoPath, expected.VideoPath) != 0) {
        std::abort();  // the checker would report another song than the player plays
    }
    return 0;
}
