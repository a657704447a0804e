// How closely the picture follows the sound: plays a 60 s 640x480 30 fps H.264 + AAC
// clip, drawing at 60 frames per second into a software renderer as the player's back
// buffer does, and records in every frame the shown picture's time minus the audio
// clock. Prints the mean and the 95th percentile of its size, and the CPU time spent.
//
//   av_sync_bench [clip]   (without a clip, one is made with ffmpeg under /tmp)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "process_figures.h"

namespace {

constexpr std::chrono::microseconds kFrame(16667);  // 60 frames per second

}  // namespace

int main(int argc, char** argv) {
    const std::string clip = argc > 1 ? argv[1] : syncClip60s(stdout);
    if (clip.empty()) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    auto audio = AudioOut::open();
    Canvas canvas;  // the back buffer as the player draws it
    SDL_Renderer* renderer = canvas.renderer;
    if (!renderer) {
        std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        return 1;
    }
    auto video = VideoPlayer::open(clip.c_str(), audio.get());
    if (!video) {
        std::fprintf(stderr, "cannot open %s\n", clip.c_str());
        return 1;
    }
    std::vector<double> offsets;
    offsets.reserve(60 * 70);
    const double lengthSeconds = video->length100ns() / 1e7;
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    video->play();
    auto next = wallStart;
    int frames = 0;
    for (;;) {
        video->advance();  // the start of a frame, as the platform's message pump does it
        if (video->status() != 1 || frames >= 60 * 90) break;
        canvas.clear();
        video->draw(renderer, SDL_Rect{0, 0, 640, 480});
        SDL_RenderFlush(renderer);
        // The first frames come before the sound has started its clock.
        if (video->positionMs() > 100) offsets.push_back(std::fabs(video->lastAvOffsetSeconds()) * 1000.0);
        frames++;
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    video.reset();
    if (offsets.empty()) {
        std::printf("no frames recorded\n");
        return 1;
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double v : offsets) sum += v;
    const auto pct = [&](double p) {
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    };
    std::printf("clip %s, length %.2f s, played %.2f s wall, %d frames drawn\n", clip.c_str(), lengthSeconds,
                wall, frames);
    std::printf(
        "|A-V offset| mean %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms (goal: p95 within 20 ms)\n",
        sum / offsets.size(), pct(0.5), pct(0.95), sorted.back());
    std::printf("CPU %.2f s for %.2f s of playback (%.1f%% of one core)\n", cpu, wall, 100.0 * cpu / wall);
    printFigure("av_offset_mean_ms", sum / offsets.size());
    printFigure("av_offset_p95_ms", pct(0.95));
    printFigure("av_offset_max_ms", sorted.back());
    printFigure("av_cpu_cores", cpu / wall, 3);
    audio.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
