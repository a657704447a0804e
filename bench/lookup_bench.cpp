// Times LookupSong on a 10 000-row catalogue of 250-byte rows, with a present that
// does nothing: the cost of reading the file from its start for every lookup.
// Prints microseconds per lookup (median and 99th percentile of many).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "datafiles/catalogue.h"
#include "figure_line.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

int main() {
    TempWorkDir dir;
    std::string cat = "No,Code,OpeningLine,Title,Artist,Video,\r\n";
    for (int n = 1; n <= 10000; ++n) {
        std::string row = "c,x,opening line " + std::to_string(n) + ",title " + std::to_string(n) +
                          ",artist,video/" + std::to_string(n) + ".mp4,";
        row += std::string(248 - row.size(), 'z');  // 250 bytes with the CR LF
        cat += row + "\r\n";
    }
    writeFile("data/music list.csv", cat);
    std::printf("catalogue: %zu bytes, 10000 rows\n", cat.size());

    FakePlatform platform;
    SongRecord record;
    std::printf("%-8s %12s %12s\n", "number", "median_us", "p99_us");
    for (int number : {1, 5000, 9999}) {
        std::vector<double> us;
        for (int i = 0; i < 500; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            LookupSong(presentAndPump(platform), number, &record);
            auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        std::sort(us.begin(), us.end());
        std::printf("%-8d %12.1f %12.1f\n", number, us[us.size() / 2], us[us.size() * 99 / 100]);
        printFigure("lookup_median_us_" + std::to_string(number), us[us.size() / 2], 1);
        printFigure("lookup_p99_us_" + std::to_string(number), us[us.size() * 99 / 100], 1);
    }
    return 0;
}
