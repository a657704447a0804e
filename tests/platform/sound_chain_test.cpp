// The sound chain on generated tones played through the video engine: the test pulls
// the sound out of the mix as the device would (the device paused, AudioOut::mix
// called by hand) and measures what comes out: its pitch, its level, its samples.
#include "platform/audio_out.h"
#include "platform/platform.h"
#include "platform/video_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_media.h"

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
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open().release();
        // The device stays paused: the test pulls the sound itself.
        if (audio_->device() != 0) SDL_PauseAudioDevice(audio_->device(), 1);
        const fs::path dir = testMediaDir("sound-chain");
        // 16-bit PCM at the device's rate: the resampler only turns it into float,
        // exactly, so the file's samples are the reference for the untouched sound.
        made_ = makeClip(dir / "tone440.wav",
                         "-f lavfi -i aevalsrc='0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)':s=48000:d=8 -c:a pcm_s16le") &&
                makeClip(dir / "tone440-full.wav",
                         "-f lavfi -i aevalsrc='0.999*sin(2*PI*440*t)|0.999*sin(2*PI*440*t)':s=48000:d=4 -c:a pcm_s16le");
    }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        ASSERT_TRUE(made_) << "ffmpeg could not make the tones in " << testMediaDir("sound-chain");
        ASSERT_NE(audio_->device(), 0u);
        ASSERT_EQ(audio_->spec().format, AUDIO_F32SYS);
        ASSERT_EQ(audio_->spec().freq, kRate) << "the dummy driver takes the rate asked for";
        ASSERT_EQ(audio_->spec().channels, 2);
        audio_->setSoundKey(0);
        audio_->setSoundVolumeDb(0);
    }
    void TearDown() override {
        audio_->setSoundKey(0);
        audio_->setSoundVolumeDb(0);
    }

    std::unique_ptr<VideoPlayer> play(const char* file) {
        auto v = VideoPlayer::open((testMediaDir("sound-chain") / file).c_str(), audio_);
        if (v) v->play();
        // The decoder fills its queue before the first buffer is pulled, as it does
        // while the NEXT card stands.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return v;
    }

    // Pulls seconds of sound out of the mix, one device buffer at a time, giving the
    // decoder a moment between buffers as real time would. Appended to out.
    static void pull(std::vector<float>& out, double seconds) {
        const int frames = audio_->spec().samples;
        std::vector<float> buf(size_t(frames) * 2);
        const int buffers = int(std::ceil(seconds * kRate / frames));
        for (int b = 0; b < buffers; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            lastMixStart_ = std::chrono::steady_clock::now();
            audio_->mix(reinterpret_cast<Uint8*>(buf.data()), int(buf.size() * sizeof(float)));
            out.insert(out.end(), buf.begin(), buf.end());
        }
    }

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

    static AudioOut* audio_;
    static bool made_;
    // When the last buffer was pulled: the audio clock runs on from there.
    static std::chrono::steady_clock::time_point lastMixStart_;
};

std::chrono::steady_clock::time_point SoundChainTest::lastMixStart_;

AudioOut* SoundChainTest::audio_ = nullptr;
bool SoundChainTest::made_ = false;

TEST_F(SoundChainTest, KeyMovesThePitchByItsSemitones) {
    const struct {
        int key;
        double hz;
    } cases[] = {{0, 440.0}, {2, 493.88}, {-3, 369.99}, {6, 622.25}, {-6, 311.13}};
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        audio_->setSoundKey(c.key);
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
    audio_->setSoundKey(2);
    const size_t shiftedFrom = out.size() / 2;
    pull(out, 1.0);
    audio_->setSoundKey(-3);  // live, between two keys
    const size_t secondFrom = out.size() / 2;
    pull(out, 1.0);
    audio_->setSoundKey(0);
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
        audio_->setSoundKey(key);
        audio_->setSoundVolumeDb(0);
        auto v = play("tone440.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 0.3);
        double previous = 0.0;
        for (int dB = 0; dB >= kSoundSilentDb; dB -= 2) {
            audio_->setSoundVolumeDb(dB);
            out.clear();
            pull(out, 0.25);
            // After the ramp (20 ms) and a margin.
            const std::vector<float> steady = leftChannel(out, kRate / 20, kRate / 10);
            const double level = rmsDb(steady);
            if (dB == kSoundSilentDb) {
                for (float s : steady) ASSERT_EQ(s, 0.0f) << "silence is silent";
            } else if (dB < 0) {
                EXPECT_NEAR(level - previous, -2.0, 0.5) << "step to " << dB << " dB";
            }
            previous = level;
        }
    }
}

TEST_F(SoundChainTest, NoSampleBeyondFullScaleWithTheKeyShifted) {
    for (int key : {0, 2, -3, 6}) {
        SCOPED_TRACE("key " + std::to_string(key));
        audio_->setSoundKey(key);
        auto v = play("tone440-full.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 1.0);
        float peak = 0.0f;
        for (float s : out) peak = std::max(peak, std::fabs(s));
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(peak, 0.25f) << "the tone came through";
    }
}

TEST_F(SoundChainTest, ClockCountsWhatWasHandedOutNotWhatTheShifterRead) {
    for (int key : {0, 2}) {
        SCOPED_TRACE("key " + std::to_string(key));
        audio_->setSoundKey(key);
        auto v = play("tone440.wav");
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        pull(out, 1.0);
        const double handedOut = double(out.size() / 2) / kRate;
        const int positionMs = v->positionMs();
        const double sinceMix = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastMixStart_).count();
        const double expected = handedOut - audio_->hardwareLatencySeconds() + sinceMix;
        // The shifter holds some 25 ms ahead of what it hands out; the clock must not
        // count them. 3 ms: the whole milliseconds the position is read in, and the
        // moment the mix reads the time.
        EXPECT_NEAR(positionMs / 1000.0, expected, 0.003);
    }
}

}  // namespace
