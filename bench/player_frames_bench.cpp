// The player's own frame work on the real SDL platform, state by state.
//
//   player_frames_bench [RUNDIR [PACED_SECONDS]]     (RUNDIR defaults to ./run)
//
// Runs in RUNDIR (a laid-out demo kit) and prints:
//  1. start-up: from the start of main to the end of the first present (platform
//     made and opened, settings, images, mask and font loaded, one present);
//  2. frame work per screen state, unpaced and with the waits skipped: the time of
//     runFrame minus the time inside present() (and inside waits), on the clock and
//     in the main thread's CPU time, over three rounds of the logo,
//     the waiting screen, a song chosen with the keys (Enter 0001 Enter), its NEXT
//     card and about 600 frames of the song with comments on, a reservation
//     (Enter 0002 Enter, the banner showing) and the Ctrl+D overlay for part of it;
//  3. the waiting screen paced at 60 frames per second for PACED_SECONDS (10):
//     frames per second reached and CPU seconds per minute (getrusage, all threads).
// The window goes wherever SDL_VIDEODRIVER / DISPLAY say; the driver is printed.
// Every figure is also printed as a "figure KEY VALUE" line for scripts/figures.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "figure_line.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "process_figures.h"
#include "timing_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kStateNames[4] = {"Logo", "Waiting", "Next", "Playing"};

constexpr int kWaitingIdleFrames = 600;  // one slideshow picture, a good part of the ticker
constexpr int kPlayingFrames = 600;      // about ten seconds of a song at 60 per second
constexpr int kReserveAtFrame = 30;      // Enter 0002 Enter early in the song
constexpr int kOverlayOnFrame = 320;     // Ctrl+D on after the banner ...
constexpr int kOverlayOffFrame = 560;    // ... and off again near the end
constexpr int kStateFrameCap = 5000;     // a state that never ends is reported, not waited for
constexpr int kRounds = 3;               // the whole journey again from start-up: more frames, steadier p99

struct StateFigures {
    std::vector<double> workUs;
    std::vector<double> cpuWorkUs;  // the same in the main thread's CPU time
    std::vector<double> presentUs;
    std::vector<int> frameInState;  // 1 for a state's first frame in its round
    std::vector<float> frameOpUs;   // OpCount per frame: the time inside each kind of operation
    int maxFrame = -1;              // index of the slowest frame
    double opUs[OpCount] = {};      // summed time inside each kind of operation
};

AppState gState;  // large: kept off the stack, as the player keeps it
StateFigures gFigures[4];
int gBannerFrames = 0, gOverlayFrames = 0, gCommentFrames = 0, gWaitsAsked = 0;
int gLastState = -1, gFrameInState = 0;

bool anyCommentShowing(const AppState& s) {
    for (const CommentLane& lane : s.song.lanes)
        if (lane.CommentId != 0) return true;
    return false;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One frame of the real loop with its keys; false when the loop would have ended.
bool timedFrame(AppState& s, TimingPlatform& p, KeyScript& script) {
    p.keys = script.next();
    const int state = s.run.ScreenState;
    p.beginFrame();
    const int64_t cpu0 = TimingPlatform::threadCpuNs();
    const Clock::time_point t0 = Clock::now();
    const FrameResult result = runFrame(s, p);
    const double totalUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    const double cpuUs = double(TimingPlatform::threadCpuNs() - cpu0 - p.presentCpuNs()) / 1000.0;
    const double presentUs = p.presentNs() / 1000.0;
    const double workUs = totalUs - presentUs - p.waitNs() / 1000.0;
    StateFigures& f = gFigures[state];
    if (f.maxFrame < 0 || workUs > f.workUs[size_t(f.maxFrame)]) f.maxFrame = int(f.workUs.size());
    gFrameInState = state == gLastState ? gFrameInState + 1 : 1;
    gLastState = state;
    f.workUs.push_back(workUs);
    f.cpuWorkUs.push_back(cpuUs);
    f.presentUs.push_back(presentUs);
    f.frameInState.push_back(gFrameInState);
    for (int op = 0; op < OpCount; ++op) {
        f.opUs[op] += double(p.opNs(op)) / 1000.0;
        f.frameOpUs.push_back(float(p.opNs(op) / 1000.0));
    }
    if (p.waitAskedMs() > 0) ++gWaitsAsked;
    if (state == Playing) {
        gBannerFrames += s.song.banner.BannerOn == 1 && s.run.notice.NoticeKind == 0;
        gOverlayFrames += s.run.DebugOverlay == 1;
        gCommentFrames += anyCommentShowing(s);
    }
    if (result != FrameResult::Continue) {
        std::fprintf(stderr, "player_frames_bench: the frame loop ended (%d) in state %s\n", int(result),
                     kStateNames[state]);
        return false;
    }
    return true;
}

// Runs frames until the state is no longer `state`; false on a loop end or a state
// that does not end within the cap.
bool runWhile(AppState& s, TimingPlatform& p, KeyScript& script, int state) {
    for (int n = 0; n < kStateFrameCap; ++n) {
        if (s.run.ScreenState != state) return true;
        if (!timedFrame(s, p, script)) return false;
    }
    std::fprintf(stderr, "player_frames_bench: state %s did not end within %d frames\n", kStateNames[state],
                 kStateFrameCap);
    return false;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size()) + 0.999999);
    i = std::clamp<size_t>(i, 1, v.size());
    return v[i - 1];
}

