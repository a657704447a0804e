/*
 * Checks that Up and Down shift the key of the playing song, that Page Up and Page Down step the
 * volume, and that they do nothing on the other screens. The fixture brings song 1 to the playback
 * screen; the tests then press keys frame by frame or through a KeyScript and compare the state,
 * the calls recorded by the fake platform and the texts drawn in the last frame. The key is kept
 * with the song and goes back to 0 at its end, while the volume is kept with the run and carries
 * over. The keys share one latch, so separate presses need an empty frame between them.
 */
#include <gtest/gtest.h>

#include "screens/playback_screen.h"
#include "support/scenario.h"

namespace {

constexpr int kSoundKeys[] = {KeyUp, KeyDown, KeyPageUp, KeyPageDown};

// Enter 000N Enter with Up and Page Down pressed between the digits.
KeyScript numberWithSoundKeysBetween(int lastDigit) {
    // Up comes after the first 0 and Page Down after the second, so an entry disturbed by them
    // would not end up with the number 000N. On the playback screen the script also leaves the key
    // one step up and the volume 2 dB down.
    KeyScript script;
    for (int key : {int(KeyEnter), int(Key0), int(KeyUp), int(Key0), int(KeyPageDown), int(Key0), lastDigit,
                    int(KeyEnter)}) {
        script.press({key});
    }
    return script;
}

// A song (number 1) is playing; the singer and the host press the sound keys.
class SoundKeys : public Scenario, public ::testing::Test {
protected:
    // googletest skips the test body after a fatal failure in SetUp, so each test can rely on a
    // song that is playing.
    void SetUp() override {
        toWaiting();
        submit("0001");
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
    }

    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }

    // The indicator's text in the frame just run, or "" when it is not drawn.
    std::string indicator() const {
        auto t = platform.textsAt(kSoundIndicatorX, kSoundIndicatorY);
        return t.empty() ? "" : t[0].text;
    }
    std::string keyMark() const {
        auto t = platform.textsAt(kKeyMarkX, kKeyMarkY);
        return t.empty() ? "" : t[0].text;
    }
    // Each tap ends with a frame without keys, which releases the latch, so the presses count one
    // by one and not as a held key.
    void taps(int key, int times) {
        for (int i = 0; i < times; ++i) tap(key);
    }
    // Stops the song with Escape and runs the frame in which it ends.
    void stopSong() {
        tap(KeyEscape);
        ASSERT_NE(state.run.ScreenState, Playing);
    }
};

// The sign of the key becomes ♯ or ♭ in front of the plain number, and 0 has a word of its own.
// The mark is the same text without the leading キー. Silence is shown as a word, not as a level in
// dB.
TEST(SoundTexts, KeyAndVolumeAsTheIndicatorAndTheMarkShowThem) {
    const struct {
        int key;
        const char* text;
        const char* mark;
    } keys[] = {
        {2, "キー ♯2", "♯2"}, {-1, "キー ♭1", "♭1"}, {0, "キー 原曲", "原曲"},
        {6, "キー ♯6", "♯6"}, {-6, "キー ♭6", "♭6"},
    };
    for (const auto& c : keys) {
        char text[32], mark[32];
        formatKeyText(c.key, text, sizeof text);
        formatKeyMark(c.key, mark, sizeof mark);
        EXPECT_EQ(text, cp932(c.text)) << c.key;
        EXPECT_EQ(mark, cp932(c.mark)) << c.key;
    }
    const struct {
        int dB;
        const char* text;
    } volumes[] = {{0, "音量 0dB"}, {-6, "音量 -6dB"}, {-40, "音量 -40dB"}, {kSoundSilentDb, "音量 消音"}};
    for (const auto& c : volumes) {
        char text[32];
        formatVolumeText(c.dB, text, sizeof text);
        EXPECT_EQ(text, cp932(c.text)) << c.dB;
    }
}

