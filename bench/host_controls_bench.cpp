// The host's controls in figures, on the 60 s H.264 + AAC clip of av_sync_bench:
//
//  1. The A/V offset (the shown picture's time minus the sound's clock) at tempo 80 %
//     and 120 %, and with the sound's delay at +100 ms and -100 ms (where it should
//     read +100 and -100): 20 s of playback each, drawn at 60 frames per second.
//  2. CPU with the key at +2 and the tempo at 110 %, against key 0 at 100 %.
//  3. Press to the new picture for a move of 10 s back or forward while the song
//     plays: the time from moveTo until a picture of the new place is taken; on the
//     clip, and on a busy 5-minute CD+G song (its graphics drawn from the start up to
//     the new place at each move) around 4 minutes in.
//
//   host_controls_bench [seconds] [clip]   (20 s; without a clip, the av_sync_bench clip)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "busy_cdg_song.h"
#include "figure_line.h"
#include "play_figures.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kMoves = 20;

// Milliseconds from each move to the first picture of the new place, back and forth
// around aroundMs.
std::vector<double> moveDelays(const std::string& clip, int aroundMs) {
    std::vector<double> delays;
    auto audio = AudioOut::open();
    Canvas canvas;
    auto video = VideoPlayer::open(clip.c_str(), audio.get());
    if (!video || !canvas.renderer) return delays;
    video->play();
    std::mt19937 rng(38);
    std::uniform_int_distribution<int> wait(300, 900);
    int target = aroundMs;
    for (int move = 0; move < kMoves && video->status() == 1; ++move) {
        // Frames at 60 per second for a while, then the press.
        const auto until = SteadyClock::now() + std::chrono::milliseconds(wait(rng));
        while (SteadyClock::now() < until) {
            video->advance();
            canvas.clear();
            video->draw(canvas.renderer, SDL_Rect{0, 0, 640, 480});
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        target += move % 2 ? 10000 : -10000;  // back and forth
        const auto pressed = SteadyClock::now();
        video->moveTo(target);
        // A picture of the new place: within a second of the target (the old place is
        // 10 s away).
        while (std::fabs(video->pictureSeconds() - target / 1000.0) > 1.0 &&
               SteadyClock::now() - pressed < std::chrono::seconds(3)) {
            video->advance();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        delays.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - pressed).count());
    }
    return delays;
}

void printPlay(const char* what, const PlayFigures& f) {
    std::printf(
        "%s: CPU %.3f of a core; |A-V offset - expected| mean %.2f ms, p95 %.2f ms; offset mean %+.2f ms\n",
        what, f.cpu / f.wall, f.mean, f.p95, f.signedMean);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string clip = argc > 2 ? argv[2] : syncClip60s(stdout);
    if (clip.empty()) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    std::printf("clip %s, %.0f s of playback for each setting (goals: p95 within 20 ms)\n", clip.c_str(),
                seconds);
    struct Run {
        const char* name;
        int tempo, delayMs, key;
    };
    const Run runs[] = {
        {"tempo80", 80, 0, 0},          {"tempo120", 120, 0, 0},
        {"delay_plus100", 100, 100, 0}, {"delay_minus100", 100, -100, 0},
        {"plain", 100, 0, 0},           {"key2_tempo110", 110, 0, 2},
    };
    double plainCores = NAN, movedCores = NAN;
    for (const Run& r : runs) {
        SoundSettings s;
        s.tempoPercent = r.tempo;
        s.delayMs = r.delayMs;
        s.key = r.key;
        const PlayFigures f = playClip(clip, s, seconds, r.delayMs);
        printPlay(r.name, f);
        const std::string name = r.name;
        if (name == "plain") plainCores = f.cpu / f.wall;
        if (name == "key2_tempo110") movedCores = f.cpu / f.wall;
        if (r.tempo != 100 || r.delayMs != 0) printFigure(("av_offset_p95_ms_" + name).c_str(), f.p95);
        if (r.delayMs != 0) printFigure(("av_offset_mean_ms_" + name).c_str(), f.signedMean);
    }
    std::printf("CPU: %.3f of a core at key 0 and 100 %%, %.3f at key +2 and 110 %% (%.3f more)\n",
                plainCores, movedCores, movedCores - plainCores);
    printFigure("cpu_cores_key0_tempo100", plainCores, 3);
    printFigure("cpu_cores_key2_tempo110", movedCores, 3);
    printFigure("key_and_tempo_cores", movedCores - plainCores, 3);

    BenchSong cdg;
    const bool cdgMade = makeBusyCdgSong(300, cdg);
    struct Moves {
        const char* name;
        std::string path;
        int aroundMs;
    };
    const Moves moves[] = {{"clip", clip, 20000}, {"cdg", cdgMade ? cdg.zip : std::string(), 240000}};
    for (const Moves& m : moves) {
        const std::vector<double> delays =
            m.path.empty() ? std::vector<double>{} : moveDelays(m.path, m.aroundMs);
        if (delays.empty()) {
            std::printf("move to the new picture (%s): not measured\n", m.name);
            continue;
        }
        double sum = 0.0;
        for (double d : delays) sum += d;
        const double longest = *std::max_element(delays.begin(), delays.end());
        std::printf(
            "move to the new picture (%s): mean %.1f ms, p95 %.1f ms, max %.1f ms over %zu moves (goal: at "
            "most 300 ms)\n",
            m.name, sum / delays.size(), percentile(delays, 0.95), longest, delays.size());
        std::string suffix;  // the clip's figures carry no suffix
        if (std::strcmp(m.name, "clip") != 0) suffix.append("_").append(m.name);
        printFigure(("move_to_picture_mean_ms" + suffix).c_str(), sum / delays.size(), 1);
        printFigure(("move_to_picture_max_ms" + suffix).c_str(), longest, 1);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
