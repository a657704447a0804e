// The longest gap between two presented frames while a song's reads hang: a 12 s
// clip on the tests' FUSE filesystem (tests/support/stall_fs.py) that serves its
// first 256 KiB and then lets every read hang, played as the player plays it (one
// frame: messages, the video drawn, present) until the video ends as failed. The
// same clip from the local disk gives the gap of an ordinary song beside it. Needs
// /dev/fuse, root, fuse3 and python3-fusepy; prints why and exits 0 without them.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_clips.h"
#include "figure_line.h"
#include "platform/sdl_platform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Gaps {
    double longestMs = 0.0;
    int frames = 0;
    double seconds = 0.0;
    int endStatus = 1;
};

// Plays video until it is no longer playing (or limitSeconds), timing each present.
Gaps playAndTime(SdlPlatform& platform, int video, double limitSeconds) {
    Gaps g;
    waitForOpen(platform, video);
    platform.playVideo(video);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (platform.videoStatus(video) == 1) {
        platform.processMessages();
        platform.clearScreen();
        platform.drawVideo(0, 0, 640, 480, video);
        platform.present();
        const Clock::time_point now = Clock::now();
        g.longestMs = std::max(g.longestMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        g.frames++;
        g.seconds = std::chrono::duration<double>(now - start).count();
        if (g.seconds > limitSeconds) break;
    }
    g.endStatus = platform.videoStatus(video);
    return g;
}

}  // namespace

int main() {
    const std::string clip =
        benchClip("stall_clip_12s.mp4",
                  "-f lavfi -i testsrc=s=320x240:r=25:d=12 -f lavfi -i sine=frequency=440:duration=12 "
                  "-ac 2 -c:v libx264 -preset ultrafast -b:v 2M -pix_fmt yuv420p -c:a aac "
                  "-movflags +faststart");
    if (clip.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const fs::path source = fs::path(clip).parent_path();
    const fs::path mount = benchClipDir() / "stall-mount";
    fs::create_directories(mount);
    ::umount2(mount.c_str(), MNT_DETACH);
    const fs::path script = fs::path(MELORICA_SOURCE_DIR) / "tests" / "support" / "stall_fs.py";
    const pid_t fsPid = ::fork();
    if (fsPid == 0) {
        ::setenv("STALL_AT", "262144", 1);
        // Its own path as argv[0]: a bare "python3" would be looked up in PATH for the
        // interpreter's prefix, and another Python first in PATH lacks the system's fusepy.
        ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), source.c_str(), mount.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(mount / "release"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int rc = 0;
    if (!fs::exists(mount / "release")) {
        std::printf(
            "stall_gap: not measured: FUSE cannot be mounted here (needs /dev/fuse, root, fuse3 and "
            "python3-fusepy)\n");
    } else {
        SdlPlatform platform(SdlPlatformOptions{false, false});
        if (platform.init() != 0) {
            std::fprintf(stderr, "the platform could not start\n");
            rc = 1;
        } else {
            const int local = platform.openVideo(clip.c_str());
            const Gaps ordinary = playAndTime(platform, local, 4.0);
            platform.releaseVideo(local);
            const std::string stalledPath =
                (mount / ("read-stall-" + fs::path(clip).filename().string())).string();
            const int stalled = platform.openVideo(stalledPath.c_str());
            const Gaps hung = playAndTime(platform, stalled, 30.0);
            platform.releaseVideo(stalled);
            std::printf("longest gap between presents from the local disk: %.1f ms (%d frames in %.1f s)\n",
                        ordinary.longestMs, ordinary.frames, ordinary.seconds);
            std::printf(
                "longest gap between presents from the hanging share: %.1f ms (%d frames in %.1f s until "
                "the hanging video ended with status %d)\n",
                hung.longestMs, hung.frames, hung.seconds, hung.endStatus);
            printFigure("stall_gap_ms_ordinary", ordinary.longestMs, 1);
            printFigure("stall_gap_ms_stalled", hung.longestMs, 1);
            platform.shutdown();
        }
    }
    std::ifstream(mount / "release").get();
    ::umount2(mount.c_str(), MNT_DETACH);
    if (fsPid > 0) {
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(fsPid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(fsPid, &status, WNOHANG) == 0) {
            ::kill(fsPid, SIGKILL);
            ::waitpid(fsPid, &status, 0);
        }
    }
    return rc;
}
