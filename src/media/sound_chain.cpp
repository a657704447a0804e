#include "media/sound_chain.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "media/loudness.h"
#include "media/media_log.h"

namespace {

using RubberBand::RubberBandStretcher;

// The ring keeps about 0.7 s at 48 kHz: the stretcher's start pad behind the frame
// written out, and its read-ahead in front of it, with room to spare.
constexpr int64_t kRingFrames = 1 << 15;
// Frames handled in one step (the stretcher's blocks, the pull from the source).
constexpr int kBlock = 1024;
// Dry <-> shifted crossfade and gain ramp: short enough to be heard at once, long
// enough not to click.
constexpr double kFadeSeconds = 0.020;
constexpr double kGainRampSeconds = 0.020;
// The shifted sound (and the crossfade into and out of it) is held under the ceiling
// the loudness gain keeps the original under: the shifter and the equal-power sum
// raise peaks the master kept below full scale.
const float kShiftedCeiling = static_cast<float>(std::pow(10.0, kTruePeakCeilingDbtp / 20.0));
// A limiter rather than a fixed headroom, so the shifted sound is only quieter while a
// peak would pass the ceiling. It has no look-ahead (no added latency): it takes the
// gain down at once on the frame that would pass the ceiling, then lets it back up at
// this rate. A 1 dB dip takes 50 ms to recover, two cycles of a 40 Hz bass note, so
// the gain does not follow the waveform (no distortion) and a lone peak's dip is not
// heard as pumping.
constexpr double kLimiterReleaseDbPerSecond = 20.0;

// R3 with its short window: about a third of the CPU of its standard window and a
// start delay of some 24 ms at 48 kHz, sound fit for voice and backing. Formants are
// kept so the singer's voice on the track does not turn into a chipmunk. Channels
// are shifted together, so the stereo picture stays.
constexpr RubberBandStretcher::Options kShifterOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionFormantPreserved |
    RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether;

double pitchScale(int key) {
    return std::pow(2.0, key / 12.0);
}

// The stretcher's time ratio: output length over input length.
double timeRatio(int tempo) {
    return 100.0 / tempo;
}

float gainOf(int volumeDb) {
    if (volumeDb <= kChainSilentDb) return 0.0f;
    if (volumeDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, volumeDb / 20.0));
}

}  // namespace

SoundChain::SoundChain() = default;
SoundChain::~SoundChain() {
    delete madeShifter_.load();
}

void SoundChain::init(int rate, int channels) {
    rate_ = rate;
    channels_ = channels;
    ring_.assign(static_cast<size_t>(kRingFrames * channels), 0.0f);
    pullBuf_.assign(static_cast<size_t>(kBlock * channels), 0.0f);
    inBlock_.assign(static_cast<size_t>(channels), std::vector<float>(kBlock));
    outBlock_.assign(static_cast<size_t>(channels), std::vector<float>(kBlock));
    limitRelease_ = static_cast<float>(std::pow(10.0, kLimiterReleaseDbPerSecond / 20.0 / rate));
    inPtr_.clear();
    outPtr_.clear();
    for (int c = 0; c < channels; ++c) {
        inPtr_.push_back(inBlock_[static_cast<size_t>(c)].data());
        outPtr_.push_back(outBlock_[static_cast<size_t>(c)].data());
    }
}

bool SoundChain::makeShifter() {
    try {
        auto made = std::make_unique<RubberBandStretcher>(
            static_cast<size_t>(rate_), static_cast<size_t>(channels_), kShifterOptions, 1.0, 1.0);
        made->setMaxProcessSize(kBlock);
        delete madeShifter_.exchange(made.release(), std::memory_order_acq_rel);
        return true;
    } catch (const std::exception& e) {
        mediaLog(LogLevel::Warn, "sound: the key cannot be changed for this song: %s", e.what());
        return false;
    }
}

bool SoundChain::bypassed(int key, int volumeDb) const {
    return key == 0 && tempo_ == 100 && outFraction_ == 0.0 && gainOf(volumeDb) == 1.0f && !shifting_ &&
           wetMix_ == 0.0 && gain_ == 1.0f && gainFramesLeft_ == 0 && loudGain_ == 1.0f &&
           loudTarget_ == 1.0f && limitGain_ == 1.0f && readEnd_ == outPos_;
}

void SoundChain::passedThrough(const float* samples, int frames) {
    if (ring_.empty()) return;
    for (int i = 0; i < frames; ++i) {
        float* slot = &ring_[static_cast<size_t>((readEnd_ + i) % kRingFrames * channels_)];
        std::memcpy(slot, samples + static_cast<size_t>(i) * channels_, sizeof(float) * channels_);
    }
    readEnd_ += frames;
    pulledEnd_ = readEnd_;
    outPos_ = readEnd_;
}

int64_t SoundChain::heldFrames() const {
    return std::max<int64_t>(0, pulledEnd_ - outPos_);
}

