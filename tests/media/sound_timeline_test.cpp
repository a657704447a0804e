// The song's sound on its time line, pulled from the engine as the device would: a
// sound track that starts after the picture, a second track that starts later than the
// first, and the switch pressed over and over. The clock goes on without a step, the
// song plays for its whole length, and no switch clicks.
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

constexpr double kSourceLevel = 0.125;  // the amplitude of ffmpeg's sine source
// A sample handed out is heard about two device buffers later: the clock lags the
// sound pulled by that much.
constexpr double kLatencySeconds = 2.0 * 1024 / kRate;

const char* const kPicture = "-f lavfi -i testsrc=s=96x64:r=25:d=12 ";

fs::path clipPath(const std::string& file) {
    return testMediaDir("sound-timeline") / file;
}

class SoundTimeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string tones = "-f lavfi -i sine=frequency=440:duration=12 ";
        const std::string late = "-itsoffset 6 -f lavfi -i sine=frequency=660:duration=6 ";
        bool made = true;
        for (const char* ext : {"mkv", "mp4"}) {
            // The only sound track starts 6 s after the picture (an MKV start offset, an
            // MP4 edit list).
            made =
                makeClip(clipPath(std::string("late_sound.") + ext),
                         kPicture + std::string("-itsoffset 6 -f lavfi -i sine=frequency=440:duration=6 ") +
                             "-map 0:v -map 1:a -c:v mpeg4 -c:a aac") &&
                made;
            // The second track starts 6 s after the first.
            made = makeClip(clipPath(std::string("late_track.") + ext),
                            kPicture + tones + late + "-map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a aac") &&
                   made;
        }
        // A 5.1 track and a mono one.
        made = makeClip(clipPath("surround_mono.mkv"),
                        kPicture + tones + "-f lavfi -i sine=frequency=660:duration=12 " +
                            "-map 0:v -map 1:a -map 2:a -ac:a:0 6 -ac:a:1 1 -c:v mpeg4 -c:a aac") &&
               made;
        made_ = made;
    }
    void SetUp() override {
        ASSERT_TRUE(made_) << "ffmpeg could not make the clips in " << testMediaDir("sound-timeline");
    }

    static std::unique_ptr<MediaPlayer> start(const std::string& file) {
        auto v = MediaPlayer::open(clipPath(file).c_str(), &kDevice, SoundSettings{});
        if (!v) return v;
        v->play();
        // The decoders fill their queues before the first buffer is pulled, as they do
        // while the NEXT card stands.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return v;
    }

    static bool made_;
};
bool SoundTimeline::made_ = false;

class LateSound : public SoundTimeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(LateSound, TheClockStartsWithThePictureAndSilencePlaysUntilTheSound) {
    auto v = start(std::string("late_sound.") + GetParam());
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 30.0, p);
    ASSERT_FALSE(p.positionMs.empty());
    EXPECT_LT(p.positionMs.front(), 400) << "the clock starts at the file's start, not at its first sound";
    EXPECT_LT(largestClockStep(p), 20.0) << "the clock stepped (ms)";
    // Where the clock reads 6 s, the sound starts: silence before, the tone after.
    size_t six = 0;
    while (six < p.positionMs.size() && p.positionMs[six] < 6000 - kLatencySeconds * 1000) ++six;
    ASSERT_LT(six, p.positionMs.size()) << "the clock never reached 6 s";
    const double soundAt = double(six + 1) * kDevice.bufferFrames / kRate;
    EXPECT_LT(toneLevel(p, 0.0, soundAt - 0.1, 440.0), kSourceLevel * 0.01) << "silence before the sound";
    EXPECT_GT(toneLevel(p, soundAt + 0.1, soundAt + 1.0, 440.0), kSourceLevel * 0.5)
        << "the tone from 6 s on";
    // The song plays for its length: 12 s of the file, less what ran before the first buffer.
    EXPECT_NE(p.status.back(), 1) << "the song has ended";
    EXPECT_GT(p.seconds(), 11.5);
    EXPECT_GT(p.positionMs.back(), 11800);
}

TEST_P(LateSound, ASeekBeforeTheSoundStartsThereWithSilence) {
    auto v = start(std::string("late_sound.") + GetParam());
    ASSERT_NE(v, nullptr);
    v->seekMs(3000);
    v->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pulled p;
    pull(*v, 4.0, p);
    ASSERT_FALSE(p.positionMs.empty());
    EXPECT_NEAR(p.positionMs.front(), 3200, 150) << "on from the seek's time";
    EXPECT_LT(largestClockStep(p), 20.0) << "the clock stepped (ms)";
    size_t six = 0;
    while (six < p.positionMs.size() && p.positionMs[six] < 6000 - kLatencySeconds * 1000) ++six;
    ASSERT_LT(six, p.positionMs.size()) << "the clock never reached 6 s";
    const double soundAt = double(six + 1) * kDevice.bufferFrames / kRate;
    EXPECT_LT(toneLevel(p, 0.0, soundAt - 0.1, 440.0), kSourceLevel * 0.01) << "silence before the sound";
    EXPECT_GT(toneLevel(p, soundAt + 0.1, soundAt + 0.8, 440.0), kSourceLevel * 0.5)
        << "the tone from 6 s on";
}

