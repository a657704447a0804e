// The host's controls at the sound pull: a hold stands the song still and lets it go
// on from the same sample without a click, a move lands on its target, the tempo keeps
// the key while the clock follows the song's own time, a stop fades out, and the
// sound's delay holds the sound behind the picture (or the picture behind the sound).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/media_player.h"
#include "support/clip_files.h"
#include "support/sound_pull.h"

namespace fs = std::filesystem;

namespace {

using namespace sound_pull;

constexpr double kSourceLevel = 0.125;  // the tone's amplitude
constexpr double kToneHz = 440.0;
// The steepest a tone at that level can be between two samples; a cut steps by up to
// the level itself.
const double kSteepest = 2.0 * M_PI * kToneHz / kRate * kSourceLevel;
constexpr double kBufferSeconds = double(kDevice.bufferFrames) / kRate;
// A sample handed out is heard about two device buffers later: the clock lags the
// sound pulled by that much.
constexpr double kLatencyMs = 2000.0 * kBufferSeconds;

fs::path clipPath() {
    return testMediaDir("host-controls") / "stereo_tone.mkv";
}

// Only what the song gave, buffer after buffer: the sound as heard with the silence of
// a hold taken out.
Pulled given(const Pulled& p) {
    Pulled out;
    for (size_t b = 0; b < p.given.size(); ++b) {
        const size_t from = b * kDevice.bufferFrames * 2;
        out.samples.insert(out.samples.end(), p.samples.begin() + long(from),
                           p.samples.begin() + long(from + size_t(p.given[b]) * 2));
    }
    return out;
}

// Seconds of sound the song gave in the buffers from fromSeconds of pulling on: a
// busy machine leaves some buffers empty (the decoder late after a move), and the
// clock moves only with what was given.
double givenSeconds(const Pulled& p, double fromSeconds) {
    int frames = 0;
    for (size_t b = size_t(fromSeconds / kBufferSeconds + 0.5); b < p.given.size(); ++b) frames += p.given[b];
    return double(frames) / kRate;
}

double phaseApart(double a, double b) {
    return std::fabs(std::remainder(a - b, 2.0 * M_PI));
}

class HostControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // 20 s of picture and a 440 Hz tone on both channels, losslessly at the device's
        // rate, so a sample's phase is exact.
        made_ = makeClip(clipPath(),
                         "-f lavfi -i testsrc=s=96x64:r=25:d=20 "
                         "-f lavfi -i 'aevalsrc=0.125*sin(2*PI*440*t)|0.125*sin(2*PI*440*t):s=48000:d=20' "
                         "-map 0:v -map 1:a -c:v mpeg4 -c:a flac");
    }
    void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make " << clipPath(); }

    static std::unique_ptr<MediaPlayer> start(const SoundSettings& settings = {}) {
        auto v = MediaPlayer::open(clipPath().c_str(), &kDevice, settings);
        if (!v) return v;
        v->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the queues fill, as under the card
        return v;
    }
    // Runs the owner's frames until a picture other than `after` is taken (at most 2 s).
    static bool newPicture(MediaPlayer& v, uint64_t after) {
        for (int i = 0; i < 400 && v.pictureNumber() == after; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            v.advance();
        }
        return v.pictureNumber() != after;
    }
    static bool made_;
};
bool HostControls::made_ = false;

