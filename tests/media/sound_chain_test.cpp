// The sound chain on generated tones played through the engine: the test pulls the
// song's sound as the device would, one device buffer at a time, and measures what
// comes out: its pitch, its level, its samples.
#include "media/sound_chain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/loudness.h"
#include "media/media_player.h"
#include "support/clip_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

// Mono view of interleaved stereo: the left channel.
std::vector<float> leftChannel(const std::vector<float>& stereo, size_t from, size_t frames) {
    std::vector<float> out;
    for (size_t i = from; i < from + frames && 2 * i < stereo.size(); ++i) out.push_back(stereo[2 * i]);
    return out;
}

// The frequency with the most power between lo and hi Hz, searched in 0.5 Hz steps
// (Goertzel at each).
double dominantFrequency(const std::vector<float>& x, double lo, double hi) {
    double best = 0.0, bestPower = -1.0;
    for (double f = lo; f <= hi; f += 0.5) {
        const double w = 2.0 * M_PI * f / kRate;
        const double k = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x) {
            const double s0 = v + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

double rmsDb(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return 10.0 * std::log10(sum / double(x.size()) + 1e-30);
}

class SoundChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path dir = testMediaDir("sound-chain");
        // 16-bit PCM at the device's rate: the resampler only turns it into float,
        // exactly, so the file's samples are the reference for the untouched sound.
        made_ = makeClip(dir / "tone440.wav",
                         "-f lavfi -i aevalsrc='0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)':s=48000:d=8 -c:a "
                         "pcm_s16le") &&
                makeClip(dir / "tone440-full.wav",
                         "-f lavfi -i aevalsrc='0.999*sin(2*PI*440*t)|0.999*sin(2*PI*440*t)':s=48000:d=4 "
                         "-c:a pcm_s16le");
    }
    void SetUp() override {
        ASSERT_TRUE(made_) << "ffmpeg could not make the tones in " << testMediaDir("sound-chain");
        settings_ = SoundSettings{};
    }
    void TearDown() override { playing_ = nullptr; }

    // The key and the level, for the song playing and the next one opened.
    static void setKey(int semitones) {
        settings_.key = semitones;
        if (playing_) playing_->setSoundKey(semitones);
    }
    static void setVolumeDb(int dB) {
        settings_.volumeDb = dB;
        if (playing_) playing_->setSoundVolumeDb(dB);
    }

    // The song playing stops being pulled when it is released.
    struct Release {
        void operator()(MediaPlayer* v) const {
            if (playing_ == v) playing_ = nullptr;
            delete v;
        }
    };
    using Playing = std::unique_ptr<MediaPlayer, Release>;

    Playing play(const char* file) {
        Playing v(
            MediaPlayer::open((testMediaDir("sound-chain") / file).c_str(), &kDevice, settings_).release());
        if (v) v->play();
        playing_ = v.get();
        // The decoder fills its queue before the first buffer is pulled, as it does
        // while the NEXT card stands.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return v;
    }

    // Pulls seconds of the playing song's sound, one device buffer at a time, giving
    // the decoder a moment between buffers as real time would. Appended to out.
    static void pull(std::vector<float>& out, double seconds) {
        const int frames = kDevice.bufferFrames;
        std::vector<float> buf(size_t(frames) * 2);
        const int buffers = int(std::ceil(seconds * kRate / frames));
        for (int b = 0; b < buffers; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            lastMixStart_ = std::chrono::steady_clock::now();
            std::fill(buf.begin(), buf.end(), 0.0f);  // what the song does not give stays silent
            if (playing_)
                playing_->pullSound(reinterpret_cast<uint8_t*>(buf.data()), int(buf.size() * sizeof(float)));
            out.insert(out.end(), buf.begin(), buf.end());
        }
    }

    // A sample handed out is heard about two device buffers later.
    static double deviceLatencySeconds() { return 2.0 * kDevice.bufferFrames / kDevice.freq; }

    // The tone's samples as the file holds them, as float.
    static std::vector<float> fileSamples(const char* file) {
        const std::vector<char> bytes = readFileBytes(testMediaDir("sound-chain") / file);
        std::vector<float> out;
        // 16-bit little-endian frames after the "data" chunk's name and size.
        const std::string text(bytes.begin(), bytes.end());
        const size_t data = text.find("data");
        if (data == std::string::npos) return out;
        for (size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
            const int16_t v = int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            out.push_back(v / 32768.0f);
        }
        return out;
    }

    // The device the sound is made for: packed float stereo at 48 kHz, 1024-frame buffers.
    static constexpr SoundFormat kDevice{kRate, 2, SampleFormat::F32, 1024};
    static SoundSettings settings_;
    static MediaPlayer* playing_;
    static bool made_;
    // When the last buffer was pulled: the audio clock runs on from there.
    static std::chrono::steady_clock::time_point lastMixStart_;
};