INSTANTIATE_TEST_SUITE_P(Containers, LateSound, ::testing::Values("mkv", "mp4"));

class LateTrack : public SoundTimeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(LateTrack, ASwitchToATrackThatStartsLaterKeepsTheOldOneUntilItDoes) {
    auto v = start(std::string("late_track.") + GetParam());
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 2.0, p);
    const int pressedMs = p.positionMs.back();
    EXPECT_EQ(v->nextSoundChoice().index, 1);
    pull(*v, 30.0, p);
    EXPECT_LT(largestClockStep(p), 20.0) << "the clock stepped (ms)";
    EXPECT_LT(p.positionMs[size_t(2.5 * kRate / kDevice.bufferFrames)], pressedMs + 700)
        << "no move forward after the press";
    // The first track plays on until the second has sound at 6 s, then the second plays.
    size_t six = 0;
    while (six < p.positionMs.size() && p.positionMs[six] < 6000 - kLatencySeconds * 1000) ++six;
    ASSERT_LT(six, p.positionMs.size()) << "the clock never reached 6 s";
    const double soundAt = double(six + 1) * kDevice.bufferFrames / kRate;
    EXPECT_GT(toneLevel(p, 2.3, soundAt - 0.1, 440.0), kSourceLevel * 0.5) << "the first track until 6 s";
    EXPECT_GT(toneLevel(p, soundAt + 0.1, soundAt + 1.0, 660.0), kSourceLevel * 0.5) << "the second from 6 s";
    EXPECT_LT(toneLevel(p, soundAt + 0.1, soundAt + 1.0, 440.0), kSourceLevel * 0.05);
    EXPECT_LT(largestStep(p, soundAt - 0.3, soundAt + 0.3), 2.0 * M_PI * 660.0 / kRate * kSourceLevel * 1.5)
        << "a click where the tracks cross";
    EXPECT_NE(p.status.back(), 1) << "the song has ended";
    EXPECT_GT(p.seconds(), 11.5) << "the song plays for its length";
}

TEST_P(LateTrack, ASecondPressBeforeTheLaterTrackStartsKeepsTheFirstWithoutAGap) {
    auto v = start(std::string("late_track.") + GetParam());
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 2.0, p);
    EXPECT_EQ(v->nextSoundChoice().index, 1);
    pull(*v, 1.0, p);
    EXPECT_EQ(v->nextSoundChoice().index, 0);
    pull(*v, 5.0, p);
    EXPECT_LT(largestClockStep(p), 20.0) << "the clock stepped (ms)";
    EXPECT_GT(toneLevel(p, 1.0, p.seconds(), 440.0), kSourceLevel * 0.5) << "the first track throughout";
    EXPECT_LT(toneLevel(p, 1.0, p.seconds(), 660.0), kSourceLevel * 0.05) << "nothing of the second";
    EXPECT_LT(largestStep(p, 1.0, p.seconds()), 2.0 * M_PI * 440.0 / kRate * kSourceLevel * 1.5)
        << "a click or a gap";
}

INSTANTIATE_TEST_SUITE_P(Containers, LateTrack, ::testing::Values("mkv", "mp4"));

TEST_F(SoundTimeline, TwentyPressesInASecondNeverClick) {
    auto v = start("surround_mono.mkv");
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 1.0, p);
    const double pressedFrom = p.seconds();
    int presses = 0;
    pull(*v, 2.0, p, [&](double at) {
        // A press every 30 ms for 0.6 s.
        while (presses < 20 && at >= pressedFrom + 0.03 * presses) {
            v->nextSoundChoice();
            ++presses;
        }
    });
    EXPECT_EQ(presses, 20);
    EXPECT_EQ(v->soundChoice().index, 0) << "an even number of presses ends on the first track";
    // The steepest a tone at either track's level can be is 2 pi f / rate times its level;
    // a cut between the tracks (or to silence) steps by up to their levels.
    const double steepest = 2.0 * M_PI * 660.0 / kRate * kSourceLevel;
    EXPECT_LT(largestStep(p, pressedFrom - 0.1, p.seconds()), steepest * 1.5) << "a click";
    EXPECT_LT(largestClockStep(p), 20.0) << "the clock stepped (ms)";
    EXPECT_GT(toneLevel(p, p.seconds() - 0.5, p.seconds(), 440.0), kSourceLevel * 0.3)
        << "the first track plays after the presses";
}

}  // namespace
