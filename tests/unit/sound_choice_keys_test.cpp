// V (the next sound track, or a stereo track's channels) and L (lyrics shown or
// hidden) on the fake platform: what each press asks of the video and shows at the
// key indicator's place, the latch, the screens where they do nothing, and the song's
// end putting both back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "screens/playback_screen.h"
#include "support/scenario.h"

namespace {

// Song 1 plays v1.mp4, song 2 v2.mp4.
class SoundChoiceKeys : public Scenario, public ::testing::Test {
protected:
    // Call this on a fresh scenario, as it goes to the waiting screen itself. The fourth digit
    // picks the video, so "0001" sets the sound of v1.mp4, and it does so before the number is
    // sent, so that the video has it when it opens. A failed ASSERT_EQ leaves just this helper;
    // the test body runs on.
    void startSong(const char* number, SoundChoice sound) {
        std::string video = "v";
        video += number[3];
        platform.videoSounds[video + ".mp4"] = sound;
        toWaiting();
        submit(number);
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
    }

    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }

    // Finds the text by its exact place, x as well as y. An empty string means nothing was drawn
    // there; a track name long enough to move the text left needs indicatorLine instead.
    std::string indicator() const {
        auto t = platform.textsAt(kSoundIndicatorX, kSoundIndicatorY);
        return t.empty() ? "" : t[0].text;
    }
};

// The index counts from 0 and the text from 1, so index 1 of 2 reads 2/2. For the channel choices
// the count of 3 does not appear in the text.
TEST(SoundChoiceTexts, EachChoiceAndTheLyricsAsTheIndicatorShowsThem) {
    const struct {
        SoundChoice choice;
        const char* text;
    } choices[] = {
        {{SoundChoiceKind::Track, 0, 2}, "音声 1/2"},
        {{SoundChoiceKind::Track, 1, 2}, "音声 2/2"},
        {{SoundChoiceKind::Track, 2, 3}, "音声 3/3"},
        {{SoundChoiceKind::Track, 0, 1}, "音声 1/1"},
        {{SoundChoiceKind::Channels, kBothChannelsChoice, 3}, "音声 ステレオ"},
        {{SoundChoiceKind::Channels, kLeftChannelChoice, 3}, "音声 左"},
        {{SoundChoiceKind::Channels, kRightChannelChoice, 3}, "音声 右"},
    };
    for (const auto& c : choices) {
        char text[32];
        formatSoundChoiceText(c.choice, text, sizeof text);
        EXPECT_EQ(text, cp932(c.text)) << c.text;
    }
    char text[32];
    formatLyricsText(true, text, sizeof text);
    EXPECT_EQ(text, cp932("歌詞 表示"));
    formatLyricsText(false, text, sizeof text);
    EXPECT_EQ(text, cp932("歌詞 非表示"));
}

TEST(SoundChoiceKeysOffThePlaybackScreen, DoNothingOnTheLogoWaitingAndNextScreens) {
    Scenario s;
    s.platform.videoSounds["v1.mp4"] = {SoundChoiceKind::Track, 0, 2};
    auto pressBoth = [&](const char* where) {
        for (int key : {int(KeyV), int(KeyL)}) {
            s.tap(key);
            EXPECT_TRUE(s.platform.textsAt(kSoundIndicatorX, kSoundIndicatorY).empty()) << where;
        }
        // While the list of videos is empty this loop checks nothing, so the presses made after
        // idle(60) on the NEXT screen are the ones that test an open video.
        for (const FakeVideo& v : s.platform.videos) {
            EXPECT_EQ(v.soundChoiceCalls, 0) << where;
            EXPECT_TRUE(v.lyricsCalls.empty()) << where;
        }
        EXPECT_FALSE(s.state.song.sound.LyricsHidden) << where;
    };
    s.frame();
    ASSERT_EQ(s.state.run.ScreenState, Logo);
    pressBoth("logo");
    s.toWaiting();
    s.frame();
    pressBoth("waiting");
    s.submit("0001");
    ASSERT_EQ(s.state.run.ScreenState, Next);
    pressBoth("NEXT");
    s.idle(60);
    pressBoth("NEXT, its video open");
    ASSERT_EQ(s.state.run.ScreenState, Next);
    s.throughNextCard();
    const FakeVideo* v = s.platform.video(s.state.song.video.VideoHandle);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->soundChoiceCalls, 0);
    EXPECT_TRUE(v->lyricsCalls.empty());
    EXPECT_EQ(v->sound.index, 0) << "the song starts on track 1";
}

