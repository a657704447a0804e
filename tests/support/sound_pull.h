// A song's sound pulled from the engine as the sound device would, a buffer at a
// time, with what the tests measure on it: a tone's level, the steepest step between
// two samples (a click) and the clock's steps.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/media_player.h"

namespace sound_pull {

constexpr int kRate = 48000;
constexpr SoundFormat kDevice{kRate, 2, SampleFormat::F32, 1024};

// Interleaved stereo as pulled, the clock and the status after each buffer.
struct Pulled {
    std::vector<float> samples;
    std::vector<int> positionMs;
    std::vector<int> status;
    std::vector<bool> full;  // the song gave the whole buffer
    std::vector<int> given;  // frames the song gave of each buffer
    size_t frames() const { return samples.size() / 2; }
    double seconds() const { return double(frames()) / kRate; }
};

// The amplitude of the tone hz in the left channel between two times (least squares
// on a sine and a cosine); phase, when given, gets its phase at time 0.
inline double toneLevel(const Pulled& p, double fromSeconds, double toSeconds, double hz,
                        double* phase = nullptr) {
    const size_t from = size_t(fromSeconds * kRate), to = std::min(size_t(toSeconds * kRate), p.frames());
    const double w = 2.0 * M_PI * hz / kRate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i)), x = p.samples[i * 2];
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    if (det <= 0.0) return 0.0;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    if (phase) *phase = std::atan2(b, a);
    return std::sqrt(a * a + b * b);
}

// The largest step between two neighbouring samples of either channel.
inline double largestStep(const Pulled& p, double fromSeconds, double toSeconds) {
    double largest = 0.0;
    const size_t to = std::min(size_t(toSeconds * kRate), p.frames() - 1);
    for (size_t i = size_t(fromSeconds * kRate); i < to; ++i) {
        for (size_t c = 0; c < 2; ++c) {
            largest = std::max(largest, double(std::fabs(p.samples[(i + 1) * 2 + c] - p.samples[i * 2 + c])));
        }
    }
    return largest;
}

// How far the clock moved beyond the sound pulled between two full buffers, at most
// (ms): a jump of the clock, forward or back. Before the clock reads a time (it starts
// a little below 0) and after the sound has ended it runs on by itself.
inline double largestClockStep(const Pulled& p) {
    double largest = 0.0;
    const double bufferMs = 1000.0 * kDevice.bufferFrames / kRate;
    for (size_t b = 1; b < p.positionMs.size(); ++b) {
        if (p.status[b] != 1 || !p.full[b]) break;
        if (p.positionMs[b - 1] <= 0) continue;
        largest = std::max(largest, std::fabs(p.positionMs[b] - p.positionMs[b - 1] - bufferMs));
    }
    return largest;
}

// Pulls seconds of sound a buffer at a time (or up to the song's end), giving the
// decoders a moment between buffers as real time would; each buffer first runs
// the owner's frame (advance, the picture shown), then calls between(seconds pulled
// so far).
template <class Between>
void pull(MediaPlayer& v, double seconds, Pulled& out, Between between) {
    std::vector<float> buf(size_t(kDevice.bufferFrames) * 2);
    const double until = out.seconds() + seconds;
    while (out.seconds() < until) {
        between(out.seconds());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        v.advance();
        v.pictureShown();
        std::fill(buf.begin(), buf.end(), 0.0f);
        const int bytes = int(buf.size() * sizeof(float));
        const int got = v.pullSound(reinterpret_cast<uint8_t*>(buf.data()), bytes);
        out.full.push_back(got == bytes);
        out.given.push_back(got / int(2 * sizeof(float)));
        out.samples.insert(out.samples.end(), buf.begin(), buf.end());
        out.positionMs.push_back(v.positionMs());
        out.status.push_back(v.status());
        if (out.status.back() != 1) break;
    }
}
inline void pull(MediaPlayer& v, double seconds, Pulled& out) {
    pull(v, seconds, out, [](double) {});
}

}  // namespace sound_pull
