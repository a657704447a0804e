// The sound track switch in figures, on a 60 s 640x480 30 fps H.264 clip with two AAC
// tracks (440 Hz and 660 Hz tones, as a song with and without its guide vocal) and
// the same clip with the first track alone:
//
//  1. 20 s of playback of each, drawn at 60 frames per second into a software
//     renderer, the sound taken by SDL's audio thread: CPU time of the process. The
//     difference is what keeping the second track's packets costs (it is never
//     decoded while the first plays).
//  2. Press to the other track at the device: the bench takes the device's place,
//     pulling a buffer from the mix every buffer's length; at a random moment it asks
//     for the next track and finds the first millisecond in which the 660 Hz tone
//     holds more than half of the level (half-way through the crossfade). Heard at:
//     the time its buffer was pulled, plus its place in the buffer, plus the device
//     latency the audio clock assumes.
//
//   sound_track_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "process_figures.h"
#include "tone_fit.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::microseconds kFrame(16667);  // 60 frames per second
constexpr double kPlaySeconds = 20.0;
constexpr int kTrials = 20;
constexpr double kNewToneHz = 660.0;
constexpr double kOldToneHz = 440.0;

const char* const kClipInputs =
    "-f lavfi -i testsrc2=s=640x480:r=30:d=60 -f lavfi -i sine=frequency=440:duration=60 "
    "-f lavfi -i sine=frequency=660:duration=60 ";

std::string twoTrackClip() {
    return benchClip("two_tracks_60s.mkv", std::string(kClipInputs) +
                                               "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset veryfast "
                                               "-pix_fmt yuv420p -c:a aac -ac 2");
}

std::string oneTrackClip() {
    return benchClip("one_track_60s.mkv", std::string(kClipInputs) +
                                              "-map 0:v -map 1:a -c:v libx264 -preset veryfast "
                                              "-pix_fmt yuv420p -c:a aac -ac 2");
}

struct PlayFigures {
    double cpu = 0.0, wall = 0.0;
};

PlayFigures play(const std::string& clip) {
    PlayFigures f;
    auto audio = AudioOut::open();
    Canvas canvas;
    auto video = VideoPlayer::open(clip.c_str(), audio.get());
    if (!video || !canvas.renderer) return f;
    const double cpuStart = cpuSeconds();
    const auto start = SteadyClock::now();
    video->play();
    auto next = start;
    while (std::chrono::duration<double>(SteadyClock::now() - start).count() < kPlaySeconds) {
        video->advance();
        if (video->status() != 1) break;
        canvas.clear();
        video->draw(canvas.renderer, SDL_Rect{0, 0, 640, 480});
        SDL_RenderFlush(canvas.renderer);
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    f.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    f.cpu = cpuSeconds() - cpuStart;
    return f;
}

// Milliseconds from a press to the device playing the other track, one trial each.
std::vector<double> pressDelays(const std::string& clip) {
    std::vector<double> delays;
    auto audio = AudioOut::open();
    if (audio->device() == 0) return delays;
    SDL_PauseAudioDevice(audio->device(), 1);  // the bench is the device now
    const int rate = audio->spec().freq, channels = audio->spec().channels, frames = audio->spec().samples;
    const double latency = audio->hardwareLatencySeconds();
    const auto bufferTime = std::chrono::duration<double>(double(frames) / rate);
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    std::vector<float> buf(size_t(frames) * channels);

    for (int trial = 0; trial < kTrials; ++trial) {
        auto video = VideoPlayer::open(clip.c_str(), audio.get());  // on the first track
        if (!video) break;
        video->seekMs(5000 + trial * 1500);
        video->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the decoder fills its queues
        std::vector<float> left;
        std::vector<SteadyClock::time_point> pulled;
        auto next = SteadyClock::now();
        auto pullOne = [&] {
            std::this_thread::sleep_until(next);
            pulled.push_back(SteadyClock::now());
            audio->mix(reinterpret_cast<Uint8*>(buf.data()), int(buf.size() * sizeof(float)));
            for (int i = 0; i < frames; ++i) left.push_back(buf[size_t(i) * channels]);
            next += std::chrono::duration_cast<SteadyClock::duration>(bufferTime);
        };
        for (int b = 0; b < 15; ++b) pullOne();  // 320 ms of the first track
        const size_t before = left.size();
        const double level = fitTone(left, before - size_t(rate) / 5, before, kOldToneHz, rate).level();
        // The press falls somewhere between two buffers.
        std::this_thread::sleep_until(
            next - std::chrono::duration_cast<SteadyClock::duration>(bufferTime * phase(rng)));
        video->nextSoundChoice();
        const auto pressed = SteadyClock::now();
        for (int b = 0; b < 15; ++b) pullOne();

        const size_t window = size_t(rate) / 1000;
        for (size_t i = before; i + window < left.size(); i += window / 4) {
            if (fitTone(left, i, i + window * 2, kNewToneHz, rate).level() >= 0.5 * level) {
                const size_t buffer = i / size_t(frames);
                const double heard = std::chrono::duration<double>(pulled[buffer] - pressed).count() +
                                     double(i % size_t(frames)) / rate + latency;
                delays.push_back(heard * 1000.0);
                break;
            }
        }
        video.reset();
    }
    return delays;
}

}  // namespace

int main() {
    std::printf("making the clips under %s with ffmpeg when missing...\n", benchClipDir().c_str());
    std::fflush(stdout);
    const std::string two = twoTrackClip(), one = oneTrackClip();
    if (two.empty() || one.empty()) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const PlayFigures single = play(one);
    const PlayFigures both = play(two);
    std::printf("%.0f s of playback at 60 frames per second for each clip\n", kPlaySeconds);
    std::printf("one track: CPU %.2f s for %.2f s (%.1f%% of one core)\n", single.cpu, single.wall,
                100.0 * single.cpu / single.wall);
    std::printf("two tracks: CPU %.2f s for %.2f s (%.1f%% of one core)\n", both.cpu, both.wall,
                100.0 * both.cpu / both.wall);
    std::printf("second track kept: %.3f of a core\n", both.cpu / both.wall - single.cpu / single.wall);
    printFigure("one_track_cpu_cores", single.cpu / single.wall, 3);
    printFigure("two_tracks_cpu_cores", both.cpu / both.wall, 3);
    printFigure("second_track_kept_cores", both.cpu / both.wall - single.cpu / single.wall, 3);
    const std::vector<double> delays = pressDelays(two);
    printFigure("track_switch_presses_heard", double(delays.size()), 0);
    if (delays.size() < size_t(kTrials)) {
        std::printf("press to the other track: found in %zu of %d presses\n", delays.size(), kTrials);
    }
    if (!delays.empty()) {
        double sum = 0.0;
        for (double d : delays) sum += d;
        std::printf(
            "press to the other track at the device: mean %.1f ms, p95 %.1f ms, max %.1f ms over %zu "
            "presses (goal: under 200 ms)\n",
            sum / delays.size(), percentile(delays, 0.95), *std::max_element(delays.begin(), delays.end()),
            delays.size());
        printFigure("track_switch_mean_ms", sum / delays.size(), 1);
        printFigure("track_switch_p95_ms", percentile(delays, 0.95), 1);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