TEST_F(HostControls, AHoldStandsStillAndGoesOnFromTheSameSampleWithoutAClick) {
    auto v = start();
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 1.0, p);
    const double heldAt = p.seconds();
    v->hold(true);
    EXPECT_TRUE(v->held());
    pull(*v, 0.6, p);
    EXPECT_EQ(p.status.back(), 1) << "a held song is still playing";
    const size_t heldBuffer = size_t(heldAt / kBufferSeconds);
    int fadeFrames = 0;
    for (size_t b = heldBuffer; b < p.given.size(); ++b) fadeFrames += p.given[b];
    EXPECT_NEAR(fadeFrames, kHoldFadeSeconds * kRate, 2) << "the sound fades out over 30 ms, then stops";
    EXPECT_EQ(p.given.back(), 0);
    const int stoodAt = p.positionMs.back();
    EXPECT_EQ(p.positionMs[p.positionMs.size() - 10], stoodAt) << "the clock stands while held";
    EXPECT_NEAR(stoodAt, heldAt * 1000 + 30, 60);

    v->hold(false);
    EXPECT_FALSE(v->held());
    const double resumedAt = p.seconds();
    pull(*v, 1.0, p);
    EXPECT_EQ(p.status.back(), 1);
    EXPECT_NEAR(p.positionMs.back(), stoodAt + 1000 * givenSeconds(p, resumedAt), 2 * kBufferSeconds * 1000)
        << "on from where it stood";
    EXPECT_LT(largestStep(p, heldAt - 0.2, p.seconds()), kSteepest * 1.5)
        << "a click at the hold or the resume";

    // The sound heard goes on from the very sample where the fade out ended: the tone's
    // phase after the hold is the one it had before.
    const Pulled heard = given(p);
    const double holdInHeard = heldAt + kHoldFadeSeconds;
    double before = 0, after = 0;
    EXPECT_GT(toneLevel(heard, 0.3, heldAt - 0.01, kToneHz, &before), kSourceLevel * 0.9);
    EXPECT_GT(toneLevel(heard, holdInHeard + 0.1, holdInHeard + 0.8, kToneHz, &after), kSourceLevel * 0.9);
    EXPECT_LT(phaseApart(before, after), 2.0 * M_PI * kToneHz / kRate * 0.5) << "a sample lost or repeated";
}

TEST_F(HostControls, AMoveWhileHeldShowsThePictureAtTheTargetAndStaysHeld) {
    auto v = start();
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 0.5, p);
    v->hold(true);
    pull(*v, 0.2, p);
    const uint64_t shown = v->pictureNumber();
    v->moveTo(8000);
    ASSERT_TRUE(newPicture(*v, shown)) << "no picture at the new place";
    v->pictureShown();
    EXPECT_LT(std::fabs(v->lastAvOffsetSeconds()), 0.04 + 1e-6) << "the picture within a frame of 8 s";
    EXPECT_TRUE(v->held());
    EXPECT_EQ(v->status(), 1);
    EXPECT_EQ(v->positionMs(), 8000);

    v->hold(false);
    const double resumedAt = p.seconds();
    pull(*v, 1.0, p);
    EXPECT_NEAR(p.positionMs.back(), 8000 + 1000 * givenSeconds(p, resumedAt) - kLatencyMs,
                2 * kBufferSeconds * 1000)
        << "on from the new place";
    EXPECT_GT(toneLevel(p, p.seconds() - 0.8, p.seconds(), kToneHz), kSourceLevel * 0.9);

    // Back before the start: the song stands at 0.
    v->hold(true);
    pull(*v, 0.2, p);
    v->moveTo(-3000);
    EXPECT_EQ(v->positionMs(), 0);
    EXPECT_EQ(v->status(), 1);
}

TEST_F(HostControls, AMoveWhilePlayingFadesOverToTheTarget) {
    auto v = start();
    ASSERT_NE(v, nullptr);
    Pulled p;
    bool moved = false;
    pull(*v, 2.0, p, [&](double at) {
        if (at >= 1.0 && !moved) {
            v->moveTo(12000);
            moved = true;
        }
    });
    EXPECT_EQ(p.status.back(), 1);
    // The old place fades out (30 ms of what is given after the press), buffers stay
    // silent while the file moves, and the new place plays from the target on.
    const double newPlace = givenSeconds(p, 1.0) - kHoldFadeSeconds;
    EXPECT_NEAR(p.positionMs.back(), 12000 + 1000 * newPlace - kLatencyMs, 2 * kBufferSeconds * 1000);
    EXPECT_LT(largestStep(p, 0.5, 2.0), kSteepest * 1.5) << "a click at the move";
    EXPECT_GT(toneLevel(p, 1.3, 2.0, kToneHz), kSourceLevel * 0.9);
}

class Tempo : public HostControls, public ::testing::WithParamInterface<int> {};

