// Endurance soak: the real player loop on the real SDL platform and video engine,
// song after song, to show that memory, open files and threads stay flat.
//
//   soak [RUNDIR [SONGS [EVERY]]]      (./run, 300 songs, a sample every 50 songs)
//
// RUNDIR is a laid-out demo kit. The soak works in RUNDIR/soak: the kit's images and
// settings, short clips it makes with the ffmpeg program (once) and a catalogue of
// its own:
//   0001 3 s 640x480 H.264 + AAC (mp4)      0003 2 s 320x240 MPEG-4 part 2 + AAC (mkv)
//   0002 2 s 640x480 H.264 without sound    0004 a row whose video file is missing
// Offscreen and dummy audio unless SDL_VIDEODRIVER / SDL_AUDIODRIVER say otherwise;
// frames unpaced, waits skipped. Songs are chosen on the waiting screen and reserved
// during the song with scripted keys, as a guest would: most songs reserve the next
// one and are stopped by Escape after 60..120 frames, every 8th lets the queue run
// dry (back to the waiting screen, where every 3rd visit first types an unknown
// number), every 25th plays its clip to the end, every 5th switches the Ctrl+D
// overlay on and off. Every EVERY songs (and after songs 1 and 10) it prints the
// resident memory (VmRSS, its peak VmHWM), the heap in use (malloc, all arenas), the
// open file descriptors and the threads.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "app/frame_loop.h"
#include "figure_line.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "process_figures.h"
#include "timing_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSongRows = 4;
constexpr int kMissingVideoSong = 4;
constexpr int kWarmUpSongs = 10;  // every clip opened, the waiting screen visited
constexpr int kWaitingFramesBeforeTyping = 20;
constexpr int kSecondReservationFrame = 330;  // after the first banner's 300 frames
constexpr int kOwnEndSleepMs = 2;             // songs that play to their end need not spin
constexpr double kOwnEndLimitSeconds = 30;    // a 3 s clip that has not ended by then is stuck
constexpr int kFramesPerSongCap = 20000;
constexpr double kFrameBudgetUs = 16667;  // one frame at 60 per second

struct Clip {
    const char* path;
    const char* ffmpegArgs;  // inputs and encoders
};
const Clip kClips[] = {
    {"video/soak1.mp4",
     "-f lavfi -i testsrc2=size=640x480:rate=30:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest"},
    {"video/soak2.mp4",
     "-f lavfi -i testsrc=size=640x480:rate=30:duration=2 -c:v libx264 -preset veryfast "
     "-pix_fmt yuv420p -an"},
    {"video/soak3.mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=660:duration=2 "
     "-c:v mpeg4 -q:v 5 -c:a aac -shortest"},
};

// The catalogue: ASCII text is valid code page 932; CR LF line ends.
const char* const kCatalogue =
    "No,Genre,OpeningLine,Title,Artist,Video,\r\n"
    "0001,soak,first line one,Soak 1,Soak Band,video/soak1.mp4,\r\n"
    "0002,soak,first line two,Soak 2,Soak Band,video/soak2.mp4,\r\n"
    "0003,soak,first line three,Soak 3,Soak Band,video/soak3.mkv,\r\n"
    "0004,soak,first line four,Soak 4,Soak Band,video/missing-soak4.mp4,\r\n";
constexpr int kUnknownSong = 9;  // no row: a notice on the waiting screen

// --- What the k-th song (1-based) does -------------------------------------------------

int songNumber(int k) {
    return k % 10 == 7 ? kMissingVideoSong : 1 + k % 3;
}
bool playsToItsEnd(int k) {
    return k % 25 == 12 && songNumber(k) != kMissingVideoSong;
}
bool letsQueueRunDry(int k) {
    return k % 8 == 0;
}
bool togglesOverlay(int k) {
    return k % 5 == 3;
}

// --- Process figures ------------------------------------------------------------------

struct Sample {
    int songs = 0;
    long rssKb = 0;
    long hwmKb = 0;
    long heapKb = 0;  // bytes malloc has handed out and not had back, all arenas
    int fds = 0;
    int threads = 0;
    double seconds = 0;
};

Sample sampleProcess(int songs, double seconds) {
    const ProcessFigures now = ::sampleProcess();
    Sample s;
    s.songs = songs;
    s.seconds = seconds;
    s.rssKb = now.rssKb;
    s.hwmKb = now.hwmKb;
    s.heapKb = long(mallinfo2().uordblks / 1024);
    s.fds = now.fds;
    s.threads = now.threads;
    return s;
}

