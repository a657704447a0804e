// The CD+G songs the tests play, made once per run: the same graphics and sound laid
// out as a venue's files are (a pair named by its .cdg, a pair in upper-case letters
// named by its sound, a stored zip, a deflated zip whose names differ).
//
// The graphics: red from 0 s, green from 1 s, a tile band of one-pixel blue and white
// stripes from 1.5 s; they end at 2 s. The sound is 3 s of a tone, so the last picture
// stays up for the last second.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cdg_files.h"
#include "support/clip_files.h"

namespace cdg_songs {

constexpr double kGreenAt = 1.0;
constexpr double kStripesAt = 1.5;
constexpr double kGraphicsEnd = 2.0;
constexpr double kSoundSeconds = 3.0;
// The stripes' tiles: rows 8 and 9, columns 20 to 29 (screen pixels x 120..179, y 96..119).
constexpr int kStripeRows[] = {8, 9};
constexpr int kStripeFirstColumn = 20;
constexpr int kStripeColumns = 10;

enum Colour { Black, Red, Green, Blue, White };

inline CdgWriter graphics() {
    CdgWriter w;
    w.colourTable({{0, 0, 0}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 15}});
    w.memoryPreset(Red);
    w.waitUntil(kGreenAt);
    w.memoryPreset(Green);
    w.waitUntil(kStripesAt);
    std::array<uint8_t, 12> stripes{};
    stripes.fill(0x2A);  // on, off, on, off, on, off
    for (int row : kStripeRows) {
        for (int c = 0; c < kStripeColumns; c++) w.tile(row, kStripeFirstColumn + c, Blue, White, stripes);
    }
    w.waitUntil(kGraphicsEnd);
    return w;
}

inline std::filesystem::path dir() {
    return testMediaDir("cdg-songs");
}

// The tone, made with the ffmpeg program.
inline std::filesystem::path sound() {
    const std::filesystem::path p = dir() / "tone.mp3";
    makeClip(p, "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a libmp3lame -b:a 128k");
    return p;
}

struct Song {
    const char* name;
    std::string path;  // as the catalogue names it
};

// Makes every layout (once) and gives the paths; empty when something could not be made.
inline std::vector<Song> songs() {
    namespace fs = std::filesystem;
    const fs::path tone = sound();
    if (!fs::exists(tone)) return {};
    const std::vector<uint8_t> cdg = graphics().bytes();
    std::vector<uint8_t> mp3 = readFileBytes<uint8_t>(tone);
    // Each file is written under a temporary name and renamed, once: test processes
    // running side by side never see half a file.
    auto made = [](const fs::path& path, auto write) {
        if (fs::exists(path)) return true;
        fs::create_directories(path.parent_path());
        const fs::path part = path.string() + ".part" + std::to_string(::getpid());
        if (!write(part)) return false;
        fs::rename(part, path);
        return true;
    };
    auto bytesTo = [](const std::vector<uint8_t>& bytes) {
        return [&bytes](const fs::path& p) {
            std::ofstream out(p, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(out);
        };
    };
    const bool zipped =
        made(dir() / "pair/Song.cdg", bytesTo(cdg)) && made(dir() / "pair/Song.mp3", bytesTo(mp3)) &&
        made(dir() / "upper/SONG.CDG", bytesTo(cdg)) && made(dir() / "upper/SONG.Mp3", bytesTo(mp3)) &&
        made(dir() / "stored.zip",
             [&](const fs::path& p) {
                 return writeZip(p, {{"Song.cdg", cdg, ZIP_CM_STORE}, {"Song.mp3", mp3, ZIP_CM_STORE}});
             }) &&
        made(dir() / "deflated.ZIP", [&](const fs::path& p) {
            return writeZip(p, {{"disc/track 01.CDG", cdg, ZIP_CM_DEFLATE},
                                {"readme.txt", {'h', 'i'}, ZIP_CM_DEFLATE},
                                {"disc/audio.mp3", mp3, ZIP_CM_DEFLATE}});
        });
    if (!zipped) return {};
    return {{"PairByCdg", (dir() / "pair/Song.cdg").string()},
            {"UpperCasePairBySound", (dir() / "upper/SONG.Mp3").string()},
            {"StoredZip", (dir() / "stored.zip").string()},
            {"DeflatedZip", (dir() / "deflated.ZIP").string()}};
}

}  // namespace cdg_songs