void SoundChain::flush() {
    pulledEnd_ = readEnd_;
    outPos_ = readEnd_;
    outFraction_ = 0.0;
    fedEnd_ = readEnd_;
    historyStart_ = readEnd_;
    sourceEnded_ = false;
    shifting_ = false;
    skip_ = 0;
    wetMix_ = 0.0;
}

void SoundChain::setLoudnessGain(float factor) {
    if (factor == loudTarget_) return;
    loudTarget_ = factor;
    if (outPos_ == 0) {  // nothing played yet: the song starts at its gain
        loudGain_ = factor;
        loudFramesLeft_ = 0;
        return;
    }
    loudFramesLeft_ = std::max(1, static_cast<int>(kLoudnessRampSeconds * rate_));
    loudStep_ = (loudTarget_ - loudGain_) / static_cast<float>(loudFramesLeft_);
}

void SoundChain::limit(float* frame, float peak) {
    limitGain_ = std::min(1.0f, limitGain_ * limitRelease_);
    if (peak * limitGain_ > kShiftedCeiling) limitGain_ = kShiftedCeiling / peak;
    if (limitGain_ == 1.0f) return;
    for (int c = 0; c < channels_; ++c) frame[c] *= limitGain_;
}

float SoundChain::ringAt(int64_t frame, int channel) const {
    if (frame < historyStart_ || frame >= readEnd_ || frame < readEnd_ - kRingFrames) return 0.0f;
    return ring_[static_cast<size_t>(frame % kRingFrames * channels_ + channel)];
}

bool SoundChain::ensureRead(int64_t end, Pull pull, void* ctx) {
    while (readEnd_ < end) {
        if (sourceEnded_) return false;
        const int want = static_cast<int>(std::min<int64_t>(end - readEnd_, kBlock));
        const int got = pull(ctx, pullBuf_.data(), want);
        if (got < 0) {
            sourceEnded_ = true;
            return false;
        }
        if (got == 0) return false;
        for (int i = 0; i < got; ++i) {
            float* slot = &ring_[static_cast<size_t>((readEnd_ + i) % kRingFrames * channels_)];
            std::memcpy(slot, &pullBuf_[static_cast<size_t>(i * channels_)], sizeof(float) * channels_);
        }
        readEnd_ += got;
        pulledEnd_ = readEnd_;
    }
    return true;
}

void SoundChain::startShifter(int key) {
    stretcher_->reset();
    stretcher_->setPitchScale(pitchScale(key));
    stretcher_->setTimeRatio(timeRatio(tempo_));
    key_ = key;
    runTempo_ = tempo_;
    // Primed with the sound just written out instead of silence: the first shifted
    // frames then carry the music, and dropping the start delay lines them up with
    // the dry frames they take over from.
    const int64_t pad = static_cast<int64_t>(stretcher_->getPreferredStartPad());
    skip_ = static_cast<int>(stretcher_->getStartDelay());
    for (int64_t from = outPos_ - pad; from < outPos_;) {
        const int n = static_cast<int>(std::min<int64_t>(kBlock, outPos_ - from));
        for (int c = 0; c < channels_; ++c) {
            for (int i = 0; i < n; ++i)
                inBlock_[static_cast<size_t>(c)][static_cast<size_t>(i)] = ringAt(from + i, c);
        }
        stretcher_->process(inPtr_.data(), static_cast<size_t>(n), false);
        from += n;
    }
    fedEnd_ = outPos_;
    shifting_ = true;
}

bool SoundChain::feedShifter(int frames, Pull pull, void* ctx) {
    int n = std::clamp(frames, 1, kBlock);
    if (!ensureRead(fedEnd_ + n, pull, ctx)) {
        if (!sourceEnded_) {
            n = static_cast<int>(std::min<int64_t>(n, readEnd_ - fedEnd_));
            if (n <= 0) return false;
        } else {
            // After the source's end, silence pushes the last frames through.
            for (int64_t f = readEnd_; f < fedEnd_ + n; ++f) {
                std::fill_n(&ring_[static_cast<size_t>(f % kRingFrames * channels_)], channels_, 0.0f);
            }
            readEnd_ = std::max(readEnd_, fedEnd_ + n);
        }
    }
    for (int c = 0; c < channels_; ++c) {
        for (int i = 0; i < n; ++i)
            inBlock_[static_cast<size_t>(c)][static_cast<size_t>(i)] = ringAt(fedEnd_ + i, c);
    }
    stretcher_->process(inPtr_.data(), static_cast<size_t>(n), false);
    fedEnd_ += n;
    return true;
}

