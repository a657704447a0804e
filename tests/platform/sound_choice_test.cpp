// The sound choice heard as the device hears it: generated songs with two sound
// tracks (440 Hz and 660 Hz) in the containers karaoke videos come in, one stereo
// track with 440 Hz on the left and 660 Hz on the right, and one mono track, pulled
// out of the mix around each press of the switch: which tone each channel carries and
// at what level, no gap and no click where they cross, the clock going on without a
// step, a seek and the key acting on the track that now plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/loudness.h"
#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "text/cp932_text.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLow = 440.0;
constexpr double kHigh = 660.0;
constexpr double kSourceLevel = 0.125;  // the amplitude of ffmpeg's sine source
// By then after a press the new sound plays (what is pulled reaches the speaker
// about two device buffers later; the goal is 200 ms at the speaker).
constexpr double kSwitchedWithinSeconds = 0.15;

const char* const kPicture = "-f lavfi -i color=c=blue:s=96x64:r=25:d=6 ";
const char* const kTones =
    "-f lavfi -i sine=frequency=440:duration=6 -f lavfi -i sine=frequency=660:duration=6 ";

struct TwoTrackClip {
    const char* file;
    std::string args;
};

// Two tracks as MKV and MP4 rips carry them, as an MPEG program stream and as a disc's
// VOB (AC-3).
std::vector<TwoTrackClip> twoTrackClips() {
    const std::string maps = "-map 0:v -map 1:a -map 2:a -ac 2 ";
    return {
        {"two_tracks.mkv", kPicture + std::string(kTones) + maps + "-c:v mpeg4 -c:a aac"},
        {"two_tracks.mp4", kPicture + std::string(kTones) + maps + "-c:v mpeg4 -c:a aac"},
        {"two_tracks.mpg", kPicture + std::string(kTones) + maps + "-c:v mpeg2video -c:a mp2 -ar 48000"},
        {"two_tracks.vob", kPicture + std::string(kTones) + maps + "-c:v mpeg2video -c:a ac3 -ar 48000"},
    };
}

fs::path clipPath(const std::string& file) {
    return testMediaDir("sound_choice") / file;
}

bool makeClips() {
    bool made = true;
    for (const TwoTrackClip& c : twoTrackClips()) made = makeClip(clipPath(c.file), c.args) && made;
    made = makeClip(clipPath("left_right.mkv"), kPicture + std::string(kTones) +
                                                    "-filter_complex \"[1:a][2:a]amerge=inputs=2[a]\" "
                                                    "-map 0:v -map \"[a]\" -c:v mpeg4 -c:a aac") &&
           made;
    // The second version 9 dB quieter than the first, as two tracks and as two channels,
    // both within the reach of the loudness gain.
    const std::string loud = "0.3*sin(2*PI*440*t)", quiet = "0.3*pow(10\\,-9/20)*sin(2*PI*660*t)";
    made = makeClip(clipPath("two_levels.mkv"), kPicture + std::string("-f lavfi -i \"aevalsrc=") + loud +
                                                    ":s=44100:d=6\" -f lavfi -i \"aevalsrc=" + quiet +
                                                    ":s=44100:d=6\" " +
                                                    "-map 0:v -map 1:a -map 2:a -ac 2 -c:v mpeg4 -c:a aac") &&
           made;
    made = makeClip(clipPath("left_right_levels.mkv"),
                    kPicture + std::string("-f lavfi -i \"aevalsrc=") + loud + "|" + quiet +
                        ":s=44100:d=6\" -map 0:v -map 1:a -c:v mpeg4 -c:a aac") &&
           made;
    made =
        makeClip(clipPath("second_default.mkv"), kPicture + std::string(kTones) +
                                                     "-map 0:v -map 1:a -map 2:a -ac 2 -c:v mpeg4 -c:a aac "
                                                     "-disposition:a:0 0 -disposition:a:1 default") &&
        made;
    // Tracks named as rips name them: a language on the first, a language and a title
    // on the second (CP932 has no "é": it shows as "?"). MP4 as ffmpeg writes it keeps
    // the languages only.
    const std::string named = kPicture + std::string(kTones) +
                              "-map 0:v -map 1:a -map 2:a -ac 2 -c:v mpeg4 -c:a aac "
                              "-metadata:s:a:0 language=jpn -metadata:s:a:1 language=eng "
                              "-metadata:s:a:1 title='オフボーカル café' ";
    made = makeClip(clipPath("named_tracks.mkv"), named) && made;
    made = makeClip(clipPath("named_tracks.mp4"), named) && made;
    made = makeClip(clipPath("mono.mkv"), kPicture + std::string("-f lavfi -i sine=frequency=440:duration=6 "
                                                                 "-ac 1 -c:v mpeg4 -c:a aac")) &&
           made;
    return made;
}

