// The singer's key in figures, on the 60 s H.264 + AAC clip of av_sync_bench (its
// sound is a 440 Hz tone):
//
//  1. 20 s of playback at key 0 and at key +2, drawn at 60 frames per second into a
//     software renderer, the sound taken by SDL's audio thread: CPU time of the
//     process and the A/V offset (shown picture's time minus the audio clock). The
//     difference in CPU is the shifter's cost.
//  2. Key press to shifted sound at the device: the bench takes the device's place,
//     pulling a buffer from the mix every buffer's length; at a random moment it moves
//     the key 0 -> +2 and finds the first sample that is no longer the 440 Hz tone
//     (half-way through the crossfade). Heard at: the time its buffer was pulled, plus
//     its place in the buffer, plus the device latency the audio clock assumes.
//
//   sound_key_bench [clip]   (without a clip, the av_sync_bench clip under /tmp)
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
#include "play_figures.h"
#include "process_figures.h"
#include "tone_fit.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kPlaySeconds = 20.0;
constexpr int kTrials = 20;
constexpr double kToneHz = 440.0;

PlayFigures playWithKey(const std::string& clip, int key) {
    SoundSettings settings;
    settings.key = key;
    return playClip(clip, settings, kPlaySeconds);
}

// Milliseconds from a key move to the device playing the shifted sound, one trial each.
std::vector<double> keyPressDelays(const std::string& clip) {
    std::vector<double> delays;
    auto audio = AudioOut::open();
    if (audio->device() == 0) return delays;
    SDL_PauseAudioDevice(audio->device(), 1);  // the bench is the device now
    const int rate = audio->spec().freq, channels = audio->spec().channels, frames = audio->spec().samples;
    const double latency = audio->hardwareLatencySeconds();
    const auto bufferTime = std::chrono::duration<double>(double(frames) / rate);
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    std::vector<float> buf(size_t(frames) * channels);

    for (int trial = 0; trial < kTrials; ++trial) {
        auto video = VideoPlayer::open(clip.c_str(), audio.get());  // at key 0
        if (!video) break;
        video->seekMs(5000 + trial * 1500);
        video->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the decoder fills its queues
        std::vector<float> left;                                      // the left channel as handed out
        std::vector<SteadyClock::time_point> pulled;                  // when each buffer was handed out
        auto next = SteadyClock::now();
        auto pullOne = [&] {
            std::this_thread::sleep_until(next);
            pulled.push_back(SteadyClock::now());
            audio->mix(reinterpret_cast<Uint8*>(buf.data()), int(buf.size() * sizeof(float)));
            for (int i = 0; i < frames; ++i) left.push_back(buf[size_t(i) * channels]);
            next += std::chrono::duration_cast<SteadyClock::duration>(bufferTime);
        };
        for (int b = 0; b < 15; ++b) pullOne();  // 320 ms of the tone in the original key
        const size_t before = left.size();
        // The key moves somewhere between two buffers.
        std::this_thread::sleep_until(
            next - std::chrono::duration_cast<SteadyClock::duration>(bufferTime * phase(rng)));
        video->setSoundKey(2);
        const auto pressed = SteadyClock::now();
        for (int b = 0; b < 10; ++b) pullOne();

        // The tone fitted on what came before, followed on; the first 1 ms window whose
        // difference from it reaches half the tone's level is the shifted sound.
        const Tone t = fitTone(left, before - size_t(rate) / 5, before, kToneHz, rate);
        const double level = std::sqrt((t.a * t.a + t.b * t.b) / 2.0);
        const double w = 2.0 * M_PI * kToneHz / rate;
        const size_t window = size_t(rate) / 1000;
        for (size_t i = before; i + window < left.size(); i += window / 4) {
            double sum = 0.0;
            for (size_t j = i; j < i + window; ++j) {
                const double d = left[j] - (t.a * std::sin(w * j) + t.b * std::cos(w * j));
                sum += d * d;
            }
            if (std::sqrt(sum / window) >= 0.5 * level) {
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

int main(int argc, char** argv) {
    const std::string clip = argc > 1 ? argv[1] : syncClip60s(stdout);
    if (clip.empty()) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const PlayFigures dry = playWithKey(clip, 0);
    const PlayFigures shifted = playWithKey(clip, 2);
    std::printf("clip %s, %.0f s of playback at 60 frames per second for each key\n", clip.c_str(),
                kPlaySeconds);
    std::printf("key 0: CPU %.2f s for %.2f s (%.1f%% of one core); |A-V offset| mean %.2f ms, p95 %.2f ms\n",
                dry.cpu, dry.wall, 100.0 * dry.cpu / dry.wall, dry.mean, dry.p95);
    std::printf(
        "key +2: CPU %.2f s for %.2f s (%.1f%% of one core); |A-V offset| mean %.2f ms, p95 %.2f ms "
        "(goal: p95 within 20 ms)\n",
        shifted.cpu, shifted.wall, 100.0 * shifted.cpu / shifted.wall, shifted.mean, shifted.p95);
    std::printf("shifter: %.3f of a core (goal: at most 0.15)\n",
                shifted.cpu / shifted.wall - dry.cpu / dry.wall);
    printFigure("key0_cpu_cores", dry.cpu / dry.wall, 3);
    printFigure("key2_cpu_cores", shifted.cpu / shifted.wall, 3);
    printFigure("shifter_cores", shifted.cpu / shifted.wall - dry.cpu / dry.wall, 3);
    printFigure("av_offset_p95_ms_key2", shifted.p95);
    const std::vector<double> delays = keyPressDelays(clip);
    if (delays.empty()) {
        std::printf("key press to shifted sound: not measured\n");
    } else {
        double sum = 0.0;
        for (double d : delays) sum += d;
        std::printf(
            "key press to shifted sound at the device: mean %.1f ms, p95 %.1f ms, max %.1f ms over %zu "
            "presses (goal: under 100 ms)\n",
            sum / delays.size(), percentile(delays, 0.95), *std::max_element(delays.begin(), delays.end()),
            delays.size());
        printFigure("key_press_to_sound_mean_ms", sum / delays.size(), 1);
        printFigure("key_press_to_sound_p95_ms", percentile(delays, 0.95), 1);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
