// Plays a clip as the player does, drawing at 60 frames per second into a software
// renderer with the sound taken by SDL's audio thread, and measures the process's CPU
// and the A/V offset (the shown picture's time minus the sound's clock) in every frame.
#pragma once

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "process_figures.h"
#include "tone_fit.h"

struct PlayFigures {
    double cpu = 0.0, wall = 0.0;
    double p95 = NAN, mean = NAN;  // |offset - expected|, ms
    double signedMean = NAN;       // offset, ms
};

// seconds of playback (or to the clip's end); the offsets are measured against
// expectedMs (the sound's delay).
inline PlayFigures playClip(const std::string& clip, const SoundSettings& settings, double seconds,
                            double expectedMs = 0.0) {
    using SteadyClock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds kFrame(16667);
    PlayFigures f;
    auto audio = AudioOut::open();
    Canvas canvas;
    auto video = VideoPlayer::open(clip.c_str(), audio.get(), settings);
    if (!video || !canvas.renderer) return f;
    std::vector<double> apart;
    double sum = 0.0, signedSum = 0.0;
    const double cpuStart = cpuSeconds();
    const auto start = SteadyClock::now();
    video->play();
    auto next = start;
    while (std::chrono::duration<double>(SteadyClock::now() - start).count() < seconds) {
        video->advance();
        if (video->status() != 1) break;
        canvas.clear();
        video->draw(canvas.renderer, SDL_Rect{0, 0, 640, 480});
        SDL_RenderFlush(canvas.renderer);
        // The first frames come before the sound has started its clock.
        if (video->positionMs() > 300) {
            const double offsetMs = video->lastAvOffsetSeconds() * 1000.0;
            apart.push_back(std::fabs(offsetMs - expectedMs));
            sum += apart.back();
            signedSum += offsetMs;
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    f.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    f.cpu = cpuSeconds() - cpuStart;
    video.reset();
    f.p95 = percentile(apart, 0.95);
    if (!apart.empty()) {
        f.mean = sum / apart.size();
        f.signedMean = signedSum / apart.size();
    }
    return f;
}