// Interleaved stereo as pulled, with the clock after each buffer.
struct Pulled {
    std::vector<float> samples;
    std::vector<double> soundSeconds;  // sound pulled so far, after each buffer
    std::vector<int> positionMs;       // the video's position just after that buffer
    size_t frames() const { return samples.size() / 2; }
};

// The amplitude of the tone hz in one channel between two frames (least squares on
// a sine and a cosine).
double toneLevel(const Pulled& p, int channel, size_t from, size_t to, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i)),
                     x = p.samples[i * 2 + size_t(channel)];
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return std::sqrt(a * a + b * b);
}

class SoundChoices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        made_ = makeClips();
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
        ASSERT_TRUE(made_) << "ffmpeg could not make the clips in " << testMediaDir("sound_choice");
        ASSERT_NE(audio_->device(), 0u);
        ASSERT_EQ(audio_->spec().format, AUDIO_F32SYS);
        ASSERT_EQ(audio_->spec().channels, 2);
        rate_ = audio_->spec().freq;
    }

    std::unique_ptr<VideoPlayer> start(const std::string& file, bool loudnessMatched = false) {
        SoundSettings settings;
        settings.loudnessMatched = loudnessMatched;
        auto v = VideoPlayer::open(clipPath(file).c_str(), audio_, settings);
        if (!v) return v;
        // The measurement, as the NEXT card's 10 s would let it end (a bound, not a timing check).
        for (int i = 0; i < 3000 && loudnessMatched && !v->loudnessMeasured(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        v->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the decoders fill their queues
        return v;
    }

    // Pulls seconds of sound a device buffer at a time, at twice the real pace.
    void pull(VideoPlayer& v, double seconds, Pulled& out) {
        const int frames = audio_->spec().samples;
        std::vector<float> buf(size_t(frames) * 2);
        const auto pace = std::chrono::microseconds(int64_t(500000.0 * frames / rate_));
        for (int b = 0; b < int(std::ceil(seconds * rate_ / frames)); ++b) {
            std::this_thread::sleep_for(pace);
            v.advance();
            audio_->mix(reinterpret_cast<Uint8*>(buf.data()), int(buf.size() * sizeof(float)));
            out.samples.insert(out.samples.end(), buf.begin(), buf.end());
            out.soundSeconds.push_back(double(out.frames()) / rate_);
            out.positionMs.push_back(v.positionMs());
        }
    }

    size_t at(double seconds) const { return size_t(seconds * rate_); }

    // The level the clip's tone plays at as the first window finds it (an upmix to
    // stereo may lower it): the level every later choice must keep.
    void takeLevel(const Pulled& p, double from, double to, double hz) {
        level_ = toneLevel(p, 0, at(from), at(to), hz, rate_);
        EXPECT_GT(level_, kSourceLevel * 0.5);
        EXPECT_LT(level_, kSourceLevel * 1.2);
    }

    // Each channel between two times carries the tone hz at the clip's level and
    // nothing of the other one.
    void expectTones(const Pulled& p, double from, double to, double leftHz, double rightHz,
                     const char* what) {
        const double kLevel = level_;
        const double hz[2] = {leftHz, rightHz};
        for (int c = 0; c < 2; ++c) {
            const double other = hz[c] == kLow ? kHigh : kLow;
            EXPECT_NEAR(toneLevel(p, c, at(from), at(to), hz[c], rate_), kLevel, kLevel * 0.2)
                << what << ", channel " << c << " at " << hz[c] << " Hz";
            EXPECT_LT(toneLevel(p, c, at(from), at(to), other, rate_), kLevel * 0.05)
                << what << ", channel " << c << " without " << other << " Hz";
        }
    }

    // Around a press at pressedAt: no step larger than the two tones crossing can
    // make (a cut between them would make one of up to twice their level), no 5 ms
    // without sound, and the clock keeping its distance from the sound pulled.
    void expectSeamless(const Pulled& p, double pressedAt, const char* what) {
        const size_t from = at(pressedAt - 0.1), to = std::min(at(pressedAt + 0.4), p.frames() - 1);
        const double kLevel = level_;
        const double maxStep = 2.0 * M_PI * kHigh / rate_ * kLevel * 1.5;
        for (int c = 0; c < 2; ++c) {
            double largest = 0.0;
            for (size_t i = from; i < to; ++i) {
                largest =
                    std::max(largest, double(std::fabs(p.samples[(i + 1) * 2 + c] - p.samples[i * 2 + c])));
            }
            EXPECT_LT(largest, maxStep) << what << ": a click in channel " << c;
            const size_t window = at(0.005);
            double quietest = 1.0;
            for (size_t i = from; i + window < to; i += window / 2) {
                double sum = 0.0;
                for (size_t j = i; j < i + window; ++j)
                    sum += double(p.samples[j * 2 + c]) * p.samples[j * 2 + c];
                quietest = std::min(quietest, std::sqrt(sum / double(window)));
            }
            EXPECT_GT(quietest, 0.5 * kLevel / std::sqrt(2.0)) << what << ": a gap in channel " << c;
        }
        double largestStep = 0.0;
        for (size_t b = 1; b < p.positionMs.size(); ++b) {
            if (p.soundSeconds[b] < pressedAt - 0.3 || p.soundSeconds[b] > pressedAt + 0.5) continue;
            const double before = p.soundSeconds[b - 1] * 1000.0 - p.positionMs[b - 1];
            const double after = p.soundSeconds[b] * 1000.0 - p.positionMs[b];
            largestStep = std::max(largestStep, std::fabs(after - before));
        }
        EXPECT_LT(largestStep, 20.0) << what << ": the clock stepped (ms)";
    }

    static bool made_;
    static AudioOut* audio_;
    int rate_ = 48000;
    double level_ = kSourceLevel;
};
bool SoundChoices::made_ = false;
AudioOut* SoundChoices::audio_ = nullptr;

class TwoTracks : public SoundChoices, public ::testing::WithParamInterface<TwoTrackClip> {};

TEST_P(TwoTracks, EachPressMovesToTheOtherTrackWithinTheFadeWithoutGapClickOrClockStep) {
    auto v = start(GetParam().file);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->soundChoice(), (SoundChoice{SoundChoiceKind::Track, 0, 2}));
    Pulled p;
    pull(*v, 1.0, p);
    takeLevel(p, 0.5, 1.0, kLow);
    expectTones(p, 0.5, 1.0, kLow, kLow, "track 1 at the start");

    double pressed = p.soundSeconds.back();
    EXPECT_EQ(v->nextSoundChoice(), (SoundChoice{SoundChoiceKind::Track, 1, 2}));
    pull(*v, 1.0, p);
    expectTones(p, pressed + kSwitchedWithinSeconds, pressed + 1.0, kHigh, kHigh, "track 2 after a press");
    expectSeamless(p, pressed, "to track 2");

    pressed = p.soundSeconds.back();
    EXPECT_EQ(v->nextSoundChoice(), (SoundChoice{SoundChoiceKind::Track, 0, 2}));
    pull(*v, 1.0, p);
    expectTones(p, pressed + kSwitchedWithinSeconds, pressed + 1.0, kLow, kLow,
                "track 1 after a second press");
    expectSeamless(p, pressed, "back to track 1");

    // A seek keeps the chosen track.
    EXPECT_EQ(v->nextSoundChoice().index, 1);
    v->seekMs(1000);
    v->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pulled afterSeek;
    pull(*v, 0.8, afterSeek);
    expectTones(afterSeek, 0.3, 0.8, kHigh, kHigh, "track 2 after a seek");
}

