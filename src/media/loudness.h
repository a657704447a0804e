// The loudness of a song's sound (EBU R128 / ITU-R BS.1770, measured with
// libebur128) and the gain that plays it at one target loudness. The player measures
// each song in the background once its video is opened for the NEXT card; the
// catalogue checker measures with the same code and prints the same gain.
//
// The gain is a plain factor, no limiter and no compression: it brings the song to
// kLoudnessTargetLufs unless that would lift its true peak above
// kTruePeakCeilingDbtp or boost it by more than kMaxLoudnessBoostDb; then it stops at
// the cap and the song stays a little quiet. Sound that is silent or cannot be
// measured plays as recorded (unity gain).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/song_threads.h"

class SharedZipSong;
struct IoGuard;

// Where every song is played (integrated loudness).
constexpr double kLoudnessTargetLufs = -16.0;
// The gain never lifts a song's true peak above this, so nothing clips after it.
constexpr double kTruePeakCeilingDbtp = -1.0;
// A quiet song is raised by at most this: nearly silent sound never explodes into noise.
constexpr double kMaxLoudnessBoostDb = 12.0;
// A measurement that ends after the song has started is faded in over this, sample by sample.
constexpr double kLoudnessRampSeconds = 1.0;
// Measuring gives up after this (a stalled or very slow disk); the song then plays as recorded.
constexpr double kMeasureTimeoutSeconds = 60.0;
// Releasing a song waits at most this for its measurement to stop; a measurement stuck
// in a read after that finishes on its own thread and frees itself.
constexpr int kLoudnessReleaseWaitMs = 100;

struct LoudnessFacts {
    bool measured = false;        // the song's sound was decoded to its end and measured
    bool silent = false;          // measured, and nothing in it reaches BS.1770's -70 LUFS gate
    double integratedLufs = 0.0;  // measured and not silent: the integrated loudness
    double truePeakDbtp = 0.0;    // measured and not silent: the highest true peak of any channel
    double seconds = 0.0;         // sound measured, in seconds
};

// Why the gain is what it is.
enum class GainLimit {
    None,        // the song reaches the target
    PeakCap,     // cut so the true peak stays at kTruePeakCeilingDbtp
    BoostCap,    // cut at kMaxLoudnessBoostDb
    Silent,      // nothing to bring to the target: as recorded
    Unmeasured,  // no sound, or it could not be decoded or measured: as recorded
};

struct LoudnessGain {
    double gainDb = 0.0;
    GainLimit limit = GainLimit::Unmeasured;
};

LoudnessGain loudnessGainFor(const LoudnessFacts& facts);
// The same rule towards another target (break music plays under the songs).
LoudnessGain loudnessGainFor(const LoudnessFacts& facts, double targetLufs);
float gainFactorFromDb(double dB);

// Opens path as the player does (only a local regular file, the sound stream the
// player starts on), decodes the sound to its end, converts it to float in
// the stereo layout the player's device plays, and measures it. Gives up, with
// measured false, after kMeasureTimeoutSeconds. Safe to call from several threads at
// once; it has no thread of its own. A zipped song's members are taken through zip when
// given, shared with the song's other readers.
LoudnessFacts measureLoudness(const char* path, SharedZipSong* zip = nullptr);
// The same, ended early (measured false) by io's abort, for a caller with a thread of its own.
LoudnessFacts measureLoudness(const char* path, IoGuard& io);

// Every sound choice of a file measured in one pass, in the player's order: each sound
// track, or for a single stereo track both channels, the left alone and the right
// alone (each heard on both speakers), from one decoding and one K-weighting of each
// channel. start is the choice the song starts on.
struct LoudnessChoices {
    std::vector<LoudnessFacts> choices;
    int start = 0;
    LoudnessFacts started() const {
        return start < static_cast<int>(choices.size()) ? choices[static_cast<size_t>(start)]
                                                        : LoudnessFacts{};
    }
};
LoudnessChoices measureLoudnessOfChoices(const char* path, SharedZipSong* zip = nullptr);

struct LoudnessJob;

// One song's measurement on one of the song's threads, started by the constructor.
// The gain reads 1 until the measurement is done. Never blocks its owner: reading is
// lock-free, and the song's end cancels it and waits at most kLoudnessReleaseWaitMs.
// A zipped song is taken through zip, as the song's open takes it.
class BackgroundLoudness {
public:
    BackgroundLoudness(const char* path, SongThreads& threads, std::shared_ptr<SharedZipSong> zip = nullptr);
    ~BackgroundLoudness();
    BackgroundLoudness(const BackgroundLoudness&) = delete;
    BackgroundLoudness& operator=(const BackgroundLoudness&) = delete;

    bool done() const;
    // The gain to play the sound choice at (the player's numbering), as a factor: 1
    // until done, then loudnessGainFor's for that choice.
    float gain(int choice) const;
    // Once done: what was measured of the choice the song starts on (measured false before).
    LoudnessFacts facts() const;

private:
    std::shared_ptr<LoudnessJob> job_;
};