TEST(SoundKeysOffThePlaybackScreen, DoNothingOnTheLogoWaitingAndNextScreens) {
    Scenario s;
    auto pressAll = [&](const char* where) {
        for (int key : kSoundKeys) {
            s.tap(key);
            EXPECT_TRUE(s.platform.textsAt(kSoundIndicatorX, kSoundIndicatorY).empty()) << where;
        }
        // The fake platform keeps the calls of the whole run, so an empty list here also covers
        // the screens visited before.
        EXPECT_TRUE(s.platform.soundKeyCalls.empty()) << where;
        EXPECT_TRUE(s.platform.soundVolumeCalls.empty()) << where;
        EXPECT_EQ(s.state.song.sound.SoundKey, 0) << where;
        EXPECT_EQ(s.state.run.volume.VolumeDb, kVolumeFullDb) << where;
    };
    s.frame();
    ASSERT_EQ(s.state.run.ScreenState, Logo);
    pressAll("logo");
    s.toWaiting();
    s.frame();
    pressAll("waiting");
    // The number entry on the waiting screen goes on around them.
    KeyScript script = numberWithSoundKeysBetween(Key1);
    s.play(script);
    ASSERT_EQ(s.state.run.ScreenState, Next) << "0001 chosen with sound keys between its digits";
    pressAll("NEXT");
    ASSERT_EQ(s.state.run.ScreenState, Next);
}

TEST_F(SoundKeys, EachKeyActsOnceOnThePlaybackScreen) {
    // The rows run in order on one song and build on each other: the volume rows leave the key at
    // 1, and the key rows after them leave the volume at -2.
    const struct {
        int key;
        int soundKey;
        int volumeDb;
        const char* shown;
    } presses[] = {
        {KeyUp, 1, 0, "キー ♯1"},          {KeyUp, 2, 0, "キー ♯2"},          {KeyDown, 1, 0, "キー ♯1"},
        {KeyPageDown, 1, -2, "音量 -2dB"}, {KeyPageDown, 1, -4, "音量 -4dB"}, {KeyPageUp, 1, -2, "音量 -2dB"},
        {KeyDown, 0, -2, "キー 原曲"},     {KeyDown, -1, -2, "キー ♭1"},
    };
    for (const auto& c : presses) {
        frame({c.key});
        EXPECT_EQ(state.song.sound.SoundKey, c.soundKey);
        EXPECT_EQ(platform.soundKey, c.soundKey);
        EXPECT_EQ(state.run.volume.VolumeDb, c.volumeDb);
        EXPECT_EQ(platform.soundVolumeDb, c.volumeDb);
        EXPECT_EQ(indicator(), cp932(c.shown)) << "shown in the frame of the press";
        frame();
    }
    // The platform is sent the resulting key, not the step: five key presses give 1, 2, 1, 0 and
    // -1. The volume presses add nothing to this list.
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{1, 2, 1, 0, -1}));
    EXPECT_EQ(platform.soundVolumeCalls, (std::vector<int>{-2, -4, -2}));
    EXPECT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(playing().pauses, 0);
}

TEST_F(SoundKeys, AHeldKeyMovesOneStepAndTheLatchHoldsThemLikeEveryKey) {
    KeyScript script;
    script.hold({KeyUp}, 30);
    script.hold({KeyPageDown}, 30);  // the latch stays set from one held key to the next
    play(script);
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{1}));
    EXPECT_TRUE(platform.soundVolumeCalls.empty());

    frame();
    frame({KeyPageDown});
    frame({KeyPageDown, KeyUp});  // a second key while the first is held: the latch is taken
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{1}));
    EXPECT_EQ(platform.soundVolumeCalls, (std::vector<int>{-2}));

    // Enter that took the latch (opening the entry) holds the sound keys off as well.
    frame();
    frame({KeyEnter});
    frame({KeyEnter, KeyUp});
    // The 1 is left from the first held Up; the Up pressed while Enter was down added nothing.
    EXPECT_EQ(state.song.sound.SoundKey, 1);
}

