// The host's keys during a song on the fake platform: Space holds the song and lets
// it go on, Left / Right move it 10 s, Minus / Equals step the tempo, Escape stops it
// with a fade. What each press asks of the video and the sound, what shows at the
// indicator's place and as the tempo mark, the latch, the screens where the keys do
// nothing, and the song's end putting the tempo and the hold back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/playback_screen.h"
#include "support/scenario.h"

namespace {

// The order counts in the latch test: Space comes first, Left before Right and Minus before
// Equals, which gives the expected hold, the moves to 0 and 10000, and the tempos 95 and 100.
constexpr int kHostKeys[] = {KeySpace, KeyLeft, KeyRight, KeyMinus, KeyEquals};
// Lengths count ten million to the second, while positions are in milliseconds: 1800000000 is 180
// s, or position 180000.
constexpr int64_t kSongLength = 1'800'000'000;  // every catalogue song of the scenario: 180 s

// The text on the indicator's line (it starts further left the longer it is), or "".
const DrawCall* indicatorCall(const FakePlatform& p) {
    // Matched by y alone, since x depends on the text. The pointer goes into p.calls, so read it
    // before the next frame replaces them.
    for (const DrawCall& c : p.calls) {
        if (c.op == "text" && c.y == kSoundIndicatorY) return &c;
    }
    return nullptr;
}

// A player with song 1 playing, and what its last frame drew.
struct Song : Scenario {
    void startSong() {
        toWaiting();
        submit("0001");
        throughNextCard();
    }
    // Runs on until the banner of the reservation is gone, for at most 400 frames, so that one
    // that stayed would not hang the test.
    void reserve(const char* fourDigits) {
        submit(fourDigits);
        for (int i = 0; i < 400 && state.song.banner.BannerOn == 1; ++i) frame();
    }
    // Looked up anew at each call, so after a song change it is the new song's video. A test that
    // needs the old one past its end takes a reference beforehand.
    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }
    std::string indicator() const {
        const DrawCall* c = indicatorCall(platform);
        return c ? c->text : "";
    }
    std::string textAt(int x, int y) const {
        auto t = platform.textsAt(x, y);
        return t.empty() ? "" : t[0].text;
    }
    std::string tempoMark() const { return textAt(kTempoMarkX, kTempoMarkY); }
    void taps(int key, int times) {
        for (int i = 0; i < times; ++i) tap(key);
    }
};

// Adds only the test framework to Song. Tests whose rows each need a fresh song build a Song of
// their own, so no tempo, hold or position passes from row to row.
class HostKeys : public Song, public ::testing::Test {
protected:
    void SetUp() override {
        startSong();
        ASSERT_EQ(state.run.ScreenState, Playing);
    }
};

