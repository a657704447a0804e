// CPU cost of playing a song video: the player's platform showing a 30 fps clip in a
// real window at 60 frames per second, with overlay texts, against ffplay showing the
// same clip for the same time, once with its software renderer and once with its
// default one, and beside them the decode floor: the same clip decoded by the ffmpeg
// program alone. Clips of 480p, 1080p and 2160p; in the 640 x 480 window and full
// screen (the desktop's own size). Run it under an X server of the television's size:
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" video_cpu_bench [seconds]
//   [window|full|gpu]...
//
// Prints CPU seconds per second of playback, ours split by thread: the main thread
// (the frame loop: drawing, scaling the picture, presenting), the engine's threads
// (demuxing, decoding) and the sound device's thread. Without a display our engine
// draws into the back buffer only and ffplay is skipped.
//
// With "gpu" among the arguments ours is drawn by the GPU canvas (forced), and every
// figure is counted outside the threads of Mesa's llvmpipe, which draws OpenGL on the
// CPU here: what is left is what a machine whose GPU draws would spend. ffplay's
// default renderer is counted the same way; the figures' keys start with gpu_.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_clips.h"
#include "ffplay_run.h"
#include "figure_line.h"
#include "platform/sdl_platform.h"
#include "process_figures.h"

namespace {

struct Clip {
    const char* name;
    std::string path;
};

// testsrc2 at the clip's size, 30 fps, H.264 and AAC, a little longer than a run. Its
// length is in its name: a clip kept from a shorter run would end before a longer one.
std::string makeBenchClip(const char* name, const char* size, int seconds) {
    const std::string d = std::to_string(seconds + 5);
    const std::string file = std::string("video_cpu_") + name + "_" + d + "s.mp4";
    const std::filesystem::path path = benchClipDir() / file;
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "making %s with ffmpeg...\n", path.c_str());
    }
    return benchClip(file.c_str(),
                     std::string("-f lavfi -i testsrc2=s=") + size + ":r=30:d=" + d +
                         " -f lavfi -i sine=frequency=440:duration=" + d +
                         " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// CPU seconds of each thread of this process by its id, with its name.
using ThreadCpu = TaskCpu;
std::map<int, ThreadCpu> threadCpu() {
    return taskCpu(static_cast<int>(getpid()));
}

struct Split {
    double main = 0, engine = 0, sound = 0;
    double rasteriser = 0;  // llvmpipe's threads, drawing OpenGL on the CPU
};

// What each thread spent between two samples, by kind. Threads that ended in between
// (a song's open) are not counted; the total comes from getrusage.
Split splitByThread(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after) {
    Split s;
    const int self = int(getpid());
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const double spent = t.seconds - (b != before.end() ? b->second.seconds : 0.0);
        if (tid == self)
            s.main += spent;
        else if (isRasteriserThread(t.name))
            s.rasteriser += spent;
        else if (t.name.rfind("SDLAudio", 0) == 0)
            s.sound += spent;
        else
            s.engine += spent;
    }
    return s;
}

// The player's own path: the SDL platform (its window renderer choice, 60 frames per
// second pacing, back buffer upload) showing the video over the whole screen with a
// clock line and six comment lines over it. Returns CPU seconds over the wall time.
double playOurs(const std::string& clip, int seconds, bool fullScreen, int* framesDrawn, Split* split,
                std::vector<double>* avOffsetsMs) {
    SdlPlatform platform;
    platform.init();
    if (fullScreen) platform.setFullScreen(true);
    const int video = platform.openVideo(clip.c_str());
    if (video < 0) return -1.0;
    if (waitForOpen(platform, video) < 0) return -1.0;  // opened in the background
    const Color white{255, 255, 255};
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const auto threadsStart = threadCpu();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    platform.playVideo(video);
    *framesDrawn = 0;
    while (std::chrono::steady_clock::now() < end && platform.videoStatus(video) > 0) {
        if (platform.processMessages() != 0 || platform.clearScreen() != 0) break;
        platform.drawVideo(0, 0, 640, 480, video);
        platform.drawText(400, 0, kClockLine, white);
        for (int lane = 0; lane < 6; ++lane) {
            platform.drawText(640 - (*framesDrawn * 2 + lane * 97) % 840, 60 + 20 * lane, "wktk 8888888888",
                              white);
        }
        if (platform.present() != 0) break;
        // The first frames come before the sound has started its clock.
        if (platform.videoPosition(video) > 100)
            avOffsetsMs->push_back(std::fabs(platform.videoAvOffsetSeconds(video)) * 1000.0);
        ++*framesDrawn;
    }
    *split = splitByThread(threadsStart, threadCpu());
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    platform.releaseVideo(video);
    platform.shutdown();
    return cpu;
}