INSTANTIATE_TEST_SUITE_P(Containers, TwoTracks, ::testing::ValuesIn(twoTrackClips()), [](const auto& info) {
    std::string name = info.param.file;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_F(SoundChoices, KeyPlusTwoAfterASwitchShiftsTheNewTrack) {
    auto v = start("two_tracks.mkv");
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 0.5, p);
    takeLevel(p, 0.2, 0.5, kLow);
    const double kLevel = level_;
    v->nextSoundChoice();
    pull(*v, 0.5, p);
    v->setSoundKey(2);
    pull(*v, 1.5, p);
    const double shifted = kHigh * std::pow(2.0, 2.0 / 12.0);
    const double from = p.soundSeconds.back() - 0.8, to = p.soundSeconds.back();
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(toneLevel(p, c, at(from), at(to), shifted, rate_), kLevel, kLevel * 0.3)
            << "channel " << c;
        EXPECT_LT(toneLevel(p, c, at(from), at(to), kHigh, rate_), kLevel * 0.1) << "channel " << c;
        EXPECT_LT(toneLevel(p, c, at(from), at(to), kLow * std::pow(2.0, 2.0 / 12.0), rate_), kLevel * 0.1)
            << "not the first track shifted, channel " << c;
    }
}

TEST_F(SoundChoices, OneStereoTrackGoesBothLeftRightThenBothAgain) {
    auto v = start("left_right.mkv");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->soundChoice(), (SoundChoice{SoundChoiceKind::Channels, kBothChannelsChoice, 3}));
    Pulled p;
    pull(*v, 0.6, p);
    takeLevel(p, 0.2, 0.6, kLow);
    expectTones(p, 0.2, 0.6, kLow, kHigh, "both channels at the start");
    const struct {
        int index;
        double left, right;
        const char* what;
    } presses[] = {
        {kLeftChannelChoice, kLow, kLow, "the left alone on both speakers"},
        {kRightChannelChoice, kHigh, kHigh, "the right alone on both speakers"},
        {kBothChannelsChoice, kLow, kHigh, "both channels again"},
    };
    for (const auto& c : presses) {
        const double pressed = p.soundSeconds.back();
        EXPECT_EQ(v->nextSoundChoice(), (SoundChoice{SoundChoiceKind::Channels, c.index, 3})) << c.what;
        pull(*v, 0.6, p);
        expectTones(p, pressed + kSwitchedWithinSeconds, pressed + 0.6, c.left, c.right, c.what);
        expectSeamless(p, pressed, c.what);
    }
}

