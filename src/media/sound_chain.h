// The part of a video's sound chain after the resampler: pitch shift, then gain.
//
//   source (resampled, packed float) -> history ring -> [shifter] -> crossfade -> gain -> [limiter] -> out
//
// The shifter is Rubber Band's real-time stretcher (R3 engine, short window,
// formants kept; its time ratio follows the tempo). At key 0 and tempo 100 it is not
// run at all: the source's samples
// go through untouched and are only remembered, so that a key change can prime the
// stretcher with the sound just played (its preferred start pad) and drop its start
// delay, which puts the shifted sound exactly in time with the dry sound it replaces.
// Going in or out of key 0 (and tempo 100) crossfades dry and shifted sound; between
// two keys or two tempos the pitch scale and the time ratio change live. Positions are
// counted in source frames: at a tempo other than 100 each frame written out moves the
// source on by tempo / 100 of a frame. The gain ramps to a new level (a song starts at its level).
// Shifted sound goes through a limiter that holds it under kTruePeakCeilingDbtp, as
// the shifter and the crossfade raise peaks. The stretcher reads ahead of what it
// hands out; heldFrames says how far, so the audio clock can count only what was
// handed out.
//
// The stretcher is large (some 4 MB) and takes milliseconds to make, so a song at key
// 0 never makes one: makeShifter builds it on a thread of its own once a key is
// chosen, and render takes it up at its next call; until then the sound stays dry.
//
// One chain per source; render and the rest run on the audio thread, init on the
// thread that opens the video, makeShifter on any other thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

// A level (dB) at or below this is silence: the host's step below -40 dB.
constexpr int kChainSilentDb = -42;

class SoundChain {
public:
    SoundChain();
    ~SoundChain();
    SoundChain(const SoundChain&) = delete;
    SoundChain& operator=(const SoundChain&) = delete;

    // Interleaved float at this rate and channel count.
    void init(int rate, int channels);
    // Makes the stretcher for render to take up (not on the audio thread: it allocates
    // and takes milliseconds). Once per chain; false when it cannot be made, and the
    // key then stays at 0 while the gain still applies.
    bool makeShifter();

    // The source: fills up to `frames` frames into dst. Returns how many (0: none
    // waiting now), or -1 once the source has ended.
    using Pull = int (*)(void* ctx, float* dst, int frames);

    // The tempo in percent for the next renders (100: as recorded); the key is kept.
    void setTempo(int percent) { tempo_ = percent; }
    // The tempo the sound written out now plays at (100 until the shifter runs).
    int runningTempo() const { return shifting_ ? runTempo_ : 100; }

    // True when the chain hands the source through untouched (key 0, tempo 100, full
    // level, no fade, ramp or limiter release running, nothing held): the caller mixes
    // the source's samples itself and passes them to passedThrough.
    bool bypassed(int key, int volumeDb) const;
    void passedThrough(const float* samples, int frames);

    // Writes `frames` frames of processed sound into out; returns how many it wrote,
    // fewer when the source ran dry (or ended and everything held has been written).
    int render(float* out, int frames, int key, int volumeDb, Pull pull, void* ctx);

    // Source frames taken from the source but not yet written out.
    int64_t heldFrames() const;
    // After a seek: the held sound and the history are dropped; a shifted key starts
    // again, primed with silence.
    void flush();

    // The song's loudness gain, a factor that multiplies the host's level. Set before
    // the first frame it applies at once; set later (a measurement that ended after
    // the song started) it is reached over kLoudnessRampSeconds, sample by sample.
    void setLoudnessGain(float factor);

    // Samples the final clamp to full scale has had to change since init; the
    // limiter leaves it none of the shifted sound.
    int64_t clampedSamples() const { return clampedSamples_; }

private:
    bool ensureRead(int64_t end, Pull pull, void* ctx);
    void startShifter(int key);
    bool feedShifter(int frames, Pull pull, void* ctx);
    float ringAt(int64_t frame, int channel) const;
    // Holds one frame of shifted (or crossfading) sound under the ceiling; peak is its
    // largest magnitude.
    void limit(float* frame, float peak);

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;          // the audio thread's
    std::atomic<RubberBand::RubberBandStretcher*> madeShifter_{nullptr};  // made, not taken up yet
    int rate_ = 0;
    int channels_ = 0;
    std::vector<float> ring_;   // interleaved, kRingFrames frames, indexed by frame % kRingFrames
    int64_t historyStart_ = 0;  // frames before this read as silence (the start, a seek)
    int64_t pulledEnd_ = 0;     // frames taken from the source
    int64_t readEnd_ = 0;       // frames in the ring: pulledEnd_ and silence padded after the end
    int64_t outPos_ = 0;        // the next frame written out, counted in source frames
    double outFraction_ = 0.0;  // and the part of a source frame past it (a tempo other than 100)
    int64_t fedEnd_ = 0;        // the next frame the stretcher is fed
    bool sourceEnded_ = false;
    bool shifting_ = false;  // the stretcher runs
    int key_ = 0;            // the key the stretcher runs at
    int tempo_ = 100;        // the tempo asked for (setTempo)
    int runTempo_ = 100;     // the tempo the stretcher runs at
    int skip_ = 0;           // stretcher output still to drop (its start delay)
    double wetMix_ = 0.0;    // share of the shifted sound, 0..1, moved by the crossfade
    double wetTarget_ = 0.0;
    float gain_ = 1.0f;
    float gainTarget_ = 1.0f;
    float gainStep_ = 0.0f;
    int gainFramesLeft_ = 0;
    int volumeDb_ = 0;
    float loudGain_ = 1.0f;  // the loudness gain now, moved towards loudTarget_ per frame
    float loudTarget_ = 1.0f;
    float loudStep_ = 0.0f;
    int loudFramesLeft_ = 0;
    float limitGain_ = 1.0f;     // the limiter's gain on the shifted sound
    float limitRelease_ = 1.0f;  // the factor it rises by per frame, back towards 1
    int64_t clampedSamples_ = 0;
    // Per-channel blocks for the stretcher.
    std::vector<std::vector<float>> inBlock_;
    std::vector<std::vector<float>> outBlock_;
    std::vector<float*> inPtr_;
    std::vector<float*> outPtr_;
    std::vector<float> pullBuf_;
};
