// CPU cost of playing a CD+G song: the player's platform showing a zipped song (its
// graphics redrawn every frame of a moving tile pattern, 300 packets a second, with a
// tone) in a window and then full screen, against ffplay playing the .cdg alone (no
// sound: ffplay takes one file) for the same time. Run it under an X server, e.g.
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" cdg_cpu_bench [seconds] [video]
//
// With a video given, it is played the same way after the song, for what the platform's
// drawing costs whatever the picture.
//
// Without a display our engine draws into the back buffer only and ffplay is skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clips.h"
#include "busy_cdg_song.h"
#include "ffplay_run.h"
#include "figure_line.h"
#include "platform/sdl_platform.h"
#include "process_figures.h"

namespace {

// The player's own path: the SDL platform (its renderer choice, 60 frames per second
// pacing) showing the song in the video's place with a clock line over it. Returns
// CPU seconds over the given wall time.
double playOurs(const std::string& path, int seconds, bool fullScreen, int* framesDrawn) {
    SdlPlatform platform;
    platform.init();
    platform.setFullScreen(fullScreen);
    const int video = platform.openVideo(path.c_str());
    if (video < 0) return -1.0;
    if (waitForOpen(platform, video) < 0) return -1.0;
    const Color white{255, 255, 255};
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    platform.playVideo(video);
    *framesDrawn = 0;
    while (std::chrono::steady_clock::now() < end && platform.videoStatus(video) > 0) {
        if (platform.processMessages() != 0 || platform.clearScreen() != 0) break;
        platform.drawVideo(0, 0, 640, 480, video);
        platform.drawText(400, 0, kClockLine, white);
        if (platform.present() != 0) break;
        ++*framesDrawn;
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    platform.releaseVideo(video);
    platform.shutdown();
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    BenchSong song;
    if (seconds <= 0 || !makeBusyCdgSong(seconds + 2, song)) {
        std::fprintf(stderr, "usage: cdg_cpu_bench [seconds] (the song could not be made)\n");
        return 1;
    }
    const bool window = std::getenv("DISPLAY") != nullptr;
    for (const bool fullScreen : {false, true}) {
        const char* how = fullScreen ? "full screen" : "window";
        const std::string mode = fullScreen ? "_full" : "_window";
        int frames = 0;
        const double ours = playOurs(song.zip, seconds, fullScreen, &frames);
        if (ours < 0) {
            std::fprintf(stderr, "cannot play %s\n", song.zip.c_str());
            return 1;
        }
        std::printf("%-11s ours:   %.2f s CPU for %d s of the zipped song, %d frames drawn and presented%s\n",
                    how, ours, seconds, frames, window ? "" : " (no display: offscreen driver)");
        printFigure("cdg_cores" + mode, ours / seconds, 3);
        printFigure("cdg_fps" + mode, double(frames) / seconds, 1);
        if (!window) continue;
        const double theirs = playFfplay(song.cdg, seconds, fullScreen, nullptr);
        if (theirs < 0) {
            std::printf("%-11s ffplay: did not run\n", how);
        } else {
            std::printf("%-11s ffplay: %.2f s CPU for %d s of the .cdg\n", how, theirs, seconds);
            printFigure("cdg_ffplay_cores" + mode, theirs / seconds, 3);
            if (theirs > 0) printFigure("cdg_share_of_ffplay" + mode, ours / theirs, 2);
        }
        std::fflush(stdout);
    }
    if (argc > 2) {
        for (const bool fullScreen : {false, true}) {
            int frames = 0;
            const double other = playOurs(argv[2], seconds, fullScreen, &frames);
            std::printf("%-11s ours:   %.2f s CPU for %d s of %s, %d frames drawn and presented\n",
                        fullScreen ? "full screen" : "window", other, seconds, argv[2], frames);
        }
    }
    return 0;
}
