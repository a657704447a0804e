// When the break music is raised and lowered, on the fake platform: from the first
// waiting frame after the logo, through the 2000 ms wait and the NEXT card, lowered
// over the card's last 120 frames so it is silent from the song's first picture,
// raised again before the wait that follows a song's end; B for the next track on
// the waiting screen and the card only; line 13 decides whether it starts at all.
#include "app/break_music_cues.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace {

using Call = FakePlatform::BreakMusicCall;

class BreakMusicCuesTest : public Scenario, public ::testing::Test {
protected:
    // Frames run until the card hands over, and the frame (counted from the card's
    // first) in which each break-music call came.
    void toPlaying(const char* number) {
        submit(number);
        ASSERT_EQ(state.run.ScreenState, Next);
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
    }
    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }
    const std::vector<Call>& calls() const { return platform.breakMusicCalls; }
};

TEST_F(BreakMusicCuesTest, RaisedInTheFirstWaitingFrameAfterTheLogoNotBefore) {
    idle(419);
    EXPECT_TRUE(calls().empty()) << "silent during the logo";
    frame();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].what, "raise");
    EXPECT_EQ(calls()[0].fadeMs, 2000);
    EXPECT_EQ(calls()[0].waitsBefore, 1u) << "after the 3250 ms black wait, with the first waiting screen";
    idle(100);
    EXPECT_EQ(calls().size(), 1u) << "raised once, it stays";
}

TEST_F(BreakMusicCuesTest, OnThroughTheWaitAndCardLoweredOverItsLastTwoSecondsRaisedAtTheSongsEnd) {
    toWaiting();
    frame();
    ASSERT_EQ(calls().size(), 1u);
    submit("0001");
    ASSERT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(calls().size(), 1u) << "still on through the 2000 ms wait";
    int framesAfterLower = -1;
    for (int i = 0; i < 700 && state.run.ScreenState != Playing; ++i) {
        frame();
        if (framesAfterLower >= 0) ++framesAfterLower;
        if (framesAfterLower < 0 && calls().size() == 2) framesAfterLower = 0;
    }
    ASSERT_EQ(state.run.ScreenState, Playing);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].what, "lower");
    EXPECT_EQ(calls()[1].fadeMs, 2000);
    EXPECT_EQ(framesAfterLower, 120) << "2 s of frames before the song's first picture";

    idle(300);
    EXPECT_EQ(calls().size(), 2u) << "nothing under the song";

    const std::size_t waitsBeforeEnd = platform.waits.size();
    playing().status = 0;
    frame();
    ASSERT_EQ(state.run.ScreenState, Waiting);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].what, "raise");
    EXPECT_EQ(calls()[2].fadeMs, 2000);
    EXPECT_EQ(calls()[2].waitsBefore, waitsBeforeEnd)
        << "raised before the 4200 ms wait, so it sounds under it";
    EXPECT_EQ(platform.waits.back(), 4200);
    idle(10);
    EXPECT_EQ(calls().size(), 3u);
}

TEST_F(BreakMusicCuesTest, AReservedSongsCardHasItUnderItAndLowersItAgain) {
    toWaiting();
    toPlaying("0001");
    // Reserve 0002 while 0001 plays.
    tap(KeyEnter);
    for (const char* d = "0002"; *d; ++d) tap(digitKey(*d - '0'));
    frame({KeyEnter});
    idle(400);
    const std::size_t before = calls().size();
    playing().status = 0;
    frame();
    ASSERT_EQ(state.run.ScreenState, Next);
    ASSERT_EQ(calls().size(), before + 1);
    EXPECT_EQ(calls().back().what, "raise");
    EXPECT_EQ(platform.waits.back(), 2000);
    EXPECT_EQ(calls().back().waitsBefore, platform.waits.size() - 1) << "raised before the 2000 ms wait";
    throughNextCard();
    ASSERT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(calls().back().what, "lower");
}

TEST_F(BreakMusicCuesTest, AVideoThatDoesNotOpenBringsItBackAtOnce) {
    toWaiting();
    platform.videoFiles.erase("v1.mp4");
    submit("0001");
    for (int i = 0; i < 2000 && state.run.ScreenState == Next; ++i) frame();
    // The first playing frame finds no video: the song ends there, and the music comes back.
    EXPECT_EQ(state.run.ScreenState, Waiting);
    ASSERT_GE(calls().size(), 3u);
    EXPECT_EQ(calls()[calls().size() - 2].what, "lower");
    EXPECT_EQ(calls().back().what, "raise");
    EXPECT_EQ(platform.waits.back(), 4200);
}

TEST_F(BreakMusicCuesTest, BGoesToTheNextTrackOnTheWaitingScreenAndTheCardOnly) {
    toWaiting();
    frame();
    frame({KeyB});
    frame({KeyB});  // held: acts once
    frame();
    EXPECT_EQ(calls().back().what, "next");
    std::size_t nexts = 0;
    for (const Call& c : calls()) nexts += c.what == "next";
    EXPECT_EQ(nexts, 1u);
    submit("0001");
    idle(10);
    tap(KeyB);
    EXPECT_EQ(calls().back().what, "next") << "on the NEXT card";
    throughNextCard();
    const std::size_t during = calls().size();
    tap(KeyB);
    tap(KeyB);
    EXPECT_EQ(calls().size(), during) << "B does nothing under a song";
}

TEST(BreakMusicStart, LineThirteenDecidesWhetherItStarts) {
    struct Case {
        const char* name;
        const char* line13;  // null: the file ends after line 12
        bool started;
    };
    const Case cases[] = {
        {"a twelve-line file", nullptr, true},
        {"1", "1", true},
        {"0", "0", false},
        {"2", "2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        std::vector<std::string> values = {"0", "H", "0", "0", "0", "0", "0", "0", "1", "0"};
        if (c.line13) values.push_back(c.line13);
        const std::string file = settingsFile(values);
        writeFile("data/config.csv", file);
        FakePlatform platform;
        AppState state;
        ASSERT_TRUE(startUp(state, platform));
        EXPECT_EQ(platform.breakMusicFolder, c.started ? "bgm" : "");
    }
}

}  // namespace