TEST_F(SoundChoices, EveryTrackAndEveryChannelChoiceIsMeasured) {
    const LoudnessChoices tracks = measureLoudnessOfChoices(clipPath("two_levels.mkv").c_str());
    ASSERT_EQ(tracks.choices.size(), 2u);
    EXPECT_EQ(tracks.start, 0);
    ASSERT_TRUE(tracks.choices[0].measured && tracks.choices[1].measured);
    EXPECT_NEAR(tracks.choices[0].integratedLufs - tracks.choices[1].integratedLufs, 9.0, 0.5);
    EXPECT_EQ(measureLoudness(clipPath("two_levels.mkv").c_str()).integratedLufs,
              tracks.choices[0].integratedLufs)
        << "the checker measures the track the song starts on";

    const LoudnessChoices channels = measureLoudnessOfChoices(clipPath("left_right_levels.mkv").c_str());
    ASSERT_EQ(channels.choices.size(), 3u) << "both, the left alone, the right alone";
    const double both = channels.choices[kBothChannelsChoice].integratedLufs;
    const double left = channels.choices[kLeftChannelChoice].integratedLufs;
    const double right = channels.choices[kRightChannelChoice].integratedLufs;
    EXPECT_NEAR(left - right, 9.0, 0.5);
    EXPECT_GT(left, both) << "the louder channel on both speakers is louder than the two together";
    EXPECT_GT(both, right);
}