// The same stretch of the clip decoded by the ffmpeg program alone, picture and sound.
double decodeFloor(const std::string& clip, int seconds) {
    return childCpu({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-t",
                     std::to_string(seconds), "-i", clip, "-f", "null", "-"},
                    nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: video_cpu_bench [seconds] [window|full|gpu]...\n");
        return 1;
    }
    std::vector<bool> modes;
    bool gpu = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "gpu")
            gpu = true;
        else
            modes.push_back(std::string(argv[i]) == "full");
    }
    if (gpu) setenv("MELORICA_CANVAS", "gpu", 1);
    const std::string prefix = gpu ? "gpu_" : "";
    if (modes.empty()) modes = {false, true};
    const std::vector<Clip> clips = {{"480p", makeBenchClip("480p", "640x480", seconds)},
                                     {"1080p", makeBenchClip("1080p", "1920x1080", seconds)},
                                     {"2160p", makeBenchClip("2160p", "3840x2160", seconds)}};
    const bool display = std::getenv("DISPLAY") != nullptr;
    std::printf("cpu seconds per second of playback, %d s each%s\n", seconds,
                display ? "" : " (no display: offscreen driver, ffplay skipped)");
    for (bool fullScreen : modes) {
        for (const Clip& c : clips) {
            if (c.path.empty()) {
                std::printf("%s: the clip could not be made\n", c.name);
                continue;
            }
            const char* mode = fullScreen ? "full" : "window";
            const std::string key = std::string(mode) + "_" + c.name;  // full_1080p
            int frames = 0;
            Split split;
            std::vector<double> avOffsets;
            double ours = playOurs(c.path, seconds, fullScreen, &frames, &split, &avOffsets);
            if (gpu && ours >= 0) ours -= split.rasteriser;
            if (ours < 0) {
                std::printf("%s %s: cannot play\n", mode, c.name);
                continue;
            }
            if (!avOffsets.empty()) {
                std::sort(avOffsets.begin(), avOffsets.end());
                const double p95 = avOffsets[std::min(avOffsets.size() - 1, avOffsets.size() * 95 / 100)];
                std::printf("av ours %s %s: p95 %.2f ms over %zu frames\n", mode, c.name, p95,
                            avOffsets.size());
                printFigure(prefix + "av_offset_p95_ms_" + key, p95);
            }
            std::printf("ours %s %s: %.3f (main %.3f, engine %.3f, sound %.3f), %d frames\n", mode, c.name,
                        ours / seconds, split.main / seconds, split.engine / seconds, split.sound / seconds,
                        frames);
            printFigure(prefix + "ours_cores_" + key, ours / seconds, 3);
            printFigure(prefix + "ours_main_cores_" + key, split.main / seconds, 3);
            printFigure(prefix + "ours_engine_cores_" + key, split.engine / seconds, 3);
            printFigure(prefix + "ours_sound_cores_" + key, split.sound / seconds, 3);
            if (gpu) std::printf("  llvmpipe drew for %.3f, left out\n", split.rasteriser / seconds);
            double floor = -1.0;
            if (display && gpu) {
                const double byDefault = playFfplayOutsideRasteriser(c.path, seconds, fullScreen);
                std::printf("ffplay %s %s: default %.3f outside llvmpipe\n", mode, c.name,
                            byDefault / seconds);
                floor = decodeFloor(c.path, seconds);
                if (byDefault > 0) {
                    printFigure("gpu_ffplay_default_cores_" + key, byDefault / seconds, 3);
                    printFigure("gpu_share_of_ffplay_" + key, ours / byDefault, 2);
                }
                if (floor > 0) printFigure("gpu_share_of_floor_" + key, ours / floor, 2);
            } else if (display) {
                const double soft = playFfplay(c.path, seconds, fullScreen, "software");
                const double byDefault = playFfplay(c.path, seconds, fullScreen, nullptr);
                std::printf("ffplay %s %s: software %.3f, default %.3f\n", mode, c.name, soft / seconds,
                            byDefault / seconds);
                // A run that failed (-1) is no yardstick; ours is set against the cheaper of the others.
                if (soft >= 0) printFigure("ffplay_software_cores_" + key, soft / seconds, 3);
                if (byDefault >= 0) printFigure("ffplay_default_cores_" + key, byDefault / seconds, 3);
                const double cheaper = soft > 0 && (byDefault <= 0 || soft < byDefault) ? soft : byDefault;
                if (cheaper > 0) printFigure("share_of_ffplay_" + key, ours / cheaper, 2);
            }
            if (floor < 0) floor = decodeFloor(c.path, seconds);
            std::printf("floor %s %s: %.3f\n", mode, c.name, floor / seconds);
            if (floor >= 0) printFigure(prefix + "floor_cores_" + key, floor / seconds, 3);
            std::fflush(stdout);
        }
    }
    return 0;
}
