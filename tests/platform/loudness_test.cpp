// Every song at one loudness: the gain rule, the measurement of generated clips (a
// music-like chord at two levels, the same chord with loud clicks, near silence,
// digital silence, files that cannot be measured), the sound the player then plays
// (pulled out of the mix as the device would and measured again) and the ramp of a
// late gain in the sound chain.
#include "media/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/sound_chain.h"
#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

// A chord with a beat and a moving melody, different in each channel; at volume 0 dB
// each channel is about -8.8 dBFS RMS with peaks near -1 dBFS.
const char* const kChord =
    "0.5*sin(2*PI*220*t)*(0.75+0.25*sin(2*PI*2*t))+0.3*sin(2*PI*330*t)+0.15*sin(2*PI*554*t)|"
    "0.5*sin(2*PI*225*t)*(0.75+0.25*sin(2*PI*2*t))+0.3*sin(2*PI*277*t)+0.15*sin(2*PI*440*t)";
// RMS of kChord's channels in dBFS, for the volume that puts it at a level.
constexpr double kChordRmsDb = -8.84;

// A 12 s song: a small picture and 16-bit PCM sound at rmsDb, made from the audio expression.
std::string songArgs(const std::string& audio, double volumeDb) {
    return "-f lavfi -i testsrc2=s=160x120:r=25:d=12 -f lavfi -i \"aevalsrc=" + audio +
           ":s=48000:d=12\" -af volume=" + std::to_string(volumeDb) +
           "dB -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -shortest";
}

struct Clip {
    const char* file;
    std::string args;
};

// The chord at -30 and -10 dBFS RMS, the quiet chord with 2 ms clicks near full
// scale each second, a whisper at -60 dBFS RMS, digital silence, a song without sound.
std::vector<Clip> clips() {
    const std::string clicks = std::string(kChord).replace(
        std::string(kChord).find('|'), 1, "+if(lt(mod(t\\,1)\\,0.002)\\,10*sin(2*PI*1000*t)\\,0)|");
    return {
        {"chord-30.mkv", songArgs(kChord, -30.0 - kChordRmsDb)},
        {"chord-10.mkv", songArgs(kChord, -10.0 - kChordRmsDb)},
        {"clicks.mkv", songArgs(clicks, -30.0 - kChordRmsDb)},
        {"whisper.mkv", songArgs(kChord, -60.0 - kChordRmsDb)},
        {"silence.mkv", songArgs("0|0", 0.0)},
        {"picture-only.mkv",
         "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
        // 16-bit PCM at the device's rate: the resampler only turns it into float,
        // exactly, so its samples are the reference for untouched sound.
        {"chord-30.wav", "-f lavfi -i \"aevalsrc=" + std::string(kChord) + ":s=48000:d=6\" -af volume=" +
                             std::to_string(-30.0 - kChordRmsDb) + "dB -c:a pcm_s16le"},
    };
}

fs::path clipPath(const char* file) {
    return testMediaDir("loudness") / file;
}

class LoudnessClips : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        made_ = true;
        for (const Clip& c : clips()) made_ = made_ && makeClip(clipPath(c.file), c.args);
    }
    void SetUp() override {
        ASSERT_TRUE(made_) << "ffmpeg could not make the clips in " << testMediaDir("loudness");
    }
    static bool made_;
};
bool LoudnessClips::made_ = false;

