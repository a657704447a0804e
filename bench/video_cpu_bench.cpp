// CPU cost of playing a song video: our engine showing the 640x480 30 fps clip of the
// sync benchmark in a real window the way the player does (software back buffer drawn at
// 60 frames per second, uploaded into the window's streaming texture and presented),
// against ffplay showing the same clip for the same time. Run it under an X server, e.g.
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 640x480x24" video_cpu_bench [clip] [seconds]
//
// Without a display our engine draws into the back buffer only and ffplay is skipped.
#include "platform/audio_out.h"
#include "platform/video_player.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::microseconds kFrame(16667);  // 60 frames per second

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string defaultClip() {
    const std::string path = "/tmp/melorica-bench/av_sync_60s.mp4";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string cmd =
        "mkdir -p /tmp/melorica-bench && ffmpeg -nostdin -hide_banner -loglevel error -y "
        "-f lavfi -i testsrc2=s=640x480:r=30:d=60 -f lavfi -i sine=frequency=440:duration=60 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest '" + path + ".part.mp4' && mv '" +
        path + ".part.mp4' '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : "";
}

// Our engine: returns CPU seconds spent over the given wall time.
double playOurs(const std::string& clip, int seconds, bool window, int* framesDrawn) {
    SDL_Window* win = nullptr;
    SDL_Renderer* winRenderer = nullptr;
    SDL_Texture* screen = nullptr;
    if (window) {
        win = SDL_CreateWindow("video cpu bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
        if (win) winRenderer = SDL_CreateRenderer(win, -1, 0);
        if (winRenderer) {
            screen = SDL_CreateTexture(winRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
            SDL_RendererInfo info{};
            SDL_GetRendererInfo(winRenderer, &info);
            std::printf("ours: window renderer %s\n", info.name);
        }
    }
    auto audio = AudioOut::open();
    SDL_Surface* back = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(back);
    auto video = VideoPlayer::open(clip.c_str(), audio.get());
    if (!video || !renderer) return -1.0;
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto next = start;
    video->play();
    *framesDrawn = 0;
    while (std::chrono::steady_clock::now() < end && video->status() == 1) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        video->draw(renderer, SDL_Rect{0, 0, 640, 480});
        SDL_RenderFlush(renderer);
        if (screen) {
            SDL_UpdateTexture(screen, nullptr, back->pixels, back->pitch);
            SDL_RenderCopy(winRenderer, screen, nullptr, nullptr);
            SDL_RenderPresent(winRenderer);
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
        }
        ++*framesDrawn;
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    video.reset();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(back);
    audio.reset();
    if (screen) SDL_DestroyTexture(screen);
    if (winRenderer) SDL_DestroyRenderer(winRenderer);
    if (win) SDL_DestroyWindow(win);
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
    const std::string clip = argc > 1 ? argv[1] : defaultClip();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (clip.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: video_cpu_bench [clip] [seconds]\n");
        return 1;
    }
    const bool window = std::getenv("DISPLAY") && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    int frames = 0;
    const double ours = playOurs(clip, seconds, window, &frames);
    if (ours < 0) {
        std::fprintf(stderr, "cannot play %s\n", clip.c_str());
        return 1;
    }
    std::printf("ours:   %.2f s CPU for %d s of playback, %d frames drawn%s\n", ours, seconds, frames,
                window ? " and presented" : " (no display: back buffer only)");
    std::fflush(stdout);
    SDL_Quit();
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
