// Frame work with lyrics: a 640x480 30 fps song with a dense karaoke side-car (a
// line every second, \kf on every syllable, outline and shadow) played at 60 frames
// per second into a software-rendered rectangle of 640x480 and of 1920x1080, against
// the same song without lyrics. Frame work is what the frame loop does for the video:
// advance, clear, draw the picture and the lyrics. The lyrics' own rendering runs on
// the song's lyrics thread and shows in the CPU figure.
//
//   lyrics_bench [seconds per run, default 20]
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "media/lyrics_track.h"
#include "platform/video_player.h"
#include "process_figures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kSyllables = 12;  // per line
constexpr int kSyllableCs = 8;  // centiseconds each: the line is sung in 0.96 s

// One line per second for the whole song, each syllable filled by \kf.
std::string denseKaraoke(int seconds) {
    std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\nScaledBorderAndShadow: yes\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, "
        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: "
        "K,IPAGothic,44,&H000080FF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,2,2,20,20,40,"
        "1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    const char* kana[] = {"\xE3\x81\x82", "\xE3\x81\x84", "\xE3\x81\x86", "\xE3\x81\x88",
                          "\xE3\x81\x8A", "\xE3\x81\x8B", "\xE3\x81\x8D", "\xE3\x81\x8F",
                          "\xE3\x81\x91", "\xE3\x81\x93", "\xE6\xAD\x8C", "\xE8\xA9\x9E"};
    char line[128];
    for (int s = 0; s < seconds; s++) {
        std::snprintf(line, sizeof line, "Dialogue: 0,0:%02d:%02d.00,0:%02d:%02d.00,K,,0,0,0,,", s / 60,
                      s % 60, (s + 1) / 60, (s + 1) % 60);
        ass += line;
        for (int k = 0; k < kSyllables; k++) {
            std::snprintf(line, sizeof line, "{\\kf%d}%s", kSyllableCs, kana[(s + k) % kSyllables]);
            ass += line;
        }
        ass += '\n';
    }
    return ass;
}

struct Run {
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    double cpuP50Ms = 0, cpuP99Ms = 0;  // the frame loop thread's own CPU time: without waits for a core
    double cpuPercent = 0;
    int frames = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

Run play(const fs::path& video, int width, int height, int seconds) {
    Run run;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    auto v = VideoPlayer::open(video.c_str(), nullptr);
    if (!renderer || !v) {
        std::fprintf(stderr, "cannot play %s\n", video.c_str());
        return run;
    }
    const SDL_Rect whole{0, 0, width, height};
    std::vector<double> work;
    std::vector<double> cpuWork;
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    v->play();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds) && v->status() > 0) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        v->advance();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        v->draw(renderer, whole);
        SDL_RenderFlush(renderer);
        work.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpuWork.push_back(threadCpuMs() - c0);
        next += std::chrono::microseconds(static_cast<int>(kFrameSeconds * 1e6));
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuPercent = 100.0 * (cpuSeconds() - cpuStart) / wall;
    run.frames = static_cast<int>(work.size());
    run.p50Ms = percentile(work, 0.50);
    run.p99Ms = percentile(work, 0.99);
    run.maxMs = percentile(work, 1.0);
    run.cpuP50Ms = percentile(cpuWork, 0.50);
    run.cpuP99Ms = percentile(cpuWork, 0.99);
    v.reset();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return run;
}