void printSample(const Sample& s) {
    char heap[24] = "-";  // a sanitizer's allocator keeps no malloc figures
    if (s.heapKb > 0) std::snprintf(heap, sizeof heap, "%ld", s.heapKb);
    std::printf("%6d %10ld %10ld %10s %6d %8d %10.1f\n", s.songs, s.rssKb, s.hwmKb, heap, s.fds, s.threads,
                s.seconds);
    std::fflush(stdout);
}

// --- The soak folder ----------------------------------------------------------------

bool writeText(const char* path, const char* text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text, 1, std::strlen(text), f) == std::strlen(text);
    return std::fclose(f) == 0 && ok;
}

bool exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && st.st_size > 0;
}

// Enters RUNDIR/soak and makes what is missing there.
bool prepareSoakFolder(const char* run) {
    if (chdir(run) != 0) {
        std::fprintf(stderr, "soak: cannot enter the run folder %s\n", run);
        return false;
    }
    if (!exists("data/config.csv") || !exists("image/system/logo.png")) {
        std::fprintf(stderr, "soak: %s is not a laid-out kit (scripts/layout-demo %s)\n", run, run);
        return false;
    }
    mkdir("soak", 0755);
    if (chdir("soak") != 0) return false;
    mkdir("data", 0755);
    mkdir("video", 0755);
    if (!exists("image/system/logo.png")) {
        unlink("image");
        if (symlink("../image", "image") != 0) return false;
    }
    if (!exists("data/config.csv")) {
        unlink("data/config.csv");
        if (symlink("../../data/config.csv", "data/config.csv") != 0) return false;
    }
    if (!writeText("data/music list.csv", kCatalogue)) return false;
    for (const Clip& c : kClips) {
        if (!makeClip(c.path, c.ffmpegArgs)) {
            std::fprintf(stderr, "soak: could not make %s with ffmpeg\n", c.path);
            return false;
        }
    }
    return true;
}

// --- Frame work histogram (fixed, so the soak itself does not grow) ------------------

constexpr int kBinUs = 10;
constexpr int kBins = 20000;  // up to 200 ms; slower frames land in the last bin
int gWorkHistogram[kBins];

double histogramPercentile(long total, double q) {
    const long want = std::max<long>(1, long(q * double(total) + 0.999999));
    long seen = 0;
    for (int i = 0; i < kBins; ++i) {
        seen += gWorkHistogram[i];
        if (seen >= want) return double((i + 1) * kBinUs);
    }
    return double(kBins * kBinUs);
}

// Keeps every shared library loaded now mapped until the process ends. Shutdown
// unloads the GL driver, and a leak checker that reports at exit could then name no
// library for what the driver left behind; pinned, its leaks carry their library's
// name and can be told apart from the player's own.
void keepLibrariesLoaded() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    char line[1024];
    char last[1024] = "";
    while (std::fgets(line, sizeof line, maps)) {
        const char* path = std::strchr(line, '/');
        if (!path || !std::strstr(path, ".so")) continue;
        char lib[1024];
        std::snprintf(lib, sizeof lib, "%s", path);
        lib[std::strcspn(lib, "\n")] = 0;
        if (std::strcmp(lib, last) == 0) continue;
        std::snprintf(last, sizeof last, "%s", lib);
        dlopen(lib, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // a reference never closed
    }
    std::fclose(maps);
}

AppState gState;

}  // namespace