std::chrono::steady_clock::time_point SoundChainTest::lastMixStart_;

SoundSettings SoundChainTest::settings_;
MediaPlayer* SoundChainTest::playing_ = nullptr;
bool SoundChainTest::made_ = false;

TEST_F(SoundChainTest, KeyMovesThePitchByItsSemitones) {
    const struct {
        int key;
        double hz;
    } cases[] = {{0, 440.0}, {2, 493.88}, {-3, 369.99}, {6, 622.25}, {-6, 311.13}};
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        setKey(c.key);
        auto v = play("tone440.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 1.5);
        // Half a second in, well after any fade.
        const double f = dominantFrequency(leftChannel(out, kRate / 2, kRate / 2), 250.0, 700.0);
        EXPECT_NEAR(f, c.hz, c.hz * 0.01);
    }
}

TEST_F(SoundChainTest, KeyChangedWhilePlayingMovesThePitchWithoutLosingTime) {
    auto v = play("tone440.wav");
    ASSERT_NE(v, nullptr);
    std::vector<float> out;
    pull(out, 0.5);
    setKey(2);
    const size_t shiftedFrom = out.size() / 2;
    pull(out, 1.0);
    setKey(-3);  // live, between two keys
    const size_t secondFrom = out.size() / 2;
    pull(out, 1.0);
    setKey(0);
    const size_t backFrom = out.size() / 2;
    pull(out, 1.0);

    const size_t settle = kRate / 10;
    EXPECT_NEAR(dominantFrequency(leftChannel(out, shiftedFrom + settle, kRate / 2), 250, 700), 493.88, 4.9);
    EXPECT_NEAR(dominantFrequency(leftChannel(out, secondFrom + settle, kRate / 2), 250, 700), 369.99, 3.7);

    // Back in the original key the file's own samples come out again, each at its
    // own place: nothing was dropped or repeated on the way (no gap, same tempo).
    const std::vector<float> file = fileSamples("tone440.wav");
    size_t compared = 0, differing = 0;
    for (size_t i = 2 * (backFrom + settle); i < out.size() && i < file.size(); ++i, ++compared) {
        if (out[i] != file[i]) ++differing;
    }
    EXPECT_GT(compared, size_t(kRate));
    EXPECT_EQ(differing, 0u);

    // No gap anywhere: the tone never drops out for a whole millisecond.
    int quietRun = 0, longestQuiet = 0;
    for (size_t i = 0; i + 1 < out.size() && i < 2 * size_t(3.4 * kRate); i += 2) {
        quietRun = std::fabs(out[i]) < 0.01f ? quietRun + 1 : 0;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_LT(longestQuiet, kRate / 1000);
}

TEST_F(SoundChainTest, KeyZeroAtFullLevelLeavesEverySampleAsTheFileHasIt) {
    auto v = play("tone440.wav");
    ASSERT_NE(v, nullptr);
    std::vector<float> out;
    pull(out, 2.0);
    const std::vector<float> file = fileSamples("tone440.wav");
    ASSERT_GE(file.size(), out.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += out[i] != file[i];
    EXPECT_EQ(differing, 0u);
}

TEST_F(SoundChainTest, EachVolumeStepChangesTheLevelByItsSizeDownToSilence) {
    for (int key : {0, 2}) {
        SCOPED_TRACE("key " + std::to_string(key));
        setKey(key);
        setVolumeDb(0);
        auto v = play("tone440.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 0.3);
        double previous = 0.0;
        for (int dB = 0; dB >= kChainSilentDb; dB -= 2) {
            setVolumeDb(dB);
            out.clear();
            pull(out, 0.25);
            // After the ramp (20 ms) and a margin.
            const std::vector<float> steady = leftChannel(out, kRate / 20, kRate / 10);
            const double level = rmsDb(steady);
            if (dB == kChainSilentDb) {
                for (float s : steady) ASSERT_EQ(s, 0.0f) << "silence is silent";
            } else if (dB < 0) {
                EXPECT_NEAR(level - previous, -2.0, 0.5) << "step to " << dB << " dB";
            }
            previous = level;
        }
    }
}

// What the device gets: the file's tone as it is at key 0; shifted, held under the
// ceiling the loudness gain keeps the original under, so the clamp at full scale
// (which the device's samples cannot show) never had to act.
TEST_F(SoundChainTest, NoSampleBeyondFullScaleWithTheKeyShifted) {
    const float ceiling = std::pow(10.0f, float(kTruePeakCeilingDbtp) / 20.0f) * 1.0001f;
    for (int key : {0, 2, -3, 5, 6}) {
        SCOPED_TRACE("key " + std::to_string(key));
        setKey(key);
        auto v = play("tone440-full.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 1.0);
        float peak = 0.0f;
        for (float s : out) peak = std::max(peak, std::fabs(s));
        EXPECT_LE(peak, key == 0 ? 0.999f : ceiling);
        EXPECT_GT(peak, 0.25f) << "the tone came through";
    }
}

TEST_F(SoundChainTest, ClockCountsWhatWasHandedOutNotWhatTheShifterRead) {
    for (int key : {0, 2}) {
        SCOPED_TRACE("key " + std::to_string(key));
        setKey(key);
        auto v = play("tone440.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 1.0);
        const double handedOut = double(out.size() / 2) / kRate;
        const int positionMs = v->positionMs();
        const double sinceMix =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - lastMixStart_).count();
        const double expected = handedOut - deviceLatencySeconds() + sinceMix;
        // The shifter holds some 25 ms ahead of what it hands out; the clock must not
        // count them. 3 ms: the whole milliseconds the position is read in, and the
        // moment the mix reads the time.
        EXPECT_NEAR(positionMs / 1000.0, expected, 0.003);
    }
}

// ---- The chain on its own, fed from memory ------------------------------------------

// Interleaved stereo handed to the chain as a decoder would, ending after its last frame.
struct MemorySource {
    const std::vector<float>* samples = nullptr;
    size_t frame = 0;
};

int pullMemory(void* ctx, float* dst, int frames) {
    auto* src = static_cast<MemorySource*>(ctx);
    const size_t total = src->samples->size() / 2;
    if (src->frame >= total) return -1;
    const size_t n = std::min<size_t>(size_t(frames), total - src->frame);
    std::memcpy(dst, src->samples->data() + 2 * src->frame, n * 2 * sizeof(float));
    src->frame += n;
    return int(n);
}

// One stretch of a render: this many seconds at this key and level.
struct Stretch {
    double seconds;
    int key;
    int volumeDb = 0;
};

// Renders source through chain in device-sized buffers, stretch after stretch; the
// last stretch runs to the end of the sound.
std::vector<float> render(SoundChain& chain, const std::vector<float>& source,
                          const std::vector<Stretch>& stretches) {
    constexpr int kBuffer = 1024;
    MemorySource src{&source};
    std::vector<float> out, buf(2 * kBuffer);
    size_t frames = 0;
    for (size_t k = 0; k < stretches.size(); ++k) {
        const bool last = k + 1 == stretches.size();
        const size_t end = frames + size_t(stretches[k].seconds * kRate);
        while (last || frames < end) {
            const int want = last ? kBuffer : int(std::min<size_t>(kBuffer, end - frames));
            const int got =
                chain.render(buf.data(), want, stretches[k].key, stretches[k].volumeDb, &pullMemory, &src);
            out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
            frames += size_t(got);
            if (got < want) break;
        }
    }
    return out;
}

// A chain at the device's rate with its shifter made, as a song whose key moved has one.
std::unique_ptr<SoundChain> shiftingChain() {
    auto chain = std::make_unique<SoundChain>();
    chain->init(kRate, 2);
    EXPECT_TRUE(chain->makeShifter());
    return chain;
}

float peakOf(const std::vector<float>& x, size_t from = 0) {
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// A dense, loud master: a bass line, chords and a melody in tones, a noise bed and a
// noise burst on every beat, left and right a little apart, scaled so its peak is
// -1 dBFS (as a mastered track's is).
std::vector<float> denseMaster(double seconds) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> x(2 * frames);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const double tones[] = {55.0, 110.0, 164.8, 220.0, 277.2, 329.6, 440.0, 587.3, 880.0, 1318.5, 2637.0};
    std::uniform_real_distribution<double> phase(0.0, 2 * M_PI);
    double phases[2][std::size(tones)];
    for (auto& channel : phases) {
        for (double& p : channel) p = phase(rng);
    }
    const size_t beat = kRate / 2;  // 120 beats a minute
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double burst = std::exp(-double(i % beat) / (0.03 * kRate));  // a drum's decay
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (size_t k = 0; k < std::size(tones); ++k)
                v += std::sin(2 * M_PI * tones[k] * t + phases[c][k]) / (1.0 + k * 0.3);
            v += 0.3 * noise(rng) + 2.0 * burst * noise(rng);
            x[2 * i + c] = float(v);
        }
    }
    // Mastered loud: driven into a soft clipper, so its peaks stand only some 9 dB
    // above its level (the shifter scatters the phases that kept them that low).
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    const float drive = 0.6f / float(std::sqrt(sum / double(x.size())));
    for (float& v : x) v = std::tanh(drive * v);
    const float scale = std::pow(10.0f, -1.0f / 20.0f) / peakOf(x);
    for (float& v : x) v *= scale;
    return x;
}

// A tone at full scale in both channels.
std::vector<float> fullScaleTone(double seconds) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> x(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        x[2 * i] = x[2 * i + 1] = float(std::sin(2 * M_PI * 440.0 * i / kRate));
    return x;
}

// Every shifted key, entered from the start and moved into and out of while playing
// (the crossfade), holds loud sound under full scale before the final clamp: the clamp
// never has to change a sample. Key 0 leaves every sample as it is.
TEST(SoundChainAlone, ShiftedKeysAndTheirCrossfadesNeverReachTheClamp) {
    const struct {
        const char* name;
        std::vector<float> sound;
    } sources[] = {{"dense master at -1 dBFS", denseMaster(4.0)}, {"tone at full scale", fullScaleTone(4.0)}};
    for (const auto& source : sources) {
        for (int key : {0, 2, -3, 5, 6}) {
            SCOPED_TRACE(std::string(source.name) + ", key " + std::to_string(key));
            auto fromStart = shiftingChain();
            const std::vector<float> out = render(*fromStart, source.sound, {{0.0, key}});
            EXPECT_EQ(fromStart->clampedSamples(), 0)
                << "the clamp cut samples of sound entering at this key";
            ASSERT_GE(out.size(), source.sound.size() - 2 * 1024);
            if (key == 0) {
                size_t differing = 0;
                for (size_t i = 0; i < out.size(); ++i) differing += out[i] != source.sound[i];
                EXPECT_EQ(differing, 0u) << "key 0 changed the sound";
                continue;
            }
            EXPECT_GT(peakOf(out), 0.5f) << "the sound came through";

            auto moved = shiftingChain();
            render(*moved, source.sound, {{1.0, 0}, {1.5, key}, {0.0, 0}});
            EXPECT_EQ(moved->clampedSamples(), 0) << "the clamp cut samples while the key moved in or out";
        }
    }
}

// With the host's level down, a song's first sound comes at that level, not at full
// level ramping down over the first 20 ms; a later change still ramps.
TEST(SoundChainAlone, SongStartsAtTheHostsLevelAndLaterChangesRamp) {
    const std::vector<float> tone = fullScaleTone(1.0);
    for (int key : {0, 2}) {
        for (int dB : {-20, kChainSilentDb}) {
            SCOPED_TRACE("key " + std::to_string(key) + ", " + std::to_string(dB) + " dB");
            SoundChain chain;
            chain.init(kRate, 2);
            if (key != 0) {
                ASSERT_TRUE(chain.makeShifter());
            }
            const std::vector<float> out = render(chain, tone, {{0.0, key, dB}});
            ASSERT_GT(out.size(), size_t(kRate));
            const float level = dB == kChainSilentDb ? 0.0f : std::pow(10.0f, dB / 20.0f);
            EXPECT_LE(peakOf(std::vector<float>(out.begin(), out.begin() + kRate / 50)), level * 1.001f)
                << "the first 20 ms were louder than the host's level";
        }
    }
    // Playing at full level, then turned down: the first frame after the change is
    // still near full level and the new level is reached after the ramp.
    SoundChain chain;
    chain.init(kRate, 2);
    const std::vector<float> out = render(chain, tone, {{0.5, 0, 0}, {0.0, 0, -20}});
    const size_t change = size_t(0.5 * kRate);
    const size_t quarter = kRate / 440 / 4;  // the tone's first crest after the change
    EXPECT_GT(std::fabs(out[2 * (change + quarter)]), 0.5f) << "the level jumped instead of ramping";
    EXPECT_LE(peakOf(out, 2 * (change + kRate / 50)), 0.1f * 1.001f)
        << "the ramp did not reach the new level";
}

}  // namespace
