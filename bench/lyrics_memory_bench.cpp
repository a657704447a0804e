// Memory of lyrics at full HD: a 640x480 song played through the player's video engine
// into a 1920x1080 software-rendered rectangle (as full screen on a full-HD television),
// first with a dense karaoke side-car (a line every second, \kf on every syllable),
// then with a side-car of one extreme line, a glyph size of 3000 blurred and turned and
// stretched by \t over 30 s. For each: the process's peak resident memory over the
// song's own start (the peak is reset before it), what stays resident after it, and the
// frame loop's slowest frame.
//
//   lyrics_memory_bench [seconds per song, default 30 (the extreme line's whole 30 s)]
//
// Without the drawing budget the extreme line took 5 GB and more: run such a build
// under `ulimit -v 8000000`.
#include <SDL.h>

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
#include "platform/video_player.h"
#include "process_figures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

const char* kHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: "
    "K,IPAGothic,44,&H000080FF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,2,2,20,20,40,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

std::string denseKaraoke(int seconds) {
    const char* kana[] = {"\xE3\x81\x82", "\xE3\x81\x84", "\xE3\x81\x86", "\xE3\x81\x88",
                          "\xE3\x81\x8A", "\xE3\x81\x8B", "\xE3\x81\x8D", "\xE3\x81\x8F",
                          "\xE3\x81\x91", "\xE3\x81\x93", "\xE6\xAD\x8C", "\xE8\xA9\x9E"};
    std::string ass = kHeader;
    char line[128];
    for (int s = 0; s < seconds; s++) {
        std::snprintf(line, sizeof line, "Dialogue: 0,0:%02d:%02d.00,0:%02d:%02d.00,K,,0,0,0,,", s / 60,
                      s % 60, (s + 1) / 60, (s + 1) % 60);
        ass += line;
        for (int k = 0; k < 12; k++) {
            std::snprintf(line, sizeof line, "{\\kf8}%s", kana[(s + k) % 12]);
            ass += line;
        }
        ass += '\n';
    }
    return ass;
}

std::string extremeLine() {
    return std::string(kHeader) +
           "Dialogue: 0,0:00:00.00,0:00:30.00,K,,0,0,0,,{\\fs3000\\blur100\\t(0,30000,\\frz3600\\fscx500)}"
           "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\n";
}

bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

struct Run {
    long peakMb = -1;   // the peak over the song, above what was resident before it
    long afterMb = -1;  // resident after the song, above what was before it
    double slowestFrameMs = 0;
    int frames = 0;
};

Run play(const fs::path& video, int seconds) {
    Run run;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) return run;
    resetPeak();
    const ProcessFigures before = sampleProcess();
    {
        auto v = VideoPlayer::open(video.c_str(), nullptr);
        if (!v) {
            std::fprintf(stderr, "cannot play %s\n", video.c_str());
            return run;
        }
        const SDL_Rect whole{0, 0, kWidth, kHeight};
        const auto start = Clock::now();
        v->play();
        auto next = start;
        while (Clock::now() - start < std::chrono::seconds(seconds) && v->status() > 0) {
            const auto t0 = Clock::now();
            v->advance();
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            v->draw(renderer, whole);
            SDL_RenderFlush(renderer);
            run.slowestFrameMs = std::max(
                run.slowestFrameMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            run.frames++;
            next += std::chrono::microseconds(1000000 / 60);
            std::this_thread::sleep_until(next);
        }
    }
    const ProcessFigures after = sampleProcess();
    run.peakMb = (after.hwmKb - before.rssKb) / 1024;
    run.afterMb = (after.rssKb - before.rssKb) / 1024;
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 2, 30) : 30;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    const std::string clip =
        benchClip("lyrics_memory_30s.mp4",
                  "-f lavfi -i testsrc2=s=640x480:r=25:d=30 -c:v libx264 -preset veryfast "
                  "-pix_fmt yuv420p -an");
    if (clip.empty()) return 1;
    struct Song {
        const char* name;
        std::string ass;
    } songs[] = {{"normal", denseKaraoke(30)}, {"extreme", extremeLine()}};
    std::printf("lyrics_memory_bench: %d s per song into a %dx%d rectangle, 60 frames per second\n", seconds,
                kWidth, kHeight);
    std::printf("%-8s %8s %12s %12s %15s\n", "lyrics", "frames", "peak MB", "after MB", "slowest frame ms");
    for (const Song& s : songs) {
        const fs::path video = benchClipDir() / (std::string("lyrics-memory-") + s.name) / "song.mp4";
        fs::create_directories(video.parent_path());
        if (!fs::exists(video)) fs::copy_file(clip, video);
        std::ofstream(video.parent_path() / "song.ass", std::ios::trunc) << s.ass;
        const Run r = play(video, seconds);
        std::printf("%-8s %8d %12ld %12ld %15.1f\n", s.name, r.frames, r.peakMb, r.afterMb, r.slowestFrameMs);
        std::fflush(stdout);
        if (r.frames > 0) {
            printFigure(std::string("lyrics_") + s.name + "_peak_rss_mb", double(r.peakMb), 0);
            printFigure(std::string("lyrics_") + s.name + "_after_rss_mb", double(r.afterMb), 0);
        }
    }
    SDL_Quit();
    return 0;
}