TEST_F(SoundKeys, NeverDisturbTheEntryTheBannerOrEscape) {
    // Escape and Up in the same frame: Escape stops the song, the key stays.
    KeyScript script = numberWithSoundKeysBetween(Key2);
    play(script);
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 2) << "0002 reserved with sound keys between its digits";
    EXPECT_EQ(state.song.sound.SoundKey, 1);
    EXPECT_EQ(state.run.volume.VolumeDb, -2);
    ASSERT_EQ(state.song.banner.BannerOn, 1);
    // Taken before the press so that the next check shows the banner counting exactly one frame
    // on, although a sound key acted in that frame.
    const int bannerFrames = state.song.banner.BannerFrames;
    frame({KeyUp});
    EXPECT_EQ(state.song.sound.SoundKey, 2);
    EXPECT_EQ(state.song.banner.BannerFrames, bannerFrames + 1) << "the banner counts on";
    EXPECT_FALSE(platform.textsAt(0, 10).empty()) << "the banner is drawn in the frame of the press";
    frame();

    frame({KeyEscape, KeyUp});
    // Escape asks for one fade-out with the value 500, and the video can still be looked up after
    // this frame. Up was pressed in the same frame, yet the key stays at 2.
    EXPECT_EQ(playing().fadeOuts, std::vector<int>{500});
    EXPECT_EQ(state.song.sound.SoundKey, 2) << "Escape comes first; Up waits for the latch";
}

TEST_F(SoundKeys, RangeEndsAtMinusSixAndPlusSixAndTheVolumeBetweenSilenceAndFull) {
    taps(KeyUp, 9);
    EXPECT_EQ(state.song.sound.SoundKey, kSoundKeyHighest);
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    frame({KeyUp});
    EXPECT_EQ(indicator(), cp932("キー ♯6")) << "a press at the end still shows the key";
    frame();
    taps(KeyDown, 20);
    EXPECT_EQ(state.song.sound.SoundKey, kSoundKeyLowest);
    EXPECT_EQ(platform.soundKey, -6);
    EXPECT_EQ(platform.soundKeyCalls.back(), -6);
    // Nine presses up gave 6 calls. From +6 to -6 is 12 steps, so of the 20 presses down the last
    // 8 send nothing, as the key is already at its end.
    EXPECT_EQ(platform.soundKeyCalls.size(), 6u + 12u);

    taps(KeyPageUp, 3);
    EXPECT_TRUE(platform.soundVolumeCalls.empty()) << "full is the top";
    taps(KeyPageDown, 30);
    EXPECT_EQ(state.run.volume.VolumeDb, kSoundSilentDb);
    ASSERT_EQ(platform.soundVolumeCalls.size(), 21u) << "0 to -40 dB in 2 dB steps, then silence";
    for (size_t i = 0; i < platform.soundVolumeCalls.size(); ++i) {
        // Entry 0 is -2 and entry 19 is -40. The last, entry 20, is the step into silence and is
        // sent as -42, one more step of the same size.
        EXPECT_EQ(platform.soundVolumeCalls[i], -2 * int(i + 1));
    }
    frame({KeyPageDown});
    EXPECT_EQ(indicator(), cp932("音量 消音"));
}

TEST_F(SoundKeys, KeyResetsWhenTheSongEndsAndTheVolumeCarriesOver) {
    taps(KeyUp, 3);
    taps(KeyPageDown, 3);
    ASSERT_EQ(platform.soundKey, 3);
    // Reserve song 2 so the next song follows at once.
    KeyScript script;
    script.typeNumber("0002");
    play(script);
    for (int i = 0; i < 400 && state.song.banner.BannerOn == 1; ++i) frame();
    stopSong();
    EXPECT_EQ(platform.soundKey, 0) << "the next singer starts in the original key";
    EXPECT_EQ(platform.soundKeyCalls.back(), 0);
    EXPECT_EQ(state.song.sound.SoundKey, 0);
    EXPECT_EQ(platform.soundVolumeDb, -6);
    throughNextCard();
    ASSERT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(keyMark(), "") << "no key mark for the new song";
    EXPECT_EQ(indicator(), "") << "the last song's indicator went with it";
    EXPECT_EQ(state.run.volume.VolumeDb, -6);
    tap(KeyPageUp);
    EXPECT_EQ(platform.soundVolumeCalls.back(), -4) << "the volume steps on from the host's level";
    tap(KeyUp);
    EXPECT_EQ(platform.soundKeyCalls.back(), 1) << "the key steps on from the original";

    // A song that ends in the original key sends no reset.
    const size_t calls = platform.soundKeyCalls.size();
    tap(KeyDown);
    stopSong();
    // The key stood at 1, so Down sends one call with 0. A reset at the song's end would make it
    // calls + 2.
    EXPECT_EQ(platform.soundKeyCalls.size(), calls + 1);
}