int SoundChain::render(float* out, int frames, int key, int volumeDb, Pull pull, void* ctx) {
    if (ring_.empty()) return 0;
    if (!stretcher_) {
        stretcher_.reset(madeShifter_.exchange(nullptr, std::memory_order_acq_rel));
        if (!stretcher_) key = 0;  // not made yet: dry until it is
    }
    const int tempo = stretcher_ ? tempo_ : 100;
    if (volumeDb != volumeDb_ || (gainFramesLeft_ == 0 && gain_ != gainOf(volumeDb))) {
        volumeDb_ = volumeDb;
        gainTarget_ = gainOf(volumeDb);
        if (outPos_ == 0) {
            // Nothing played yet: the song starts at the host's level, not at full
            // level ramping down to it.
            gain_ = gainTarget_;
            gainFramesLeft_ = 0;
        } else {
            gainFramesLeft_ = std::max(1, static_cast<int>(kGainRampSeconds * rate_));
            gainStep_ = (gainTarget_ - gain_) / static_cast<float>(gainFramesLeft_);
        }
    }
    if (key != 0 || tempo != 100) {
        if (!shifting_) {
            startShifter(key);
        } else {
            if (key != key_) stretcher_->setPitchScale(pitchScale(key));  // live, no restart
            if (tempo != runTempo_) stretcher_->setTimeRatio(timeRatio(tempo));
            key_ = key;
            runTempo_ = tempo;
        }
        wetTarget_ = 1.0;
        if (outPos_ == historyStart_) wetMix_ = 1.0;  // nothing dry to fade from since the start or a seek
    } else {
        wetTarget_ = 0.0;
    }
    const double fadeStep = 1.0 / std::max(1.0, kFadeSeconds * rate_);
    // Source frames each frame written out moves on by (the shifter keeps the tempo
    // it runs at, the dry sound follows it).
    const double step = shifting_ ? runTempo_ / 100.0 : 1.0;

    int written = 0;
    while (written < frames) {
        int n = std::min(kBlock, frames - written);
        ensureRead(outPos_ + static_cast<int64_t>(std::ceil(n * step + outFraction_)), pull, ctx);
        n = static_cast<int>(std::min<double>(n, std::floor((pulledEnd_ - outPos_ - outFraction_) / step)));
        if (n <= 0) break;
        if (shifting_) {
            while (stretcher_->available() < skip_ + n) {
                if (!feedShifter(static_cast<int>(stretcher_->getSamplesRequired()), pull, ctx)) break;
            }
            int avail = std::max(0, stretcher_->available());
            while (skip_ > 0 && avail > 0) {
                const int drop = std::min({skip_, avail, kBlock});
                stretcher_->retrieve(outPtr_.data(), static_cast<size_t>(drop));
                skip_ -= drop;
                avail -= drop;
            }
            n = std::min(n, avail);
            if (n <= 0) break;
            stretcher_->retrieve(outPtr_.data(), static_cast<size_t>(n));
        }
        float* o = out + static_cast<size_t>(written) * channels_;
        for (int i = 0; i < n; ++i) {
            double dryShare = 1.0, wetShare = 0.0;
            if (shifting_) {
                if (wetMix_ != wetTarget_) {
                    wetMix_ = wetTarget_ > wetMix_ ? std::min(wetTarget_, wetMix_ + fadeStep)
                                                   : std::max(wetTarget_, wetMix_ - fadeStep);
                }
                // Equal power: dry and shifted sound are not in phase.
                dryShare = std::cos(wetMix_ * M_PI / 2);
                wetShare = std::sin(wetMix_ * M_PI / 2);
                if (wetMix_ == 1.0) dryShare = 0.0, wetShare = 1.0;
            }
            if (gainFramesLeft_ > 0) {
                gain_ = --gainFramesLeft_ == 0 ? gainTarget_ : gain_ + gainStep_;
            }
            if (loudFramesLeft_ > 0) {
                // Counted back from the target rather than summed step by step: a second
                // of float sums would drift, and the last frame would jump.
                --loudFramesLeft_;
                loudGain_ = loudTarget_ - loudStep_ * static_cast<float>(loudFramesLeft_);
            }
            const float gain = gain_ * loudGain_;
            float* frame = o + static_cast<size_t>(i) * channels_;
            float peak = 0.0f;
            const int64_t at = outPos_ + static_cast<int64_t>(i * step + outFraction_);
            for (int c = 0; c < channels_; ++c) {
                float s = ringAt(at, c);
                if (wetShare != 0.0) {
                    const float wet = outBlock_[static_cast<size_t>(c)][static_cast<size_t>(i)];
                    s = static_cast<float>(s * dryShare + wet * wetShare);
                }
                if (gain != 1.0f) s *= gain;
                frame[c] = s;
                peak = std::max(peak, std::fabs(s));
            }
            // The dry sound is left as it is; the limiter only runs on shifted sound
            // and on the release of its gain after it.
            if (shifting_ || limitGain_ != 1.0f) limit(frame, peak);
            for (int c = 0; c < channels_; ++c) {
                const float clamped = std::clamp(frame[c], -1.0f, 1.0f);
                if (clamped != frame[c]) ++clampedSamples_;
                frame[c] = clamped;
            }
        }
        const double moved = n * step + outFraction_;
        outPos_ += static_cast<int64_t>(moved);
        outFraction_ = moved - std::floor(moved);
        written += n;
        if (shifting_ && wetMix_ == 0.0 && wetTarget_ == 0.0) {
            shifting_ = false;                     // back in the original key and tempo
            if (outFraction_ > 0.0) outPos_ += 1;  // on a whole frame again, so the source can pass through
            outFraction_ = 0.0;
        }
    }
    return written;
}