int main(int argc, char** argv) {
    const char* run = argc > 1 ? argv[1] : "./run";
    const int songs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const int every = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!prepareSoakFolder(run)) return 1;
    std::memset(gWorkHistogram, 0, sizeof gWorkHistogram);

    SdlPlatformOptions options;
    options.pacedFrames = false;
    options.realWaits = false;
    SdlPlatform sdl(options);
    TimingPlatform p(sdl);
    p.beforePresent = [&sdl] { sdl.canvas()->finish(); };
    p.init();
    AppState& s = gState;
    if (!startUp(s, p) || p.present() != 0) {
        std::fprintf(stderr, "soak: the player did not start\n");
        p.shutdown();
        return 1;
    }
    std::printf("soak: %d songs in %s/soak, video driver %s, audio driver %s\n", songs, run,
                std::getenv("SDL_VIDEODRIVER"), std::getenv("SDL_AUDIODRIVER"));
    std::printf("%6s %10s %10s %10s %6s %8s %10s\n", "songs", "rss_kb", "hwm_kb", "heap_kb", "fds", "threads",
                "seconds");

    const Clock::time_point start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    Sample first = sampleProcess(0, 0), warm{}, last{};
    printSample(first);
    Sample samples[2] = {};  // lowest and highest resident memory after the warm-up
    bool haveWarm = false;

    std::mt19937 rng(20240611);
    KeyScript script;
    int entered = 0;  // songs typed in or reserved so far
    int ended = 0, endedByEscape = 0, endedByItself = 0, endedMissing = 0, stuck = 0, wrongSong = 0;
    int waitingVisits = 0, waitingFrames = 0, reservations = 0, notices = 0;
    int64_t lastPlay = 0, lastRelease = 0;
    int song = 0, songFrame = 0, escapeAt = 0;
    Clock::time_point songStart = start;
    long framesSinceEnd = 0, framesTotal = 0;
    double maxWorkUs = 0;
    int maxWorkState = 0;
    const char* maxWorkKind = "";
    // Frames whose work alone passed a 60-per-second frame, by state and by what
    // else happened in them.
    long slowFrames[4] = {}, slowOpening = 0, slowReleasing = 0, slowLookingUp = 0;
    int64_t presentsBefore = 0, opensBefore = 0, releasesBefore = 0;
    bool failed = false;

    while (ended < songs && framesSinceEnd < kFramesPerSongCap) {
        p.keys = script.next();
        const int stateBefore = s.run.ScreenState;
        p.beginFrame();
        const Clock::time_point t0 = Clock::now();
        const FrameResult result = runFrame(s, p);
        const double workUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() -
                              double(p.presentNs()) / 1000.0 - double(p.waitNs()) / 1000.0;
        ++framesSinceEnd;
        ++framesTotal;
        ++gWorkHistogram[std::clamp(int(workUs / kBinUs), 0, kBins - 1)];
        // The catalogue lookup presents while it skips: more than one present.
        const bool lookedUp = p.presentCount() - presentsBefore > 1;
        const bool opened = p.openCount() != opensBefore;
        const bool released = p.releaseCount() != releasesBefore;
        presentsBefore = p.presentCount();
        opensBefore = p.openCount();
        releasesBefore = p.releaseCount();
        if (workUs > kFrameBudgetUs) {
            ++slowFrames[stateBefore];
            slowOpening += opened;
            slowReleasing += released;
            slowLookingUp += lookedUp;
        }
        if (workUs > maxWorkUs) {
            maxWorkUs = workUs;
            maxWorkState = stateBefore;
            maxWorkKind = opened     ? ", opening a video"
                          : released ? ", releasing a video"
                          : lookedUp ? ", looking up the catalogue"
                                     : "";
        }
        if (result != FrameResult::Continue) {
            std::fprintf(stderr, "soak: the frame loop ended (%d) after %d songs\n", int(result), ended);
            failed = true;
            break;
        }

        // A song starts in the frame that plays its video ...
        if (p.playCount() != lastPlay) {
            lastPlay = p.playCount();
            song = int(lastPlay);
            songFrame = 0;
            songStart = Clock::now();
            escapeAt = 60 + int(rng() % 61);
            char want[32];
            std::snprintf(want, sizeof want, "Soak %d", songNumber(song));
            if (std::strcmp(s.run.queue.NowPlayingRecord.Title, want) != 0) ++wrongSong;
        }
        // ... and ends in the frame that releases it.
        if (p.releaseCount() != lastRelease) {
            lastRelease = p.releaseCount();
            ++ended;
            if (songNumber(song) == kMissingVideoSong) {
                ++endedMissing;
            } else if (playsToItsEnd(song)) {
                ++endedByItself;
            } else {
                ++endedByEscape;
            }
            framesSinceEnd = 0;
            waitingFrames = 0;
            if (ended == 1 || ended == kWarmUpSongs || ended % every == 0 || ended == songs) {
                last = sampleProcess(ended, elapsed());
                printSample(last);
                if (ended == std::min(kWarmUpSongs, songs)) {
                    warm = last;
                    samples[0] = samples[1] = last;
                    haveWarm = true;
                } else if (haveWarm) {
                    if (last.rssKb < samples[0].rssKb) samples[0] = last;
                    if (last.rssKb > samples[1].rssKb) samples[1] = last;
                }
            }
            continue;
        }

        if (song > 0 && lastRelease < lastPlay) {  // the song is on
            ++songFrame;
            if (!letsQueueRunDry(song) && script.empty()) {
                const int ahead = entered - song;
                const bool firstSlot = songFrame == 5 && ahead < 1;
                const bool secondSlot =
                    playsToItsEnd(song) && songFrame == kSecondReservationFrame && ahead < 2;
                if (firstSlot || secondSlot) {
                    script.typeNumber(songNumber(entered + 1));
                    ++entered;
                    ++reservations;
                }
            }
            if (togglesOverlay(song) && (songFrame == 30 || songFrame == 50))
                script.press({KeyLeftCtrl, KeyD});
            if (playsToItsEnd(song)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kOwnEndSleepMs));
                if (std::chrono::duration<double>(Clock::now() - songStart).count() > kOwnEndLimitSeconds &&
                    script.empty()) {
                    ++stuck;
                    script.press({KeyEscape});
                }
            } else if (songFrame >= escapeAt && script.empty() && s.run.ScreenState == Playing) {
                script.press({KeyEscape});
            }
        } else if (s.run.ScreenState == Waiting && entered == ended) {
            // A song whose video is missing ends in its first frame, so the waiting
            // screen can follow the NEXT card directly: a visit is counted from the
            // first waiting frame after a song's end.
            if (waitingFrames++ == 0) ++waitingVisits;
            if (waitingFrames == kWaitingFramesBeforeTyping) {
                if (waitingVisits % 3 == 1) {
                    script.typeNumber(kUnknownSong);
                    ++notices;
                }
                script.typeNumber(songNumber(entered + 1));
                ++entered;
            }
        }
    }
    if (!failed && ended < songs) {
        std::fprintf(stderr, "soak: no song ended within %d frames (state %d)\n", kFramesPerSongCap,
                     s.run.ScreenState);
        failed = true;
    }
    const double seconds = elapsed();
    keepLibrariesLoaded();
    p.shutdown();
    const Sample after = sampleProcess(ended, seconds);

    std::printf("after shutdown: rss %ld kB, %d fds, %d threads\n", after.rssKb, after.fds, after.threads);
    std::printf(
        "songs ended: %d (%d by Escape, %d by their own end, %d with a missing video); "
        "%d reservations, %d waiting-screen visits, %d unknown numbers typed\n",
        ended, endedByEscape, endedByItself, endedMissing, reservations, waitingVisits, notices);
    if (wrongSong > 0) std::printf("songs that were not the one chosen: %d\n", wrongSong);
    if (stuck > 0)
        std::printf("clips that did not end by themselves within %.0f s: %d\n", kOwnEndLimitSeconds, stuck);
    std::printf(
        "%ld frames in %.1f s (%.0f frames/s, %.1f songs/min); frame work (runFrame - present) "
        "median %.0f us, p99 %.0f us, max %.0f us (state %d%s)\n",
        framesTotal, seconds, double(framesTotal) / seconds, ended / seconds * 60.0,
        histogramPercentile(framesTotal, 0.5), histogramPercentile(framesTotal, 0.99), maxWorkUs,
        maxWorkState, maxWorkKind);
    printFigure("soak_frame_work_p99_us", histogramPercentile(framesTotal, 0.99), 0);
    std::printf(
        "frames whose work passed %.1f ms: %ld in Logo, %ld in Waiting, %ld in Next, %ld in Playing; "
        "%ld of them opened a video, %ld released one, %ld looked up the catalogue\n",
        kFrameBudgetUs / 1000, slowFrames[Logo], slowFrames[Waiting], slowFrames[Next], slowFrames[Playing],
        slowOpening, slowReleasing, slowLookingUp);
    if (haveWarm) {
        std::printf(
            "after the %d-song warm-up: rss %+ld kB to the end (lowest %ld kB at song %d, highest %ld kB "
            "at song %d), fds %+d, threads %+d\n",
            warm.songs, last.rssKb - warm.rssKb, samples[0].rssKb, samples[0].songs, samples[1].rssKb,
            samples[1].songs, last.fds - warm.fds, last.threads - warm.threads);
        printFigure("soak_songs", double(ended), 0);
        printFigure("soak_rss_warm_kb", double(warm.rssKb), 0);
        printFigure("soak_rss_growth_kb", double(last.rssKb - warm.rssKb), 0);
        printFigure("soak_rss_spread_kb", double(samples[1].rssKb - samples[0].rssKb), 0);
        printFigure("soak_fd_growth", double(last.fds - warm.fds), 0);
        printFigure("soak_thread_growth", double(last.threads - warm.threads), 0);
    }
    printFigure("soak_wrong_songs", double(wrongSong), 0);
    printFigure("soak_stuck_clips", double(stuck), 0);
    return failed ? 1 : 0;
}