TEST_F(SoundChoices, AtOneLoudnessBothVersionsPlayAtTheSameLevel) {
    for (const char* file : {"two_levels.mkv", "left_right_levels.mkv"}) {
        auto v = start(file, true);
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->loudnessMeasured()) << file;
        Pulled p;
        // On one stereo track the versions are the left alone and the right alone.
        if (v->soundChoice().kind == SoundChoiceKind::Channels) v->nextSoundChoice();
        pull(*v, 1.0, p);
        const double first = toneLevel(p, 0, at(0.5), at(1.0), kLow, rate_);
        const double pressed = p.soundSeconds.back();
        v->nextSoundChoice();
        pull(*v, 1.0, p);
        const double second = toneLevel(p, 0, at(pressed + 0.2), at(pressed + 1.0), kHigh, rate_);
        EXPECT_NEAR(20.0 * std::log10(second / first), 0.0, 1.0)
            << file << ": the quieter version is lifted to the same level";
        level_ = first;
        expectSeamless(p, pressed, file);
    }
}

TEST_F(SoundChoices, ASongStartsOnTheTrackTheFileMarksAsDefault) {
    auto v = start("second_default.mkv");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->soundChoice(), (SoundChoice{SoundChoiceKind::Track, 1, 2}));
    Pulled p;
    pull(*v, 0.6, p);
    takeLevel(p, 0.2, 0.6, kHigh);
    expectTones(p, 0.2, 0.6, kHigh, kHigh, "the default track");
    EXPECT_EQ(v->nextSoundChoice(), (SoundChoice{SoundChoiceKind::Track, 0, 2})) << "then the first";
    EXPECT_EQ(measureLoudnessOfChoices(clipPath("second_default.mkv").c_str()).start, 1)
        << "measured as it starts";
}

// A song reserved in a key: the key is set before its video opens (as the NEXT card
// begins), so its sound is in that key from the start, never the original first.
TEST_F(SoundChoices, ASongOpenedInAKeyPlaysInItFromItsFirstSound) {
    SoundSettings settings;
    settings.key = -3;
    auto v = VideoPlayer::open(clipPath("mono.mkv").c_str(), audio_, settings);
    ASSERT_NE(v, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // far less than the card stands
    v->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pulled p;
    pull(*v, 0.6, p);
    const double shifted = kLow * std::pow(2.0, -3.0 / 12.0);
    const double level = toneLevel(p, 0, at(0.05), at(0.6), shifted, rate_);
    EXPECT_GT(level, kSourceLevel * 0.5) << "in the key from the first 50 ms on";
    for (double from = 0.0; from < 0.55; from += 0.1) {
        EXPECT_LT(toneLevel(p, 0, at(from), at(from + 0.1), kLow, rate_), level * 0.1)
            << "the original key heard at " << from << " s";
    }
}

TEST_F(SoundChoices, EachTrackComesWithTheNameTheFileGivesIt) {
    std::string offVocal;
    ASSERT_LT(utf8ToCp932("オフボーカル caf?", offVocal), 0);
    const struct {
        const char* file;
        std::string second;
    } files[] = {{"named_tracks.mkv", offVocal}, {"named_tracks.mp4", "eng"}};
    for (const auto& f : files) {
        auto v = start(f.file);
        ASSERT_NE(v, nullptr) << f.file;
        EXPECT_STREQ(v->soundChoice().title, "jpn") << f.file << ": the language when there is no title";
        const SoundChoice second = v->nextSoundChoice();
        EXPECT_EQ(second.index, 1) << f.file;
        EXPECT_EQ(second.title, f.second) << f.file << ": the title before the language";
        EXPECT_STREQ(v->nextSoundChoice().title, "jpn") << f.file;
    }
    auto v = start("two_tracks.mkv");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->soundChoice().title, "") << "a track without either";
    v = start("left_right.mkv");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->nextSoundChoice().title, "") << "a channel has no name";
}

TEST_F(SoundChoices, OneMonoTrackOffersOneChoiceAndThePressChangesNothing) {
    auto v = start("mono.mkv");
    ASSERT_NE(v, nullptr);
    Pulled p;
    pull(*v, 0.6, p);
    takeLevel(p, 0.2, 0.6, kLow);
    const double pressed = p.soundSeconds.back();
    EXPECT_EQ(v->nextSoundChoice(), (SoundChoice{SoundChoiceKind::Track, 0, 1}));
    pull(*v, 0.6, p);
    expectTones(p, 0.2, p.soundSeconds.back(), kLow, kLow, "the one track throughout");
    expectSeamless(p, pressed, "a press on a mono track");
}

}  // namespace