TEST_P(Tempo, KeepsTheKeyAndTheClockFollowsTheSongsOwnTime) {
    auto v = start();
    ASSERT_NE(v, nullptr);
    const double speed = GetParam() / 100.0;
    v->setSoundTempo(GetParam());
    Pulled p;
    pull(*v, 1.0, p);  // the shifter is made and the crossfade into it is done
    const int fromMs = p.positionMs.back();
    const double from = p.seconds();
    pull(*v, 3.0, p);
    EXPECT_EQ(p.status.back(), 1);
    EXPECT_NEAR((p.positionMs.back() - fromMs) / 1000.0 / givenSeconds(p, from), speed, 0.02)
        << "song seconds per second of sound";
    EXPECT_GT(toneLevel(p, from, p.seconds(), kToneHz), kSourceLevel * 0.7) << "the key moved";
    EXPECT_LT(toneLevel(p, from, p.seconds(), kToneHz * speed), kSourceLevel * 0.1);
}

// A 1 kHz beep of 50 ms at every whole second: where each beep starts in the sound
// pulled, the clock must read a whole second (the clock counts the sound heard, the
// device's latency after the pull, at the song's own pace).
TEST_P(Tempo, TheClockReadsTheSongsTimeOfTheSoundHeard) {
    const fs::path file = testMediaDir("host-controls") / "beeps.mkv";
    ASSERT_TRUE(makeClip(file,
                         "-f lavfi -i testsrc=s=96x64:r=25:d=12 "
                         "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05):s=48000:d=12' "
                         "-map 0:v -map 1:a -ac 2 -c:v mpeg4 -c:a flac"));
    auto v = MediaPlayer::open(file.c_str(), &kDevice, SoundSettings{});
    ASSERT_NE(v, nullptr);
    const double speed = GetParam() / 100.0;
    v->setSoundTempo(GetParam());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    v->play();
    Pulled p;
    pull(*v, 8.0, p);
    std::vector<double> apartMs;
    size_t quiet = 0;
    for (size_t i = 0; i < p.frames(); ++i) {
        if (std::fabs(p.samples[i * 2]) < 0.1) {
            ++quiet;
            continue;
        }
        if (quiet > size_t(kRate / 2) && i > size_t(kRate)) {  // a beep starts (the shifter's start left out)
            const size_t b = i / kDevice.bufferFrames;
            const double afterOnset = double((b + 1) * kDevice.bufferFrames - i) / kRate;
            const double songAt = p.positionMs[b] / 1000.0 + (kLatencyMs / 1000.0 - afterOnset) * speed;
            apartMs.push_back(1000.0 * (songAt - std::round(songAt)));
        }
        quiet = 0;
    }
    ASSERT_GE(apartMs.size(), 5u) << "the beeps were not found";
    for (double ms : apartMs) EXPECT_LT(std::fabs(ms), 20.0) << "the clock and the sound heard apart (ms)";
}

INSTANTIATE_TEST_SUITE_P(Percent, Tempo, ::testing::Values(80, 120));

TEST_F(HostControls, AFileWithoutSoundRunsItsClockAtTheTempo) {
    const fs::path file = testMediaDir("host-controls") / "picture_only.mkv";
    ASSERT_TRUE(makeClip(file, "-f lavfi -i testsrc=s=96x64:r=25:d=10 -c:v mpeg4"));
    // The tempo set while it plays, and set before it opens.
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "set before the open" : "set while it plays");
        SoundSettings s;
        if (before) s.tempoPercent = 120;
        auto v = MediaPlayer::open(file.c_str(), &kDevice, s);
        ASSERT_NE(v, nullptr);
        if (!before) v->setSoundTempo(120);
        v->play();
        v->advance();
        const int from = v->positionMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        v->advance();
        EXPECT_NEAR(v->positionMs() - from, 600, 40);
    }
}