const char* videoDriverName() {
    static char name[160];
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    std::snprintf(name, sizeof name, "%s%s%s%s", driver ? driver : "SDL's default",
                  display ? " (DISPLAY=" : "", display ? display : "", display ? ")" : "");
    return name;
}

bool journey(AppState& s, TimingPlatform& p);
void printBreakdown();

// The unpaced part: start-up, then every screen state.
bool frameWork(Clock::time_point mainStart) {
    SdlPlatformOptions options;
    options.pacedFrames = false;
    options.realWaits = false;
    SdlPlatform sdl(options);
    TimingPlatform p(sdl);
    p.beforePresent = [&sdl] { sdl.canvas()->finish(); };
    p.init();
    for (StateFigures& f : gFigures) {
        f.workUs.reserve(kStateFrameCap * kRounds);
        f.cpuWorkUs.reserve(kStateFrameCap * kRounds);
        f.presentUs.reserve(kStateFrameCap * kRounds);
        f.frameInState.reserve(kStateFrameCap * kRounds);
        f.frameOpUs.reserve(size_t(kStateFrameCap) * kRounds * OpCount);
    }
    if (!startUp(gState, p)) {
        std::fprintf(stderr, "player_frames_bench: data/config.csv cannot be read here\n");
        return false;
    }
    if (p.present() != 0) {
        std::fprintf(stderr, "player_frames_bench: the first present failed (no display?)\n");
        p.shutdown();
        return false;
    }
    const double startUpMs =
        std::chrono::duration<double, std::milli>(p.lastPresentEnd() - mainStart).count();
    std::printf("start-up to the first present: %.1f ms\n", startUpMs);
    printFigure("startup_ms", startUpMs, 1);

    bool ok = true;
    for (int round = 1; ok && round <= kRounds; ++round) {
        if (round > 1) ok = startUp(gState, p) && p.present() == 0;
        ok = ok && journey(gState, p);
    }
    p.shutdown();
    if (!ok) return false;

    std::printf(
        "\nframe work = runFrame - present - waits (unpaced, waits skipped), microseconds, %d rounds\n",
        kRounds);
    std::printf("%-8s %7s %10s %10s %10s %11s %10s %12s\n", "state", "frames", "median", "p99", "max",
                "max@frame", "cpu_p99", "present_med");
    for (int st = 0; st < 4; ++st) {
        const StateFigures& f = gFigures[st];
        if (f.workUs.empty()) continue;
        const double med = percentile(f.workUs, 0.5), p99 = percentile(f.workUs, 0.99);
        const double mx = f.workUs[size_t(f.maxFrame)];
        const double cpuP99 = percentile(f.cpuWorkUs, 0.99);
        std::printf("%-8s %7zu %10.1f %10.1f %10.1f %11d %10.1f %12.1f\n", kStateNames[st], f.workUs.size(),
                    med, p99, mx, f.frameInState[size_t(f.maxFrame)], cpuP99, percentile(f.presentUs, 0.5));
        std::string state = kStateNames[st];
        for (char& c : state) c = char(std::tolower(static_cast<unsigned char>(c)));
        printFigure("frame_work_median_us_" + state, med, 1);
        printFigure("frame_work_p99_us_" + state, p99, 1);
        printFigure("frame_work_max_us_" + state, mx, 1);
        printFigure("frame_work_cpu_p99_us_" + state, cpuP99, 1);
        printFigure("present_median_us_" + state, percentile(f.presentUs, 0.5), 1);
    }
    printBreakdown();
    // PLAYER_FRAMES_DUMP=FILE: every frame as "state frame_in_state work_us cpu_us" and
    // the microseconds inside each kind of operation, to see where in a state its slow
    // frames sit and what makes them slow.
    if (const char* dump = std::getenv("PLAYER_FRAMES_DUMP"); dump && *dump) {
        if (FILE* out = std::fopen(dump, "w")) {
            for (int st = 0; st < 4; ++st)
                for (size_t i = 0; i < gFigures[st].workUs.size(); ++i) {
                    std::fprintf(out, "%s %d %.1f %.1f", kStateNames[st], gFigures[st].frameInState[i],
                                 gFigures[st].workUs[i], gFigures[st].cpuWorkUs[i]);
                    for (int op = 0; op < OpCount; ++op)
                        std::fprintf(out, " %.1f", double(gFigures[st].frameOpUs[i * OpCount + size_t(op)]));
                    std::fprintf(out, "\n");
                }
            std::fclose(out);
        }
    }
    return true;
}