TEST_F(SoundChoiceKeys, VGoesThroughTheTracksAndBackToTheFirst) {
    startSong("0001", {SoundChoiceKind::Track, 0, 3});
    // From index 0 of 3 the four presses lead to indexes 1, 2, 0 and 1, which covers the step back
    // to the first track and one step beyond it.
    for (const char* shown : {"音声 2/3", "音声 3/3", "音声 1/3", "音声 2/3"}) {
        frame({KeyV});
        EXPECT_EQ(indicator(), cp932(shown)) << "shown in the frame of the press";
        // A frame without keys releases the latch; without it the next V would count as the same
        // held key.
        frame();
    }
    EXPECT_EQ(playing().soundChoiceCalls, 4);
    EXPECT_EQ(playing().sound.index, 1);
    EXPECT_EQ(playing().pauses, 0);
    EXPECT_EQ(state.run.ScreenState, Playing);
}

TEST_F(SoundChoiceKeys, VOnOneStereoTrackGoesLeftRightAndBackToStereo) {
    startSong("0001", {SoundChoiceKind::Channels, kBothChannelsChoice, 3});
    for (const char* shown : {"音声 左", "音声 右", "音声 ステレオ"}) {
        tap(KeyV);
        // tap runs the press and one frame after it; the indicator still stands.
        EXPECT_EQ(indicator(), cp932(shown));
    }
    EXPECT_EQ(playing().sound.index, kBothChannelsChoice);
}

TEST_F(SoundChoiceKeys, VOnOneMonoTrackShowsOneOfOneAndChangesNothing) {
    startSong("0001", {SoundChoiceKind::Track, 0, 1});
    frame({KeyV});
    EXPECT_EQ(indicator(), cp932("音声 1/1"));
    EXPECT_EQ(playing().sound.index, 0);
    frame();
    frame({KeyV});
    EXPECT_EQ(indicator(), cp932("音声 1/1"));
}

TEST_F(SoundChoiceKeys, VOnAVideoWithoutSoundShowsNothing) {
    startSong("0001", {SoundChoiceKind::Track, 0, 0});
    frame({KeyV});
    EXPECT_EQ(indicator(), "");
    // The video was asked once, so the key was taken and not ignored; with a count of 0 there is
    // just nothing to show.
    EXPECT_EQ(playing().soundChoiceCalls, 1);
}