TEST(LoudnessGainRule, TargetThenPeakCapThenBoostCap) {
    auto measured = [](double lufs, double peak) {
        LoudnessFacts f;
        f.measured = true;
        f.integratedLufs = lufs;
        f.truePeakDbtp = peak;
        return f;
    };
    LoudnessFacts silent;
    silent.measured = silent.silent = true;
    const struct {
        const char* name;
        LoudnessFacts facts;
        double gainDb;
        GainLimit limit;
    } cases[] = {
        {"loud song comes down", measured(-8.0, 0.5), -8.0, GainLimit::None},
        {"quiet song goes up", measured(-24.0, -12.0), 8.0, GainLimit::None},
        {"at the target", measured(-16.0, -3.0), 0.0, GainLimit::None},
        {"peaks stop the boost", measured(-24.0, -4.0), 3.0, GainLimit::PeakCap},
        {"peaks over the ceiling bring it below unity", measured(-16.0, 0.5), -1.5, GainLimit::PeakCap},
        {"boost stops at +12", measured(-40.0, -30.0), 12.0, GainLimit::BoostCap},
        {"the lower cap wins: peak", measured(-40.0, -8.0), 7.0, GainLimit::PeakCap},
        {"digital silence plays as recorded", silent, 0.0, GainLimit::Silent},
        {"unmeasured plays as recorded", LoudnessFacts{}, 0.0, GainLimit::Unmeasured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessGain g = loudnessGainFor(c.facts);
        EXPECT_NEAR(g.gainDb, c.gainDb, 1e-9);
        EXPECT_EQ(g.limit, c.limit);
    }
    EXPECT_FLOAT_EQ(gainFactorFromDb(0.0), 1.0f);
    EXPECT_NEAR(gainFactorFromDb(-6.0206), 0.5f, 1e-4);
}

TEST_F(LoudnessClips, MeasuresEachClipAndGivesItsGain) {
    const LoudnessFacts quiet = measureLoudness(clipPath("chord-30.mkv").c_str());
    const LoudnessFacts loud = measureLoudness(clipPath("chord-10.mkv").c_str());
    ASSERT_TRUE(quiet.measured && loud.measured);
    EXPECT_NEAR(quiet.seconds, 12.0, 0.1);
    // Two channels at -30 dBFS RMS of mid frequencies: about -27 LUFS.
    EXPECT_NEAR(quiet.integratedLufs, -27.0, 1.5);
    EXPECT_NEAR(loud.integratedLufs - quiet.integratedLufs, 20.0, 0.2) << "the same signal 20 dB louder";
    EXPECT_NEAR(quiet.integratedLufs + loudnessGainFor(quiet).gainDb, kLoudnessTargetLufs, 1e-6);
    EXPECT_NEAR(loud.integratedLufs + loudnessGainFor(loud).gainDb, kLoudnessTargetLufs, 1e-6);
    EXPECT_EQ(loudnessGainFor(loud).limit, GainLimit::None);

    // The clicks reach near full scale but hardly move the loudness: the peak cap
    // holds the gain back.
    const LoudnessFacts clicks = measureLoudness(clipPath("clicks.mkv").c_str());
    ASSERT_TRUE(clicks.measured);
    EXPECT_GT(clicks.truePeakDbtp, -3.0);
    const LoudnessGain clickGain = loudnessGainFor(clicks);
    EXPECT_EQ(clickGain.limit, GainLimit::PeakCap);
    EXPECT_NEAR(clickGain.gainDb, kTruePeakCeilingDbtp - clicks.truePeakDbtp, 1e-9);

    const LoudnessFacts whisper = measureLoudness(clipPath("whisper.mkv").c_str());
    ASSERT_TRUE(whisper.measured);
    EXPECT_FALSE(whisper.silent);
    EXPECT_EQ(loudnessGainFor(whisper).limit, GainLimit::BoostCap);
    EXPECT_EQ(loudnessGainFor(whisper).gainDb, kMaxLoudnessBoostDb);

    const LoudnessFacts silence = measureLoudness(clipPath("silence.mkv").c_str());
    ASSERT_TRUE(silence.measured);
    EXPECT_TRUE(silence.silent);
    EXPECT_EQ(loudnessGainFor(silence).gainDb, 0.0);
}

TEST_F(LoudnessClips, WhatCannotBeMeasuredPlaysAtUnity) {
    const fs::path noise = testMediaDir("loudness") / "noise.mp4";
    {
        std::ofstream out(noise, std::ios::binary);
        const std::vector<char> bytes = randomBytes(20000, 13);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    for (const fs::path& path :
         {clipPath("picture-only.mkv"), noise, testMediaDir("loudness") / "not-there.mkv"}) {
        SCOPED_TRACE(path.string());
        const LoudnessFacts facts = measureLoudness(path.c_str());
        EXPECT_FALSE(facts.measured);
        EXPECT_EQ(loudnessGainFor(facts).gainDb, 0.0);
        EXPECT_EQ(loudnessGainFor(facts).limit, GainLimit::Unmeasured);
    }
}

// The background measurement gives the gain the checker prints: 1 until it is done.
TEST_F(LoudnessClips, BackgroundMeasurementGivesTheSameGain) {
    for (const char* file : {"chord-30.mkv", "clicks.mkv", "picture-only.mkv"}) {
        SCOPED_TRACE(file);
        const std::string path = clipPath(file).string();
        const float expected = gainFactorFromDb(loudnessGainFor(measureLoudness(path.c_str())).gainDb);
        SongThreads threads;  // ends the measurement when the case ends
        BackgroundLoudness job(path.c_str(), threads);
        if (!job.done()) {
            EXPECT_EQ(job.gain(0), 1.0f);
        }
        // Not a timing check: a bound (2 min, for a loaded machine: the measuring thread
        // runs below the frame loop's priority) so a hang fails instead of blocking the run.
        for (int i = 0; i < 12000 && !job.done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(job.done());
        EXPECT_FLOAT_EQ(job.gain(0), expected);
    }
}

// ---- The three choices of one stereo track from one pass ---------------------------------

// Each channel's expression, as ffmpeg evaluates it and as the reference meter is fed:
// the left loud for 2 s and then 40 dB down (so the relative gate has work to do), the
// right steady and quieter.
double leftAt(double t) {
    return (t < 2.0 ? 0.5 : 0.005) * std::sin(2 * M_PI * 440 * t);
}
double rightAt(double t) {
    return 0.03 * std::sin(2 * M_PI * 660 * t);
}
constexpr double kGatedSeconds = 6.0;

struct Reference {
    double lufs = 0.0;
    double peakDbtp = 0.0;
};

// A plain two-channel libebur128 meter fed the expressions as the device would hear a choice.
Reference referenceOf(int choice) {
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> buf;
    const int frames = static_cast<int>(kGatedSeconds * kRate);
    for (int i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / kRate;
        const float l = static_cast<float>(leftAt(t)), r = static_cast<float>(rightAt(t));
        buf.push_back(choice == kRightChannelChoice ? r : l);
        buf.push_back(choice == kLeftChannelChoice ? l : r);
    }
    ebur128_add_frames_float(st, buf.data(), static_cast<size_t>(frames));
    Reference ref;
    ebur128_loudness_global(st, &ref.lufs);
    double peak = 0.0, p = 0.0;
    for (unsigned c = 0; c < 2; c++) {
        if (ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    ref.peakDbtp = 20.0 * std::log10(peak);
    ebur128_destroy(&st);
    return ref;
}

// Both, left alone and right alone come from one meter per channel; each matches what
// a meter of its own gives (the histogram the channel meters keep rounds to 0.1 LU).
TEST_F(LoudnessClips, StereoChoicesFromOnePassMatchAMeterOfTheirOwn) {
    const fs::path wav = clipPath("gated-channels.wav");
    ASSERT_TRUE(makeClip(wav,
                         "-f lavfi -i \"aevalsrc=(if(lt(t\\,2)\\,0.5\\,0.005))*sin(2*PI*440*t)|"
                         "0.03*sin(2*PI*660*t):s=48000:d=6\" -c:a pcm_f32le"));
    const LoudnessChoices measured = measureLoudnessOfChoices(wav.c_str());
    ASSERT_EQ(measured.choices.size(), 3u);
    for (int choice : {kBothChannelsChoice, kLeftChannelChoice, kRightChannelChoice}) {
        SCOPED_TRACE(choice);
        const LoudnessFacts& f = measured.choices[static_cast<size_t>(choice)];
        const Reference ref = referenceOf(choice);
        ASSERT_TRUE(f.measured);
        EXPECT_FALSE(f.silent);
        EXPECT_NEAR(f.seconds, kGatedSeconds, 0.01);
        EXPECT_NEAR(f.integratedLufs, ref.lufs, 0.1);
        EXPECT_NEAR(f.truePeakDbtp, ref.peakDbtp, 0.05);
    }
}

// Digital silence in stereo is silent in all three choices.
TEST_F(LoudnessClips, StereoSilenceIsSilentInEveryChoice) {
    const LoudnessChoices measured = measureLoudnessOfChoices(clipPath("silence.mkv").c_str());
    ASSERT_EQ(measured.choices.size(), 3u);
    for (const LoudnessFacts& f : measured.choices) {
        EXPECT_TRUE(f.measured);
        EXPECT_TRUE(f.silent);
    }
}

// ---- What the player plays ---------------------------------------------------------------

struct Output {
    double lufs = 0.0;
    double truePeakDbtp = 0.0;
    float largest = 0.0f;  // the largest sample, as it is
    std::vector<float> samples;
};

class LoudnessPlayback : public LoudnessClips {
protected:
    static void SetUpTestSuite() {
        LoudnessClips::SetUpTestSuite();
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open().release();
        // The device stays paused: the test pulls the sound itself.
        if (audio_->device() != 0) SDL_PauseAudioDevice(audio_->device(), 1);
    }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        LoudnessClips::SetUp();
        ASSERT_NE(audio_->device(), 0u);
        ASSERT_EQ(audio_->spec().format, AUDIO_F32SYS);
        ASSERT_EQ(audio_->spec().freq, kRate);
        ASSERT_EQ(audio_->spec().channels, 2);
        matched_ = true;
    }
    void TearDown() override { matched_ = false; }

    // Opens the clip, waits for its measurement as the NEXT card's 10 s would, plays
    // it and pulls seconds of sound out of the mix, measured with libebur128.
    static Output play(const char* file, double seconds) {
        Output o;
        SoundSettings settings;
        settings.loudnessMatched = matched_;
        auto v = VideoPlayer::open(clipPath(file).c_str(), audio_, settings);
        EXPECT_NE(v, nullptr);
        if (!v) return o;
        // A bound so a hang fails instead of blocking the run, not a timing check.
        for (int i = 0; i < 12000 && matched_ && !v->loudnessMeasured(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(v->loudnessMeasured(), matched_);
        v->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the decoder fills its queue
        const int frames = audio_->spec().samples;
        std::vector<float> buf(size_t(frames) * 2);
        const int buffers = int(std::ceil(seconds * kRate / frames));
        for (int b = 0; b < buffers; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            audio_->mix(reinterpret_cast<Uint8*>(buf.data()), int(buf.size() * sizeof(float)));
            o.samples.insert(o.samples.end(), buf.begin(), buf.end());
        }
        ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(st, o.samples.data(), o.samples.size() / 2);
        ebur128_loudness_global(st, &o.lufs);
        double peak = 0.0;
        for (unsigned c = 0; c < 2; ++c) {
            double p = 0.0;
            ebur128_true_peak(st, c, &p);
            peak = std::max(peak, p);
        }
        ebur128_destroy(&st);
        o.truePeakDbtp = 20.0 * std::log10(peak + 1e-30);
        for (float x : o.samples) o.largest = std::max(o.largest, std::fabs(x));
        return o;
    }

    static AudioOut* audio_;
    static bool matched_;  // songs opened play at their measured loudness
};
AudioOut* LoudnessPlayback::audio_ = nullptr;
bool LoudnessPlayback::matched_ = false;

TEST_F(LoudnessPlayback, SameChordAtMinus30AndMinus10dBFSComesOutAtTheTarget) {
    const Output quiet = play("chord-30.mkv", 8.0);
    const Output loud = play("chord-10.mkv", 8.0);
    EXPECT_NEAR(quiet.lufs, kLoudnessTargetLufs, 1.0);
    EXPECT_NEAR(loud.lufs, kLoudnessTargetLufs, 1.0);
    EXPECT_NEAR(quiet.lufs, loud.lufs, 1.0);
}

TEST_F(LoudnessPlayback, LoudPeaksHoldTheGainAtThePeakCap) {
    const Output out = play("clicks.mkv", 8.0);
    const LoudnessFacts in = measureLoudness(clipPath("clicks.mkv").c_str());
    const LoudnessGain gain = loudnessGainFor(in);
    ASSERT_EQ(gain.limit, GainLimit::PeakCap);
    EXPECT_NEAR(out.lufs, in.integratedLufs + gain.gainDb, 0.5) << "played at the capped gain";
    EXPECT_LT(out.lufs, kLoudnessTargetLufs - 1.0) << "and so a little quiet";
    EXPECT_LE(out.truePeakDbtp, kTruePeakCeilingDbtp + 0.2);
}

TEST_F(LoudnessPlayback, SilenceStaysSilentAndAWhisperGetsAtMostTwelveDecibels) {
    const Output silence = play("silence.mkv", 3.0);
    EXPECT_LE(loudnessGainFor(measureLoudness(clipPath("silence.mkv").c_str())).gainDb, kMaxLoudnessBoostDb);
    EXPECT_EQ(silence.largest, 0.0f) << "no noise out of silence";

    const Output whisper = play("whisper.mkv", 8.0);
    const LoudnessFacts in = measureLoudness(clipPath("whisper.mkv").c_str());
    EXPECT_NEAR(whisper.lufs - in.integratedLufs, kMaxLoudnessBoostDb, 0.5);
}

TEST_F(LoudnessPlayback, NormalizeLoudnessOffLeavesEverySampleAsTheFileHasIt) {
    matched_ = false;
    const Output out = play("chord-30.wav", 2.0);
    const std::vector<char> bytes = readFileBytes(clipPath("chord-30.wav"));
    const std::string text(bytes.begin(), bytes.end());
    const size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<float> file;
    for (size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
        file.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 32768.0f);
    }
    ASSERT_GE(file.size(), out.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.samples.size(); ++i) differing += out.samples[i] != file[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(out.largest, 0.0f);
}

// ---- The ramp of a late gain in the sound chain ---------------------------------------

// A steady 0.25 in both channels: what comes out divided by it is the gain, sample by sample.
int steadySource(void*, float* dst, int frames) {
    std::fill_n(dst, frames * 2, 0.25f);
    return frames;
}

std::vector<float> renderLeft(SoundChain& chain, double seconds) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    int done = 0;
    while (done < frames) {
        const int n = std::min(512, frames - done);  // device-sized calls
        const int got =
            chain.render(out.data() + static_cast<size_t>(done) * 2, n, 0, 0, &steadySource, nullptr);
        if (got <= 0) break;
        done += got;
    }
    std::vector<float> gains;
    for (int i = 0; i < done; ++i) gains.push_back(out[static_cast<size_t>(i) * 2] / 0.25f);
    return gains;
}

TEST(LoudnessRamp, GainKnownBeforeTheSongAppliesFromTheFirstSample) {
    SoundChain chain;
    chain.init(kRate, 2);
    chain.setLoudnessGain(0.5f);
    const std::vector<float> gains = renderLeft(chain, 0.1);
    ASSERT_FALSE(gains.empty());
    for (float g : gains) ASSERT_FLOAT_EQ(g, 0.5f);
}

TEST(LoudnessRamp, LateGainIsReachedOverASecondWithoutAStep) {
    for (float target : {4.0f, 0.25f}) {
        SCOPED_TRACE(target);
        SoundChain chain;
        chain.init(kRate, 2);
        std::vector<float> gains = renderLeft(chain, 0.5);  // the song has started at unity
        for (float g : gains) ASSERT_FLOAT_EQ(g, 1.0f);
        chain.setLoudnessGain(target);
        const std::vector<float> after = renderLeft(chain, 1.5);
        gains.insert(gains.end(), after.begin(), after.end());
        ASSERT_EQ(gains.size(), size_t(2.0 * kRate));

        const double fullStep = std::fabs(target - 1.0) / (kLoudnessRampSeconds * kRate);
        double largestStep = 0.0;
        for (size_t i = 1; i < gains.size(); ++i) {
            largestStep = std::max(largestStep, double(std::fabs(gains[i] - gains[i - 1])));
        }
        EXPECT_LE(largestStep, fullStep * 1.01) << "a step larger than the ramp's";
        const size_t rampEnd = size_t((0.5 + kLoudnessRampSeconds) * kRate);
        EXPECT_NE(gains[size_t(0.5 * kRate) + size_t(0.5 * kRate)], target) << "still on its way halfway";
        for (size_t i = rampEnd + 1; i < gains.size(); ++i)
            ASSERT_FLOAT_EQ(gains[i], target) << "frame " << i;
    }
}

}  // namespace