TEST_F(HostControls, AStopFadesTheSoundOutWhileTheSongHasEnded) {
    auto v = start();
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 1.0, p);
    v->fadeOut(500);
    EXPECT_EQ(v->status(), 0) << "the song ends at once";
    v->seekMs(5000);  // as the frame loop moves an ended song
    EXPECT_EQ(v->positionMs(), 5000);
    Pulled fade;
    std::vector<float> buf(size_t(kDevice.bufferFrames) * 2);
    while (fade.seconds() < 0.8) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        const int got = v->pullSound(reinterpret_cast<uint8_t*>(buf.data()), int(buf.size() * sizeof(float)));
        fade.given.push_back(got / int(2 * sizeof(float)));
        fade.samples.insert(fade.samples.end(), buf.begin(), buf.end());
        v->advance();
    }
    EXPECT_GT(toneLevel(fade, 0.0, 0.1, kToneHz), kSourceLevel * 0.9)
        << "the old place plays on, loud at first";
    EXPECT_LT(toneLevel(fade, 0.4, 0.49, kToneHz), kSourceLevel * 0.4) << "and fades";
    EXPECT_LT(toneLevel(fade, 0.51, 0.8, kToneHz), kSourceLevel * 0.001) << "to silence after 0.5 s";
    EXPECT_LT(largestStep(fade, 0.0, 0.8), kSteepest * 1.5);
}

// The delay at the start of a song: held back, the sound starts behind silence while
// the clock runs from 0; ahead, the clock starts below 0 and the sound at once.
TEST_F(HostControls, TheSoundsDelayMovesTheSoundAgainstTheClock) {
    // A second of sound pulled from the start of a song played with the delay.
    const auto pulledWithDelay = [](int delayMs, Pulled& p) {
        SoundSettings s;
        s.delayMs = delayMs;
        auto v = MediaPlayer::open(clipPath().c_str(), &kDevice, s);
        if (!v) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the queues fill
        v->play();
        pull(*v, 1.0, p);
        return true;
    };
    Pulled late, early;
    ASSERT_TRUE(pulledWithDelay(300, late));
    EXPECT_LT(toneLevel(late, 0.0, 0.2, kToneHz), kSourceLevel * 0.05) << "silence first";
    EXPECT_GT(toneLevel(late, 0.4, 1.0, kToneHz), kSourceLevel * 0.9);
    // The clock reads the picture's time, 300 ms ahead of the sound heard (which lags
    // what was pulled by the device's latency).
    EXPECT_NEAR(late.positionMs.back(), 1000, kLatencyMs + 5);

    ASSERT_TRUE(pulledWithDelay(-300, early));
    EXPECT_GT(toneLevel(early, 0.0, 0.2, kToneHz), kSourceLevel * 0.9) << "the sound at once";
    EXPECT_EQ(early.positionMs[size_t(0.2 / kBufferSeconds)], 0) << "the picture waits";
    EXPECT_NEAR(early.positionMs.back(), 1000 - 300, kLatencyMs + 5);
}

TEST_F(HostControls, HoldMoveTempoKeyAndChoiceTogether) {
    SoundSettings s;
    s.key = 2;
    auto v = start(s);
    ASSERT_NE(v, nullptr);
    v->setSoundTempo(90);
    Pulled p;
    pull(*v, 1.0, p);
    v->nextSoundChoice();  // the left channel alone: the same tone
    v->hold(true);
    pull(*v, 0.2, p);
    v->moveTo(12000);
    v->hold(false);
    const double from = p.seconds();
    pull(*v, 2.0, p);
    const int fromMs = p.positionMs[size_t((from + 0.5) / kBufferSeconds)];
    EXPECT_EQ(p.status.back(), 1);
    EXPECT_GT(fromMs, 12000);
    EXPECT_NEAR((p.positionMs.back() - fromMs) / 1000.0 / givenSeconds(p, from + 0.5), 0.9, 0.03);
    const double shifted = kToneHz * std::pow(2.0, 2.0 / 12.0);
    EXPECT_GT(toneLevel(p, from + 0.5, p.seconds(), shifted), kSourceLevel * 0.7);
    EXPECT_LT(toneLevel(p, from + 0.5, p.seconds(), kToneHz), kSourceLevel * 0.1);
}

}  // namespace
