// A zipped CD+G song (of many empty members beside its .cdg and .mp3, or of a .cdg as
// large as a member may be), opened as the NEXT card opens a song (in the background,
// its loudness measured meanwhile), then released as the song's end releases it. Each
// archive is opened in a process of its own, so every figure is that song's alone:
//   zip_open_ms_N          until the open is done (refused or ready to play)
//   zip_loudness_ms_N      until the loudness measurement has ended
//   zip_opened_N           1 when the song could play, 0 when it was refused
//   zip_peak_rss_mb_N      the process's peak resident memory
//   zip_release_ms_N       the release, on the thread that releases it (the frame loop's)
//   zip_kept_rss_mb_N      resident memory 1 s after the release, above what it was before the open
//
//   zip_members_bench [MEMBERS|large ...]   (default 0, large, 2000000 and 4500000: that many
//       empty members, or none and a .cdg of 200 MB, the largest member taken; the archives
//       are made once under /tmp/melorica-bench)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "media/media_player.h"
#include "process_figures.h"
#include "support/cdg_files.h"
#include "support/many_members_zip.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGiveUpSeconds = 120.0;
// A .cdg is 300 packets of 24 bytes a second.
constexpr size_t kCdgBytesPerSecond = 7200;
constexpr size_t kSongCdgBytes = 180 * kCdgBytesPerSecond;
constexpr size_t kLargestMember = 200u << 20;

struct Case {
    std::string key;
    unsigned long long emptyCount;
    size_t cdgBytes;
};

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A song's own archive of a .cdg and a three-minute .mp3: emptyCount empty members
// after them, or a .cdg of cdgBytes (200 MB is the largest member taken).
std::string archiveOf(const std::string& key, unsigned long long emptyCount, size_t cdgBytes) {
    const fs::path path = benchClipDir() / ("zip_members_" + key + ".zip");
    if (fs::exists(path)) return path.string();
    const std::string mp3 =
        benchClip("zip_members_song.mp3",
                  "-f lavfi -i sine=frequency=440:duration=180 -ac 2 -c:a libmp3lame -b:a 128k");
    if (mp3.empty()) return std::string();
    CdgWriter cdg;
    cdg.colourTable({{0, 0, 0}, {15, 0, 0}});
    cdg.memoryPreset(1);
    cdg.waitUntil(static_cast<double>(cdgBytes) / kCdgBytesPerSecond);
    std::fprintf(stderr, "writing %s...\n", path.c_str());
    const fs::path part = path.string() + ".part";
    if (!many_members_zip::write(part, {{"song.cdg", cdg.bytes()}, {"song.mp3", readFileBytes<uint8_t>(mp3)}},
                                 emptyCount)) {
        return std::string();
    }
    fs::rename(part, path);
    return path.string();
}

// The child's part: one open and release, its figures printed.
int openOnce(const char* path, const char* key) {
    const long before = sampleProcess().rssKb;
    const SoundFormat sound;  // the device's usual float stereo
    SoundSettings settings;
    settings.loudnessMatched = true;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<MediaPlayer> song = MediaPlayer::openInBackground(path, &sound, settings);
    if (!song) return 1;
    double openMs = NAN;
    while (msSince(start) < kGiveUpSeconds * 1000.0) {
        song->advance();  // as the frame loop does, once a frame
        if (std::isnan(openMs) && song->status() != MediaPlayer::kOpening) openMs = msSince(start);
        if (!std::isnan(openMs) && (song->status() < 0 || song->loudnessMeasured())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double loudnessMs = song->loudnessMeasured() ? msSince(start) : NAN;
    const bool opened = song->status() >= 0 && song->status() != MediaPlayer::kOpening;
    const Clock::time_point releasing = Clock::now();
    song.reset();  // as the frame loop releases a song: the memory handed back with it
    const double releaseMs = msSince(releasing);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ProcessFigures after = sampleProcess();
    const std::string k = key;
    std::printf(
        "%s: %s, open %.0f ms, loudness %.0f ms, peak RSS %.1f MB, release %.1f ms, kept after it %.1f MB\n",
        key, opened ? "plays" : "refused", openMs, loudnessMs, after.hwmKb / 1024.0, releaseMs,
        (after.rssKb - before) / 1024.0);
    printFigure("zip_open_ms_" + k, openMs, 0);
    printFigure("zip_loudness_ms_" + k, loudnessMs, 0);
    printFigure("zip_opened_" + k, opened ? 1 : 0, 0);
    printFigure("zip_peak_rss_mb_" + k, after.hwmKb / 1024.0, 1);
    printFigure("zip_release_ms_" + k, releaseMs, 1);
    printFigure("zip_kept_rss_mb_" + k, (after.rssKb - before) / 1024.0, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one") return openOnce(argv[2], argv[3]);
    std::vector<Case> cases;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "large")
            cases.push_back({"large_cdg", 0, kLargestMember});
        else
            cases.push_back({argv[i], std::strtoull(argv[i], nullptr, 10), kSongCdgBytes});
    }
    if (cases.empty()) {
        cases = {{"0", 0, kSongCdgBytes},
                 {"large_cdg", 0, kLargestMember},
                 {"2000000", 2000000, kSongCdgBytes},
                 {"4500000", 4500000, kSongCdgBytes}};
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const Case& c : cases) {
        const std::string path = archiveOf(c.key, c.emptyCount, c.cdgBytes);
        if (path.empty()) {
            std::fprintf(stderr, "cannot make the archive %s\n", c.key.c_str());
            return 1;
        }
        std::fflush(stdout);
        const std::string command = self + " --one '" + path + "' " + c.key;
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the open of %s did not run\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