TEST_F(SoundChoiceKeys, HeldVOrLActsOnceAndTheIndicatorLastsExactly120Frames) {
    startSong("0001", {SoundChoiceKind::Track, 0, 2});
    for (int i = 0; i < 30; ++i) frame({KeyV});
    EXPECT_EQ(playing().soundChoiceCalls, 1) << "a held key acts in its first frame only";
    // L follows V with no empty frame in between, so the latch is still set and none of these 30
    // frames counts as a press.
    for (int i = 0; i < 30; ++i) frame({KeyL});
    EXPECT_TRUE(playing().lyricsCalls.empty()) << "the latch holds from one held key to the next";
    frame();
    frame({KeyL});  // frame 1 of the indicator
    EXPECT_EQ(indicator(), cp932("歌詞 非表示"));
    // Starts at 1 for the frame of the press. The 200 frames that follow outlast the 119 still
    // due, so an indicator that stayed too long would raise the count.
    int shown = 1;
    for (int i = 0; i < 200; ++i) {
        frame();
        if (!indicator().empty()) ++shown;
    }
    EXPECT_EQ(shown, kSoundIndicatorFrames);
    const DrawCall* call = nullptr;
    frame({KeyV});
    call = platform.findText(cp932("音声 1/2"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->color, state.run.TextColor) << "in the text colour";
}

TEST_F(SoundChoiceKeys, LHidesAndShowsTheLyrics) {
    startSong("0001", {SoundChoiceKind::Track, 0, 1});
    tap(KeyL);
    EXPECT_EQ(indicator(), cp932("歌詞 非表示"));
    EXPECT_TRUE(state.song.sound.LyricsHidden);
    tap(KeyL);
    EXPECT_EQ(indicator(), cp932("歌詞 表示"));
    // The video is told whether the lyrics are to be shown, the reverse of LyricsHidden: the first
    // press sends false, the second true.
    EXPECT_EQ(playing().lyricsCalls, (std::vector<bool>{false, true}));
    // The key and the lyrics share the indicator: the last press shows.
    tap(KeyUp);
    EXPECT_EQ(indicator(), cp932("キー ♯1"));
}

TEST_F(SoundChoiceKeys, TheSongsEndPutsTheChoiceAndTheLyricsBack) {
    // startSong sets the sound of v1.mp4 alone here, so the second song gets its two tracks now,
    // before its video opens.
    platform.videoSounds["v2.mp4"] = {SoundChoiceKind::Track, 0, 2};
    startSong("0001", {SoundChoiceKind::Track, 0, 2});
    const int first = state.song.video.VideoHandle;
    tap(KeyV);
    tap(KeyL);
    ASSERT_EQ(playing().sound.index, 1);
    ASSERT_TRUE(state.song.sound.LyricsHidden);
    // With 0002 reserved while song 1 plays, the NEXT card follows Escape without another number
    // being sent.
    KeyScript script;
    script.typeNumber("0002");
    play(script);
    for (int i = 0; i < 400 && state.song.banner.BannerOn == 1; ++i) frame();
    tap(KeyEscape);
    ASSERT_NE(state.run.ScreenState, Playing);
    // Handles count from 1 and the list from 0, so handle 1 is videos[0].
    EXPECT_TRUE(platform.videos[size_t(first) - 1].released);
    EXPECT_FALSE(state.song.sound.LyricsHidden);
    EXPECT_EQ(state.song.sound.Choice, SoundChoice{});
    throughNextCard();
    ASSERT_EQ(state.run.ScreenState, Playing);
    ASSERT_NE(state.song.video.VideoHandle, first);
    EXPECT_EQ(indicator(), "") << "the last song's indicator went with it";
    EXPECT_EQ(playing().sound.index, 0) << "the next song starts on its first track";
    // From index 0 of 2 the press gives 2/2. Had index 1 been carried over from the last song, it
    // would show 1/2.
    frame({KeyV});
    EXPECT_EQ(indicator(), cp932("音声 2/2"));
    frame();
    frame({KeyL});
    EXPECT_EQ(indicator(), cp932("歌詞 非表示")) << "the lyrics were shown again: L hides them";
    // The single false shows that the new video was sent nothing about lyrics at its start. Had
    // LyricsHidden been carried over, L would have sent true.
    EXPECT_EQ(playing().lyricsCalls, (std::vector<bool>{false}));
}

// The indicator's text wherever it starts on its line, with its x.
struct Shown {
    int x = -1;
    std::string text;
};
// Searches by y alone because a long name changes x. It returns the first text on that line, so it
// relies on nothing else being drawn at this y.
Shown indicatorLine(const FakePlatform& platform) {
    for (const DrawCall& c : platform.ofOp("text")) {
        if (c.y == kSoundIndicatorY) return {c.x, c.text};
    }
    return {};
}

TEST(SoundChoiceTexts, ATrackTheFileNamesShowsItsNameEndingAtTheRightEdge) {
    const std::string fifty(50, 'a');
    std::string kana;
    for (int i = 0; i < 30; ++i) kana += cp932("あ");
    // A cell is 8 pixels wide and a double-byte character takes two. The prefix with its last
    // space is 9 cells and オフボーカル 12, together 21, so that text starts 168 pixels left of the
    // screen's right edge.
    const struct {
        std::string title;  // CP932
        int x;
        std::string shown;
    } cases[] = {
        {"", kSoundIndicatorX, cp932("音声 2/2")},
        {cp932("オフボーカル"), kScreenWidth - 21 * 8, cp932("音声 2/2 オフボーカル")},
        {"jpn", kSoundIndicatorX, cp932("音声 2/2 jpn")},
        {"Inst", kSoundIndicatorX, cp932("音声 2/2 Inst")},  // 13 cells: as far as 536 reaches
        {"Instr", kScreenWidth - 14 * 8, cp932("音声 2/2 Instr")},
        // Beyond 40 cells from x 320 the text is cut at the right edge.
        {fifty, kSoundIndicatorWideX, cp932("音声 2/2 ") + std::string(31, 'a')},
        // 9 bytes then double-byte characters: the 40th byte would be half of one.
        {kana, kSoundIndicatorWideX, cp932("音声 2/2 ") + kana.substr(0, 30)},
        {"a" + kana, kSoundIndicatorWideX, cp932("音声 2/2 a") + kana.substr(0, 30)},
        {"ab\x82", kSoundIndicatorX, cp932("音声 2/2 ab")},  // a lead byte without its second
    };
    for (const auto& c : cases) {
        SoundChoice choice{SoundChoiceKind::Track, 1, 2};
        std::snprintf(choice.title, sizeof choice.title, "%s", c.title.c_str());
        char text[kSoundTitleSize + 32];
        formatSoundChoiceText(choice, text, sizeof text);
        // The place comes back as the result, while the text is compared after both calls, so a
        // cut made by either of them is seen.
        const int x = fitIndicator(text);
        EXPECT_EQ(x, c.x) << c.title;
        EXPECT_EQ(text, c.shown) << c.title;
        EXPECT_LE(x + int(std::strlen(text)) * 8, kScreenWidth) << c.title;
    }
    // Texts that always fit stay where the indicator has always been.
    for (const char* fits : {"キー ♯2", "音量 -40dB", "音声 ステレオ", "歌詞 非表示", "歌詞 なし"}) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", cp932(fits).c_str());
        EXPECT_EQ(fitIndicator(text), kSoundIndicatorX) << fits;
        EXPECT_EQ(text, cp932(fits));
    }
    char text[32];
    formatNoLyricsText(text, sizeof text);
    EXPECT_EQ(text, cp932("歌詞 なし"));
}

