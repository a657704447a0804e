// CPU cost of playing a song video: the player's platform showing the 640x480 30 fps
// clip of the sync benchmark in a real window at 60 frames per second, with overlay
// texts, against ffplay showing the same clip for the same time. Run it under an X
// server, e.g.
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 640x480x24" video_cpu_bench [clip] [seconds]
//
// Without a display our engine draws into the back buffer only and ffplay is skipped.
#include "platform/sdl_platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clips.h"
#include "process_figures.h"

namespace {

// The player's own path: the SDL platform (its window renderer choice, 60 frames
// per second pacing, back buffer upload) showing the video full screen with a clock
// line and six comment lines over it. Returns CPU seconds over the given wall time.
double playOurs(const std::string& clip, int seconds, int* framesDrawn) {
    SdlPlatform platform;
    platform.init();
    const int video = platform.openVideo(clip.c_str());
    if (video < 0) return -1.0;
    if (waitForOpen(platform, video) < 0) return -1.0;  // opened in the background
    const Color white{255, 255, 255};
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    platform.playVideo(video);
    *framesDrawn = 0;
    while (std::chrono::steady_clock::now() < end && platform.videoStatus(video) > 0) {
        if (platform.processMessages() != 0 || platform.clearScreen() != 0) break;
        platform.drawVideo(0, 0, 640, 480, video);
        platform.drawText(400, 0, "2026\x94N12\x8C\x8E" "15\x93\xFA 20\x8E\x9E" "15\x95\xAA" "30\x95" "b", white);
        for (int lane = 0; lane < 6; ++lane) {
            platform.drawText(640 - (*framesDrawn * 2 + lane * 97) % 840, 60 + 20 * lane, "wktk 8888888888", white);
        }
        if (platform.present() != 0) break;
        ++*framesDrawn;
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    platform.releaseVideo(video);
    platform.shutdown();
    return cpu;
}

double playFfplay(const std::string& clip, int seconds) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const std::string t = std::to_string(seconds);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("ffplay", "ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-t", t.c_str(), "-x", "640",
               "-y", "480", clip.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string clip = argc > 1 ? argv[1] : syncClip60s();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (clip.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: video_cpu_bench [clip] [seconds]\n");
        return 1;
    }
    const bool window = std::getenv("DISPLAY") != nullptr;
    int frames = 0;
    const double ours = playOurs(clip, seconds, &frames);
    if (ours < 0) {
        std::fprintf(stderr, "cannot play %s\n", clip.c_str());
        return 1;
    }
    std::printf("ours:   %.2f s CPU for %d s of playback, %d frames drawn and presented%s\n", ours, seconds, frames,
                window ? "" : " (no display: offscreen driver)");
    std::fflush(stdout);
    if (window) {
        const double theirs = playFfplay(clip, seconds);
        if (theirs < 0) {
            std::printf("ffplay: did not run\n");
        } else {
            std::printf("ffplay: %.2f s CPU for %d s of playback\n", theirs, seconds);
        }
    }
    return 0;
}