TEST_F(SoundKeys, IndicatorShowsExactly120FramesAndTheMarkWhileTheKeyIsShifted) {
    frame({KeyUp});  // frame 1 of the indicator
    int shown = indicator().empty() ? 0 : 1;
    int gone = 0;
    for (int i = 0; i < 200; ++i) {
        // The press was frame 1, so this is frame i + 2. Counting the frames without the indicator
        // lets the test catch one that goes out and then returns.
        frame();
        if (!indicator().empty()) {
            EXPECT_EQ(gone, 0) << "the indicator came back in frame " << i + 2;
            ++shown;
        } else {
            ++gone;
        }
        EXPECT_EQ(keyMark(), cp932("♯1")) << "the mark stays, frame " << i + 2;
    }
    EXPECT_EQ(shown, kSoundIndicatorFrames);

    // A new change starts the 120 frames again, with the new value.
    frame({KeyPageDown});
    EXPECT_EQ(indicator(), cp932("音量 -2dB"));
    // The press was frame 1, so these 119 frames end at frame 120, the last one that shows the
    // indicator.
    for (int i = 1; i < kSoundIndicatorFrames; ++i) frame();
    EXPECT_EQ(indicator(), cp932("音量 -2dB")) << "frame 120";
    frame();
    EXPECT_EQ(indicator(), "") << "frame 121";

    // Back in the original key: the indicator says so, the mark goes.
    frame({KeyDown});
    EXPECT_EQ(indicator(), cp932("キー 原曲"));
    EXPECT_EQ(keyMark(), "");
    const DrawCall* call = platform.findText(cp932("キー 原曲"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->color, state.run.TextColor);
}

TEST_F(SoundKeys, IndicatorAndMarkCoverNoneOfThePlaybackScreensTexts) {
    // Turns on the clock, the progress, the comments and the overlay, so that their texts are
    // drawn in the same frame as the indicator and the mark.
    state.run.settings.ShowClock = 1;
    state.run.settings.ShowProgress = 1;
    state.run.settings.ShowComments = 1;
    state.run.DebugOverlay = 1;
    frame({KeyUp});
    ASSERT_FALSE(indicator().empty());
    ASSERT_FALSE(keyMark().empty());
    // Every other text of the frame lies above y 400 (the diagnostics column ends at
    // 360, the lanes at 160), the indicator and the mark below it, at the right.
    for (const DrawCall& c : platform.ofOp("text")) {
        const bool ours =
            (c.x == kSoundIndicatorX && c.y == kSoundIndicatorY) || (c.x == kKeyMarkX && c.y == kKeyMarkY);
        if (!ours) {
            EXPECT_LT(c.y, 400) << c.text;
        }
    }
    EXPECT_GE(kSoundIndicatorY, 400);
    EXPECT_GE(kKeyMarkY, kSoundIndicatorY + 16) << "one line of the default font apart";
    EXPECT_LE(kKeyMarkY + 16, kScreenHeight);
    EXPECT_LE(kSoundIndicatorX + 10 * 8, kScreenWidth) << "the widest text, 音量 -40dB, fits";
    // In CP932 this text is 13 bytes, or 104 pixels at 8 pixels a byte, which is 3 cells more than
    // the volume text above.
    EXPECT_LE(kSoundIndicatorX + int(cp932("音声 ステレオ").size()) * 8, kScreenWidth) << "and 音声 ステレオ";
}

}  // namespace