TEST_F(SoundChoiceKeys, VShowsTheNameOfTheTrackItMovesTo) {
    // One name for each track in track order; the empty third entry is a track without a name.
    // This is set before startSong, which opens the video.
    platform.videoSoundTitles["v1.mp4"] = {cp932("ボーカル入り"), cp932("オフボーカル"), ""};
    startSong("0001", {SoundChoiceKind::Track, 0, 3});
    frame({KeyV});
    Shown shown = indicatorLine(platform);
    EXPECT_EQ(shown.text, cp932("音声 2/3 オフボーカル"));
    EXPECT_EQ(shown.x, kScreenWidth - 21 * 8) << "moved left so that it ends at the right edge";
    frame();
    frame({KeyV});
    shown = indicatorLine(platform);
    EXPECT_EQ(shown.text, cp932("音声 3/3")) << "a track without a name as before";
    EXPECT_EQ(shown.x, kSoundIndicatorX);
    frame();
    frame({KeyV});
    EXPECT_EQ(indicatorLine(platform).text, cp932("音声 1/3 ボーカル入り"));
}

TEST_F(SoundChoiceKeys, LOnASongWithoutLyricsSaysSoAndChangesNothing) {
    platform.videosWithoutLyrics.insert("v1.mp4");
    startSong("0001", {SoundChoiceKind::Track, 0, 1});
    // On a song with lyrics the second press would read 歌詞 表示; here both presses give the same
    // text and LyricsHidden stays false.
    for (int press = 0; press < 2; ++press) {
        frame({KeyL});
        EXPECT_EQ(indicator(), cp932("歌詞 なし"));
        EXPECT_FALSE(state.song.sound.LyricsHidden);
        frame();
    }
    EXPECT_TRUE(playing().lyricsCalls.empty()) << "nothing asked of the video";
    // The last press and the frame after it were frames 1 and 2 of the indicator, so these 120 end
    // at frame 122, past its end.
    for (int i = 0; i < kSoundIndicatorFrames; ++i) frame();
    EXPECT_EQ(indicator(), "") << "shown for as long as any other change";
}

}  // namespace