TEST(HostKeyTexts, HeldPlaceAndTempoAsTheIndicatorAndTheMarkShowThem) {
    char text[64];
    // The held, place and tempo texts are each checked against cp932() and against bytes written
    // out, so a wrong conversion in the helper would show too.
    formatHeldText(text, sizeof text);
    EXPECT_EQ(text, cp932("一時停止"));
    EXPECT_EQ(std::string(text), "\x88\xEA\x8E\x9E\x92\xE2\x8E\x7E");

    // Positions are in ms, lengths ten million to the second: 83000 is 1 min 23 s and 2960000000
    // is 296 s, or 4 min 56 s. Minutes do not roll over into hours, so 3723 s reads 62 min 3 s. A
    // length of -1 leaves out the second half.
    const struct {
        int positionMs;
        int64_t length;
        const char* text;
    } places[] = {
        {83'000, 2'960'000'000, "1分23秒 / 4分56秒"},
        {83'999, 2'969'999'999, "1分23秒 / 4分56秒"},  // whole seconds, cut down
        {0, kSongLength, "0分0秒 / 3分0秒"},           // as the NEXT card writes a length
        {3'723'000, 40'000'000'000, "62分3秒 / 66分40秒"},
        {83'000, -1, "1分23秒"},  // the length not known yet
    };
    for (const auto& c : places) {
        formatPlaceText(c.positionMs, c.length, text, sizeof text);
        EXPECT_EQ(text, cp932(c.text)) << c.text;
    }
    // A cell kept free at the right edge, also where a long text is cut.
    std::string wide(50, 'a');
    // fitIndicator shortens the buffer in place and returns the x to draw at. The string object
    // still counts 50 characters, so the new length is read through c_str(), up to the terminator.
    EXPECT_EQ(fitIndicator(wide.data(), 1), kSoundIndicatorWideX);
    EXPECT_EQ(std::string(wide.c_str()).size(), size_t((kScreenWidth - kSoundIndicatorWideX) / 8 - 1));
    formatPlaceText(83'000, 2'960'000'000, text, sizeof text);
    EXPECT_EQ(std::string(text),
              "1\x95\xAA"
              "23\x95\x62 / 4\x95\xAA"
              "56\x95\x62");

    const struct {
        int percent;
        const char* text;
        const char* mark;
    } tempos[] = {{80, "テンポ 80%", "80%"},
                  {95, "テンポ 95%", "95%"},
                  {100, "テンポ 100%", "100%"},
                  {120, "テンポ 120%", "120%"}};
    for (const auto& c : tempos) {
        char mark[16];
        formatTempoText(c.percent, text, sizeof text);
        formatTempoMark(c.percent, mark, sizeof mark);
        EXPECT_EQ(text, cp932(c.text)) << c.percent;
        EXPECT_EQ(mark, cp932(c.mark)) << c.percent;
    }
    formatTempoText(95, text, sizeof text);
    EXPECT_EQ(std::string(text), "\x83\x65\x83\x93\x83\x7C 95%");
}

TEST(HostKeysOffThePlaybackScreen, DoNothingOnTheLogoWaitingAndNextScreens) {
    // Built here and not by the fixture, because the checks begin on the logo, before any song is
    // chosen.
    Song s;
    // Presses each key for one frame and lets go for one, which frees the latch; otherwise only
    // the first key would be a fresh press. The recorded calls pile up over the whole test, so
    // each check covers the earlier screens too.
    auto pressAll = [&](const char* where) {
        for (int key : kHostKeys) {
            s.frame({key});
            EXPECT_EQ(s.indicator(), "") << where << ", key " << key;
            EXPECT_EQ(s.tempoMark(), "") << where << ", key " << key;
            s.frame();
        }
        EXPECT_TRUE(s.platform.soundTempoCalls.empty()) << where;
        for (const FakeVideo& v : s.platform.videos) {
            EXPECT_TRUE(v.holdCalls.empty()) << where;
            EXPECT_TRUE(v.moves.empty()) << where;
            EXPECT_EQ(v.pauses, 0) << where;
            EXPECT_TRUE(v.fadeOuts.empty()) << where;
        }
        EXPECT_EQ(s.state.song.sound.TempoPercent, kTempoNormalPercent) << where;
        EXPECT_FALSE(s.state.song.sound.Held) << where;
    };
    s.frame();
    ASSERT_EQ(s.state.run.ScreenState, Logo);
    pressAll("logo");
    s.toWaiting();
    s.frame();
    pressAll("waiting");
    // The number entry goes on around them.
    KeyScript script;
    // Without the host keys this is Enter, 0, 0, 0, 1, Enter. Reaching NEXT shows that they
    // neither changed nor closed the entry.
    for (int key : {int(KeyEnter), int(Key0), int(KeySpace), int(Key0), int(KeyRight), int(Key0),
                    int(KeyEquals), int(Key1), int(KeyEnter)}) {
        script.press({key});
    }
    s.play(script);
    ASSERT_EQ(s.state.run.ScreenState, Next) << "0001 chosen with host keys between its digits";
    pressAll("NEXT");
    // The presses before took ten frames; 60 more bring the card past frame 68, where it opens the
    // video, so the next round also checks the calls on a FakeVideo.
    s.idle(60);
    pressAll("NEXT, its video open");
    ASSERT_EQ(s.state.run.ScreenState, Next);
    s.throughNextCard();
    ASSERT_EQ(s.state.run.ScreenState, Playing);
    // A press made on an earlier screen must not take effect later: the song starts running and at
    // 100.
    EXPECT_FALSE(s.playing().held);
    EXPECT_EQ(s.platform.soundTempo, 100);
}

TEST_F(HostKeys, EachKeyActsInTheFrameOfItsPress) {
    playing().position = 83'000;
    // The rows are steps of one song, not separate cases: each expected position and tempo builds
    // on the rows above, so their order is fixed. Positions compare exactly because the fake video
    // stands still between the moves in this test.
    const struct {
        int key;
        bool held;
        int positionMs;  // where the video stands after the press
        int tempo;
        const char* shown;
        const char* mark;  // the tempo mark, "" none
    } presses[] = {
        {KeyRight, false, 93'000, 100, "1分33秒 / 3分0秒", ""},
        {KeyLeft, false, 83'000, 100, "1分23秒 / 3分0秒", ""},
        {KeyEquals, false, 83'000, 105, "テンポ 105%", "105%"},
        {KeyMinus, false, 83'000, 100, "テンポ 100%", ""},
        {KeyMinus, false, 83'000, 95, "テンポ 95%", "95%"},
        {KeySpace, true, 83'000, 95, "一時停止", "95%"},
        // Moved and re-tempoed while held: it stays held, and the hold is what shows.
        {KeyLeft, true, 73'000, 95, "一時停止", "95%"},
        {KeyEquals, true, 73'000, 100, "一時停止", ""},
        // Let go: the last change shows for what is left of its 2 s.
        {KeySpace, false, 73'000, 100, "テンポ 100%", ""},
    };
    for (const auto& c : presses) {
        SCOPED_TRACE(c.shown);
        frame({c.key});
        EXPECT_EQ(playing().held, c.held);
        EXPECT_EQ(playing().position, c.positionMs);
        // A held song still counts as playing; status 0 would end it.
        EXPECT_EQ(playing().status, 1);
        EXPECT_EQ(platform.soundTempo, c.tempo);
        EXPECT_EQ(state.song.sound.TempoPercent, c.tempo);
        EXPECT_EQ(indicator(), cp932(c.shown)) << "shown in the frame of the press";
        EXPECT_EQ(tempoMark(), cp932(c.mark));
        // A frame without keys frees the latch for the next row.
        frame();
    }
    EXPECT_EQ(playing().moves, (std::vector<int>{93'000, 83'000, 73'000}));
    EXPECT_EQ(platform.soundTempoCalls, (std::vector<int>{105, 100, 95, 100}));
    EXPECT_EQ(playing().holdCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(playing().pauses, 0);
    EXPECT_TRUE(playing().fadeOuts.empty());
    EXPECT_TRUE(platform.soundKeyCalls.empty()) << "the tempo keeps the key";
}

TEST_F(HostKeys, AHeldKeyActsOnceAndTheLatchHoldsThemLikeEveryKey) {
    KeyScript script;
    for (int key : kHostKeys) script.hold({key}, 30);  // the latch stays set from one to the next
    play(script);
    // Only Space, the first key, met a free latch; the other four went down while it was set.
    EXPECT_EQ(playing().holdCalls, std::vector<bool>{true});
    EXPECT_TRUE(playing().moves.empty());
    EXPECT_TRUE(platform.soundTempoCalls.empty());

    for (int key : kHostKeys) {
        // One empty frame before each key frees the latch, so all five act: the hold ends, Left
        // finds position 0, Right goes to 10000, and the tempo goes to 95 and back.
        script.idle(1);
        script.hold({key}, 30);
    }
    script.idle(1);
    play(script);
    EXPECT_EQ(playing().holdCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(playing().moves, (std::vector<int>{0, 10'000})) << "back from 0 stays at 0";
    EXPECT_EQ(platform.soundTempoCalls, (std::vector<int>{95, 100}));

    // A second key while the first is held does nothing, and a held host key keeps the
    // latch from Enter too.
    frame({KeyRight});
    frame({KeyRight, KeyEquals});
    frame({KeyRight, KeyEquals, KeyEnter});
    EXPECT_EQ(playing().moves.size(), 3u);
    EXPECT_EQ(platform.soundTempoCalls.size(), 2u);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    frame();
    frame({KeyEnter});
    EXPECT_EQ(state.run.entry.EntryOpen, 1) << "free again once every key is up";
}

TEST_F(HostKeys, TheTempoStaysWithin80And120AndAPressAtAnEndStillShowsIt) {
    taps(KeyEquals, 6);
    EXPECT_EQ(platform.soundTempoCalls, (std::vector<int>{105, 110, 115, 120}));
    frame({KeyEquals});
    EXPECT_EQ(indicator(), cp932("テンポ 120%"));
    EXPECT_EQ(tempoMark(), cp932("120%"));
    frame();
    // From 120 to 80 is eight steps, so four of the twelve presses come when the end is already
    // reached. Together with the four steps up that makes 12 calls.
    taps(KeyMinus, 12);
    EXPECT_EQ(platform.soundTempo, 80);
    EXPECT_EQ(platform.soundTempoCalls.size(), 4u + 8u);
    frame({KeyMinus});
    EXPECT_EQ(indicator(), cp932("テンポ 80%"));
    EXPECT_EQ(tempoMark(), cp932("80%"));
    EXPECT_EQ(platform.soundTempoCalls.size(), 12u) << "nothing sent beyond the end";
    EXPECT_EQ(platform.soundTempoCalls.back(), 80);
}

TEST(HostKeyMoves, LeftAndRightMoveTenSecondsWithinTheSong) {
    // 170000 + 10000 is exactly the length, and that already counts as the end: the video is
    // paused, not moved. 169999 is the last start that still moves, to 179999. With length -1 the
    // move to 185000 goes through and the place shows without a length.
    const struct {
        int fromMs;
        int64_t length;
        int key;
        std::vector<int> moves;
        int pauses;
        const char* shown;  // "" when the song ends instead
    } cases[] = {
        {83'000, kSongLength, KeyLeft, {73'000}, 0, "1分13秒 / 3分0秒"},
        {4'000, kSongLength, KeyLeft, {0}, 0, "0分0秒 / 3分0秒"},  // not before the start
        {169'999, kSongLength, KeyRight, {179'999}, 0, "2分59秒 / 3分0秒"},
        // To the end or past it: the video stops as at its own end.
        {170'000, kSongLength, KeyRight, {}, 1, ""},
        {175'000, kSongLength, KeyRight, {}, 1, ""},
        // While the length is not known there is no end to reach.
        {175'000, -1, KeyRight, {185'000}, 0, "3分5秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromMs);
        Song s;
        s.startSong();
        ASSERT_EQ(s.state.run.ScreenState, Playing);
        s.playing().position = c.fromMs;
        s.playing().length = c.length;
        s.platform.waits.clear();
        s.frame({c.key});
        EXPECT_EQ(s.playing().moves, c.moves);
        EXPECT_EQ(s.playing().pauses, c.pauses);
        EXPECT_EQ(s.indicator(), cp932(c.shown));
        EXPECT_EQ(s.state.run.ScreenState, Playing);
        // The press only pauses the video; the frame after it finds the song over and leaves the
        // screen.
        s.frame();
        if (c.pauses == 0) {
            EXPECT_EQ(s.state.run.ScreenState, Playing);
        } else {
            EXPECT_EQ(s.state.run.ScreenState, Waiting) << "ended in the next frame";
            EXPECT_EQ(s.platform.waits, std::vector<int>{4200});
            EXPECT_TRUE(s.platform.videos.back().fadeOuts.empty()) << "an end, not a stop: no fade";
        }
    }
}

TEST_F(HostKeys, ASongThatEndedInThisFrameIsNeitherMovedNorHeld) {
    // Far from both ends, so a missing move cannot come from the limits of the song.
    playing().position = 60'000;
    playing().status = 0;  // played to its end
    FakeVideo& ended = playing();
    frame({KeyRight});
    EXPECT_EQ(state.run.ScreenState, Waiting);
    EXPECT_TRUE(ended.moves.empty());
    EXPECT_TRUE(ended.released);
    EXPECT_EQ(indicator(), "");

    Song s;
    s.startSong();
    s.playing().status = 0;
    FakeVideo& alsoEnded = s.playing();
    s.frame({KeySpace});
    EXPECT_TRUE(alsoEnded.holdCalls.empty());
    EXPECT_FALSE(s.state.song.sound.Held);
}

TEST_F(HostKeys, AHeldSongNeitherMovesNorEndsAndReservationsGoOn) {
    reserve("0002");
    ASSERT_EQ(state.run.queue.WaitPlaying[0], 2);
    platform.videoMsPerPresent = 1000;  // the 180 s song would end within 180 frames
    playing().position = 60'000;
    tap(KeySpace);
    ASSERT_TRUE(playing().held);
    reserve("0003");
    EXPECT_EQ(state.run.queue.WaitPlaying[1], 3) << "reserved while held";
    int shown = 0;
    // 300 frames at 1 s each would run far past the 120 s that are left, so only a real hold keeps
    // the position at 60000.
    for (int i = 0; i < 300; ++i) {
        frame();
        if (indicator() == cp932("一時停止")) ++shown;
    }
    EXPECT_EQ(shown, 300) << "the hold shows for as long as it lasts";
    EXPECT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(playing().status, 1);
    EXPECT_EQ(playing().position, 60'000);
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 2) << "the queue has not moved";

    tap(KeySpace);
    EXPECT_FALSE(playing().held);
    EXPECT_EQ(indicator(), "");
    // 120 s are left at 1 s a frame, so 200 frames are enough.
    for (int i = 0; i < 200 && state.run.ScreenState == Playing; ++i) frame();
    EXPECT_EQ(state.run.ScreenState, Next) << "it went on and ended by itself";
    EXPECT_EQ(state.run.queue.NowPlaying, 2);
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 3);
}

TEST(HostKeysAtTheSongsEnd, TheNextSongAndTheWaitingScreenStartAt100NotHeld) {
    enum class End { Escape, ItsEnd, PastTheEnd };
    const struct {
        const char* name;
        // Each of the tempoPresses steps the tempo up by 5 from 100, so 2 is 110; the row with 0
        // covers a song whose tempo was never touched.
        End end;
        bool held;
        int tempoPresses;  // Equals before the end
        bool reserved;
    } cases[] = {
        {"Escape on a held song, to the next", End::Escape, true, 2, true},
        {"Escape, to the waiting screen", End::Escape, false, 3, false},
        {"its own end, to the next", End::ItsEnd, false, 1, true},
        {"its own end at 100, to the waiting screen", End::ItsEnd, false, 0, false},
        {"forward past the end while held", End::PastTheEnd, true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song s;
        s.startSong();
        ASSERT_EQ(s.state.run.ScreenState, Playing);
        if (c.reserved) s.reserve("0002");
        s.taps(KeyEquals, c.tempoPresses);
        if (c.held) s.tap(KeySpace);
        FakeVideo& song = s.playing();
        ASSERT_EQ(song.held, c.held);
        switch (c.end) {
            case End::Escape:
                s.tap(KeyEscape);
                EXPECT_EQ(song.fadeOuts, std::vector<int>{500});
                EXPECT_EQ(song.pauses, 0);
                break;
            case End::ItsEnd:
                song.status = 0;
                s.frame();
                EXPECT_TRUE(song.fadeOuts.empty());
                break;
            case End::PastTheEnd:
                // 175000 + 10000 lies past the 180000 of the song, which ends it even while held.
                song.position = 175'000;
                s.tap(KeyRight);
                EXPECT_EQ(song.pauses, 1);
                EXPECT_TRUE(song.fadeOuts.empty());
                break;
        }
        EXPECT_EQ(s.state.run.ScreenState, c.reserved ? Next : Waiting);
        EXPECT_EQ(s.platform.soundTempo, 100);
        EXPECT_EQ(s.state.song.sound.TempoPercent, kTempoNormalPercent);
        EXPECT_FALSE(s.state.song.sound.Held);
        if (c.tempoPresses == 0) {
            EXPECT_TRUE(s.platform.soundTempoCalls.empty()) << "a song at 100 sends no reset";
        } else {
            // Each press sends one call and the end one more: two presses give 105, 110, 100.
            ASSERT_EQ(s.platform.soundTempoCalls.size(), size_t(c.tempoPresses) + 1);
            EXPECT_EQ(s.platform.soundTempoCalls.back(), 100);
        }
        if (c.reserved) {
            s.throughNextCard();
            ASSERT_EQ(s.state.run.ScreenState, Playing);
            EXPECT_TRUE(s.playing().holdCalls.empty());
            EXPECT_EQ(s.tempoMark(), "") << "no tempo mark for the new song";
            EXPECT_EQ(s.indicator(), "");
            // From a tempo carried over, the step would give a higher value; 105 shows that the
            // count starts again at 100.
            s.tap(KeyEquals);
            EXPECT_EQ(s.platform.soundTempoCalls.back(), 105) << "the tempo steps on from 100";
        } else {
            s.frame();
            EXPECT_EQ(s.tempoMark(), "");
        }
    }
}

TEST_F(HostKeys, ThePlaceShowsFor2sAtTheRightEdgeAndTheMarksStandApart) {
    frame({KeyRight});
    int shown = 0;
    // Checked before each frame, so the frame of the press counts as the first of the 120; the 80
    // rounds after that show that the text goes away.
    for (int i = 0; i < 200; ++i) {
        if (indicator() == cp932("0分10秒 / 3分0秒")) ++shown;
        frame();
    }
    EXPECT_EQ(shown, 120) << "2 s at 60 frames a second";

    playing().position = 83'000;
    playing().length = 2'960'000'000;
    frame({KeyRight});
    const DrawCall* place = indicatorCall(platform);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->text, cp932("1分33秒 / 4分56秒"));
    // A byte is one cell of 8 px and a CP932 kanji takes two, so the 17 bytes here are 136 px
    // wide.
    EXPECT_EQ(place->x + int(place->text.size()) * 8, kScreenWidth - 8)
        << "ends a cell before the right edge, room for the font's slightly wider glyphs";
    EXPECT_EQ(place->color, state.run.TextColor);
    frame();

    // The widest marks side by side, on one line under the indicator.
    taps(KeyUp, 6);
    taps(KeyEquals, 4);
    frame();
    EXPECT_EQ(textAt(kKeyMarkX, kKeyMarkY), cp932("♯6"));
    EXPECT_EQ(tempoMark(), cp932("120%"));
    EXPECT_LE(kTempoMarkX + 4 * 8, kKeyMarkX) << "the tempo mark ends before the key mark";
    EXPECT_GE(kTempoMarkY, kSoundIndicatorY + 16) << "one line of the default font under the indicator";
    EXPECT_LE(kKeyMarkX + int(cp932("♯6").size()) * 8, kScreenWidth);
}

}  // namespace
