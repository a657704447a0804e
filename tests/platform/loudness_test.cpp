// Every song at one loudness: the gain rule, the measurement of generated clips (a
// music-like chord at two levels, the same chord with loud clicks, near silence,
// digital silence, files that cannot be measured).
#include "platform/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_media.h"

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
    return "-f lavfi -i testsrc2=s=160x120:r=25:d=12 -f lavfi -i \"aevalsrc=" + audio + ":s=48000:d=12\" -af volume=" +
           std::to_string(volumeDb) + "dB -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -shortest";
}

struct Clip {
    const char* file;
    std::string args;
};

// The chord at -30 and -10 dBFS RMS, the quiet chord with 2 ms clicks near full
// scale each second, a whisper at -60 dBFS RMS, digital silence, a song without sound.
std::vector<Clip> clips() {
    const std::string clicks = std::string(kChord).replace(std::string(kChord).find('|'), 1,
                                                          "+if(lt(mod(t\\,1)\\,0.002)\\,10*sin(2*PI*1000*t)\\,0)|");
    return {
        {"chord-30.mkv", songArgs(kChord, -30.0 - kChordRmsDb)},
        {"chord-10.mkv", songArgs(kChord, -10.0 - kChordRmsDb)},
        {"clicks.mkv", songArgs(clicks, -30.0 - kChordRmsDb)},
        {"whisper.mkv", songArgs(kChord, -60.0 - kChordRmsDb)},
        {"silence.mkv", songArgs("0|0", 0.0)},
        {"picture-only.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
    };
}

fs::path clipPath(const char* file) { return testMediaDir("loudness") / file; }

class LoudnessClips : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        made_ = true;
        for (const Clip& c : clips()) made_ = made_ && makeClip(clipPath(c.file), c.args);
    }
    void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make the clips in " << testMediaDir("loudness"); }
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
    for (const fs::path& path : {clipPath("picture-only.mkv"), noise, testMediaDir("loudness") / "not-there.mkv"}) {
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
        BackgroundLoudness job(path.c_str());
        if (!job.done()) {
            EXPECT_EQ(job.gain(), 1.0f);
        }
        // Not a timing check: a bound so a hang fails instead of blocking the run.
        for (int i = 0; i < 3000 && !job.done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(job.done());
        EXPECT_FLOAT_EQ(job.gain(), expected);
    }
}

}  // namespace
