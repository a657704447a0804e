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

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr SoundFormat kDevice{kRate, 2, SampleFormat::F32, 1024};
constexpr double kSourceLevel = 0.125;  // the amplitude of ffmpeg's sine source
// A sample handed out is heard about two device buffers later: the clock lags the
// sound pulled by that much.
constexpr double kLatencySeconds = 2.0 * 1024 / kRate;

const char* const kPicture = "-f lavfi -i testsrc=s=96x64:r=25:d=12 ";

fs::path clipPath(const std::string& file) {
    return testMediaDir("sound-timeline") / file;
}

// Interleaved stereo as pulled, the clock and the status after each buffer.
struct Pulled {
    std::vector<float> samples;
    std::vector<int> positionMs;
    std::vector<int> status;
    std::vector<bool> full;  // the song gave the whole buffer
    size_t frames() const { return samples.size() / 2; }
    double seconds() const { return double(frames()) / kRate; }
};

// The amplitude of the tone hz in the left channel between two frames (least squares
// on a sine and a cosine).
double toneLevel(const Pulled& p, double fromSeconds, double toSeconds, double hz) {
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
    return std::sqrt(a * a + b * b);
}

// The largest step between two neighbouring samples of either channel.
double largestStep(const Pulled& p, double fromSeconds, double toSeconds) {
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
double largestClockStep(const Pulled& p) {
    double largest = 0.0;
    const double bufferMs = 1000.0 * kDevice.bufferFrames / kRate;
    for (size_t b = 1; b < p.positionMs.size(); ++b) {
        if (p.status[b] != 1 || !p.full[b]) break;
        if (p.positionMs[b - 1] <= 0) continue;
        largest = std::max(largest, std::fabs(p.positionMs[b] - p.positionMs[b - 1] - bufferMs));
    }
    return largest;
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

    // Pulls seconds of sound a buffer at a time (or up to the song's end), giving the
    // decoders a moment between buffers as real time would; each buffer first runs
    // the owner's frame (advance), then calls between(seconds pulled so far).
    template <class Between>
    static void pull(MediaPlayer& v, double seconds, Pulled& out, Between between) {
        std::vector<float> buf(size_t(kDevice.bufferFrames) * 2);
        const double until = out.seconds() + seconds;
        while (out.seconds() < until) {
            between(out.seconds());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            v.advance();
            std::fill(buf.begin(), buf.end(), 0.0f);
            const int bytes = int(buf.size() * sizeof(float));
            out.full.push_back(v.pullSound(reinterpret_cast<uint8_t*>(buf.data()), bytes) == bytes);
            out.samples.insert(out.samples.end(), buf.begin(), buf.end());
            out.positionMs.push_back(v.positionMs());
            out.status.push_back(v.status());
            if (out.status.back() != 1) break;
        }
    }
    static void pull(MediaPlayer& v, double seconds, Pulled& out) {
        pull(v, seconds, out, [](double) {});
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