// The lyrics thread's work for each frame of the song, done here on one thread: libass
// renders the frame's time and its images are blended into the picture the frame
// uploads. Thread CPU milliseconds per frame.
Run renderOffline(const std::string& ass, int width, int height, int seconds) {
    Run run;
    AssLibraryPtr library = newLyricsLibrary();
    LyricsScript script;
    script.script = ass;
    std::string why;
    AssTrackPtr track = loadLyricsTrack(library.get(), script, why);
    AssRendererPtr renderer(ass_renderer_init(library.get()));
    if (!track || !renderer) return run;
    ass_set_fonts(renderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    ass_set_frame_size(renderer.get(), width, height);
    ass_set_storage_size(renderer.get(), 640, 480);
    LyricsImage image;
    std::vector<double> cpu, blend;
    for (int frame = 0; frame < seconds * 60; frame++) {
        const double c0 = threadCpuMs();
        int change = 0;
        const ASS_Image* images = ass_render_frame(renderer.get(), track.get(), frame * 1000LL / 60, &change);
        const double c1 = threadCpuMs();
        if (change) composeLyricsImage(images, width, height, image);
        const double c2 = threadCpuMs();
        cpu.push_back(c2 - c0);
        blend.push_back(c2 - c1);
    }
    run.frames = static_cast<int>(cpu.size());
    run.cpuP50Ms = percentile(cpu, 0.50);
    run.cpuP99Ms = percentile(cpu, 0.99);
    run.maxMs = percentile(cpu, 1.0);
    run.p50Ms = percentile(blend, 0.50);  // the blend's share
    run.p99Ms = percentile(blend, 0.99);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    const std::string clip = syncClip60s(stderr);
    if (clip.empty()) return 1;
    // The same clip as two songs in folders of their own: one with a side-car.
    const fs::path with = benchClipDir() / "lyrics" / "karaoke.mp4";
    const fs::path without = benchClipDir() / "no-lyrics" / "karaoke.mp4";
    for (const fs::path& p : {with, without}) {
        fs::create_directories(p.parent_path());
        if (!fs::exists(p)) fs::copy_file(clip, p);
    }
    std::ofstream(benchClipDir() / "lyrics" / "karaoke.ass", std::ios::trunc) << denseKaraoke(60);

    std::printf("lyrics_bench: %d s per run, 60 frames per second, software renderer\n", seconds);
    std::printf(
        "frame work (advance, clear, picture, lyrics) on the frame loop's thread: wall time, and that "
        "thread's CPU time\n");
    std::printf("%-10s %-16s %7s %8s %8s %8s %9s %9s %7s\n", "rectangle", "song", "frames", "p50 ms",
                "p99 ms", "max ms", "cpu p50", "cpu p99", "CPU %");
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (const bool lyrics : {true, false}) {
            const Run r = play(lyrics ? with : without, w, h, seconds);
            char size[16];
            std::snprintf(size, sizeof size, "%dx%d", w, h);
            std::printf("%-10s %-16s %7d %8.2f %8.2f %8.2f %9.2f %9.2f %7.1f\n", size,
                        lyrics ? "dense karaoke" : "no lyrics", r.frames, r.p50Ms, r.p99Ms, r.maxMs,
                        r.cpuP50Ms, r.cpuP99Ms, r.cpuPercent);
            const std::string key = std::string(size) + (lyrics ? "_lyrics" : "_plain");
            printFigure("frame_work_p50_ms_" + key, r.p50Ms);
            printFigure("frame_work_p99_ms_" + key, r.p99Ms);
            printFigure("frame_work_cpu_p99_ms_" + key, r.cpuP99Ms);
            printFigure("cpu_percent_" + key, r.cpuPercent, 1);
        }
    }
    std::printf("the lyrics thread's work per frame (libass render and blend), its CPU time\n");
    std::printf("%-10s %7s %9s %9s %8s %11s %11s\n", "rectangle", "frames", "cpu p50", "cpu p99", "max ms",
                "blend p50", "blend p99");
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        const Run r = renderOffline(denseKaraoke(60), w, h, seconds);
        char size[16];
        std::snprintf(size, sizeof size, "%dx%d", w, h);
        std::printf("%-10s %7d %9.2f %9.2f %8.2f %11.2f %11.2f\n", size, r.frames, r.cpuP50Ms, r.cpuP99Ms,
                    r.maxMs, r.p50Ms, r.p99Ms);
        printFigure("lyrics_thread_cpu_p99_ms_" + std::string(size), r.cpuP99Ms);
        printFigure("lyrics_blend_p99_ms_" + std::string(size), r.p99Ms);
    }
    SDL_Quit();
    return 0;
}