// The journey of one evening's first song, from the logo to Escape.
bool journey(AppState& s, TimingPlatform& p) {
    KeyScript script;
    bool ok = runWhile(s, p, script, Logo);
    for (int n = 0; ok && n < kWaitingIdleFrames; ++n) ok = timedFrame(s, p, script);
    if (ok) {
        script.typeNumber(1);
        ok = runWhile(s, p, script, Waiting);
    }
    if (ok && s.run.ScreenState != Next) {
        std::fprintf(stderr, "player_frames_bench: song 0001 did not lead to the NEXT card\n");
        ok = false;
    }
    ok = ok && runWhile(s, p, script, Next);
    for (int n = 1; ok && n <= kPlayingFrames; ++n) {
        if (n == kReserveAtFrame) script.typeNumber(2);
        if (n == kOverlayOnFrame || n == kOverlayOffFrame) script.press({KeyLeftCtrl, KeyD});
        ok = timedFrame(s, p, script);
        if (ok && s.run.ScreenState != Playing) {
            std::fprintf(stderr, "player_frames_bench: the song ended by itself after %d frames\n", n);
            break;
        }
    }
    // Escape ends the song: the frame that stops the video and the one that releases it.
    if (ok && s.run.ScreenState == Playing) {
        script.press({KeyEscape});
        ok = runWhile(s, p, script, Playing);
    }
    return ok;
}

// Where each state's frame work goes, by kind of platform operation.
void printBreakdown() {
    std::printf("\nwhere the frame work goes: mean microseconds per frame inside each kind of operation\n");
    std::printf("%-8s", "state");
    for (const char* name : kTimedOpNames) std::printf(" %9s", name);
    std::printf(" %9s\n", "own_code");
    for (int st = 0; st < 4; ++st) {
        const StateFigures& f = gFigures[st];
        if (f.workUs.empty()) continue;
        const double frames = double(f.workUs.size());
        double inOps = 0, work = 0;
        for (double w : f.workUs) work += w;
        std::printf("%-8s", kStateNames[st]);
        for (double us : f.opUs) {
            std::printf(" %9.1f", us / frames);
            inOps += us;
        }
        std::printf(" %9.1f\n", (work - inOps) / frames);
    }
    std::printf(
        "song frames: %d with the reservation banner, %d with the overlay, %d with comments on screen; "
        "%d frames asked for a wait\n",
        gBannerFrames, gOverlayFrames, gCommentFrames, gWaitsAsked);
}

// The paced part: the waiting screen at the platform's own 60 frames per second.
bool pacedWaiting(double forSeconds) {
    SdlPlatformOptions options;
    options.pacedFrames = true;
    options.realWaits = false;
    SdlPlatform sdl(options);
    TimingPlatform p(sdl);
    p.beforePresent = [&sdl] { sdl.canvas()->finish(); };
    p.init();
    if (!startUp(gState, p) || p.present() != 0) {
        std::fprintf(stderr, "player_frames_bench: the paced platform did not start\n");
        p.shutdown();
        return false;
    }
    AppState& s = gState;
    s.run.ScreenState = Waiting;  // the logo is not what is measured here
    KeyScript script;
    for (int n = 0; n < 30; ++n) {  // settle the pacing and the caches
        p.keys = script.next();
        if (runFrame(s, p) != FrameResult::Continue) return false;
    }
    const double cpu0 = cpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point end =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(forSeconds));
    long frames = 0;
    while (Clock::now() < end) {
        p.keys = script.next();
        if (runFrame(s, p) != FrameResult::Continue) return false;
        ++frames;
    }
    const double elapsed = seconds(Clock::now() - t0);
    const double cpu = cpuSeconds() - cpu0;
    p.shutdown();
    const double fps = double(frames) / elapsed;
    const double cpuPerMinute = cpu / elapsed * 60.0;
    std::printf(
        "\npaced waiting screen on %s: %.1f s, %ld frames, %.2f frames/s, CPU %.2f s per minute "
        "(%.1f %% of one core)\n",
        videoDriverName(), elapsed, frames, fps, cpuPerMinute, cpu / elapsed * 100.0);
    printFigure("paced_waiting_fps", fps);
    printFigure("paced_waiting_cpu_s_per_min", cpuPerMinute);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point mainStart = Clock::now();
    const char* run = argc > 1 ? argv[1] : "./run";
    const double pacedSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (chdir(run) != 0) {
        std::fprintf(stderr, "player_frames_bench: cannot enter the run folder %s\n", run);
        return 1;
    }
    std::printf("run folder %s, video driver %s\n", run, videoDriverName());
    if (!frameWork(mainStart)) return 1;
    if (pacedSeconds > 0 && !pacedWaiting(pacedSeconds)) return 1;
    return 0;
}
