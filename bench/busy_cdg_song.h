// A CD+G song as busy as a disc gets, zipped with its sound and as a bare .cdg, made
// once under the bench clips' folder: every packet (300 a second) draws a tile, the
// tiles sweep the screen in two colours that swap each pass, over a 440 Hz tone.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_media.h"
#include "support/cdg_files.h"

struct BenchSong {
    std::string zip;
    std::string cdg;
};

// The song of that many seconds, made once; false when it cannot be made.
inline bool makeBusyCdgSong(int seconds, BenchSong& song) {
    const std::filesystem::path dir = testMediaDir("cdg-bench");
    song.zip = (dir / ("busy" + std::to_string(seconds) + ".zip")).string();
    song.cdg = (dir / ("busy" + std::to_string(seconds) + ".cdg")).string();
    if (std::filesystem::exists(song.zip)) return true;
    CdgWriter w;
    w.colourTable({{0, 0, 0}, {15, 8, 0}, {0, 6, 15}, {15, 15, 15}});
    w.memoryPreset(0);
    std::array<uint8_t, 12> rows{};
    for (int y = 0; y < 12; y++) rows[y] = static_cast<uint8_t>(y % 2 ? 0x2A : 0x15);
    const int packets = seconds * kCdgPacketsPerSecond;
    for (int i = 2; i < packets; i++) {
        const int tile = i % (18 * 50);
        const bool swap = (i / (18 * 50)) % 2 != 0;
        w.tile(tile / 50, tile % 50, swap ? 1 : 2, swap ? 2 : 3, rows);
    }
    const std::filesystem::path tone = dir / ("tone" + std::to_string(seconds) + ".mp3");
    if (!makeClip(tone, "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                            " -ac 2 -c:a libmp3lame -b:a 128k")) {
        return false;
    }
    std::vector<ZipMember> members(2);
    members[0].name = "Bench - Busy.cdg";
    members[0].bytes = w.bytes();
    members[1].name = "Bench - Busy.mp3";
    members[1].bytes = readFileBytes<uint8_t>(tone);
    return w.write(song.cdg) && writeZip(song.zip, members);
}
