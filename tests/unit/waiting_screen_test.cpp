/*
 * Runs the program on the fake platform from start-up through the logo to the waiting screen, and
 * checks what is drawn, counted and asked of the platform. The fixture's tests begin on the logo;
 * toWaiting() takes them past it, and after each frame they read back that frame's draw calls. The
 * counters behind the ticker, the slides and the logo live in the run's state, so the frame
 * numbers in the tests are exact. The StartUp tests use no fixture: each makes its own platform
 * and a temporary work folder, with or without a settings file.
 */
#include "screens/waiting_screen.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace {

class LogoAndWaiting : public Scenario, public ::testing::Test {
protected:
    // Gives the first brightness set in the frame, or -1 for none. The frame that ends the logo
    // sets it twice, so that test reads the list itself.
    int brightnessSet() {
        auto b = platform.ofOp("bright");
        return b.empty() ? -1 : b.front().x;
    }
    // The ticker is known by its y of 430. Its x falls to -849 on the way, so the value for "not
    // drawn" has to lie far below that.
    int tickerX() {
        for (const DrawCall& c : platform.calls)
            if (c.op == "text" && c.y == 430) return c.x;
        return -10000;
    }
};

TEST_F(LogoAndWaiting, LogoFadesByTheTable) {
    std::vector<int> set;
    for (int f = 1; f <= 419; ++f) {
        frame();
        set.push_back(brightnessSet());
        auto logo = platform.ofOp("stretched");
        ASSERT_EQ(logo.size(), 1u);
        EXPECT_EQ(logo[0].x2, 641);
        EXPECT_EQ(logo[0].y2, 481);
        EXPECT_TRUE(logo[0].transparent);
    }
    // Entry n belongs to frame n + 1. The brightness rises by 5 a frame: 5 in frame 1, 5 * 51 =
    // 255 in frame 51, then 260. From 255 in frame 360 it takes 51 frames to fall to 0 in frame
    // 411.
    EXPECT_EQ(set[0], 5);
    EXPECT_EQ(set[50], 255);   // frame 51
    EXPECT_EQ(set[51], 260);   // frame 52: above 255, the platform clamps
    EXPECT_EQ(set[358], 260);  // frame 359
    EXPECT_EQ(set[359], 255);  // frame 360
    EXPECT_EQ(set[410], 0);    // frame 411
    EXPECT_EQ(set[418], 0);    // frame 419
    EXPECT_EQ(state.run.ScreenState, Logo);
    EXPECT_TRUE(platform.waits.empty());
}

TEST_F(LogoAndWaiting, LogoEndsWithTheBlackWaitThenTheFirstWaitingScreenInTheSameFrame) {
    idle(419);
    frame();
    EXPECT_EQ(platform.waits, std::vector<int>{3250});
    EXPECT_EQ(state.run.ScreenState, Waiting);
    auto bright = platform.ofOp("bright");
    ASSERT_EQ(bright.size(), 2u);
    EXPECT_EQ(bright[0].x, 0) << "the last logo picture is black";
    EXPECT_EQ(bright[1].x, 255) << "brightness restored for the waiting screen";
    EXPECT_EQ(tickerX(), 649) << "first waiting frame drawn after the wait";
    EXPECT_EQ(state.run.waiting.LogoFrames, 0);
}

TEST_F(LogoAndWaiting, WaitingScreenDrawsInItsOrder) {
    toWaiting();
    // A header of "%d" would come out changed if it were used as a format string.
    state.run.settings.HeaderText[0] = '%';
    state.run.settings.HeaderText[1] = 'd';
    state.run.settings.HeaderText[2] = '\0';
    platform.now = DateTime{2026, 3, 4, 5, 6, 7};
    frame();
    const auto& c = platform.calls;
    // Stops the test before entries 0 to 7 are read. Their positions in the list are the drawing
    // order.
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(c[0].op, "text");
    EXPECT_EQ(c[0].text, "%d") << "header drawn as plain text";
    EXPECT_EQ(c[1].op, "line");
    EXPECT_EQ((std::vector<int>{c[1].x, c[1].y, c[1].x2, c[1].y2}), (std::vector<int>{0, 30, 641, 30}));
    EXPECT_EQ((std::vector<int>{c[3].x, c[3].y, c[3].x2, c[3].y2}), (std::vector<int>{400, 481, 460, 450}));
    EXPECT_EQ(c[5].text, cp932("ただいま選曲受付中です！Enterキーを押して、選曲番号を入力してください！"));
    EXPECT_EQ(c[6].op, "stretched");
    EXPECT_EQ((std::vector<int>{c[6].x, c[6].y, c[6].x2, c[6].y2}), (std::vector<int>{0, 30, 641, 420}));
    EXPECT_FALSE(c[6].transparent);
    EXPECT_EQ(c[7].text, cp932("2026年3月4日 5時6分7秒")) << "no leading zeros";
    EXPECT_EQ(c[7].x, 0);
    EXPECT_EQ(c[7].y, 460);
}

TEST_F(LogoAndWaiting, TickerRunsFor1500FramesThenStartsAgain) {
    toWaiting();
    std::map<int, int> xAt;
    for (int f = 1; f <= 1501; ++f) {
        frame();
        if (f == 1 || f == 1499 || f == 1500 || f == 1501) xAt[f] = tickerX();
    }
    // x is 650 less the ticker's frame count: 650 - 1 = 649 and 650 - 1499 = -849. In frame 1500
    // the count is back at 0, which gives 650.
    EXPECT_EQ(xAt[1], 649);
    EXPECT_EQ(xAt[1499], -849);
    EXPECT_EQ(xAt[1500], 650);
    EXPECT_EQ(xAt[1501], 649);
}

TEST_F(LogoAndWaiting, SlideChangesEvery600FramesByRandomSeven) {
    toWaiting();
    state.run.resources.SlideImages[0] = 10;
    state.run.resources.SlideImages[5] = 15;
    // The next random number will be 5. The 600th frame asks for one with the limit 7 and turns
    // from slide 0, handle 10, to slide 5, handle 15.
    platform.randoms = {5};
    idle(599);
    EXPECT_EQ(platform.ofOp("stretched")[0].handle, 10);
    EXPECT_TRUE(platform.randomLimits.empty());
    frame();
    EXPECT_EQ(platform.randomLimits, std::vector<int>{7});
    EXPECT_EQ(platform.ofOp("stretched")[0].handle, 15);
    EXPECT_EQ(state.run.waiting.SlideFrames, 0);
}

TEST_F(LogoAndWaiting, TickerAndSlideshowCarryOnAfterASong) {
    toWaiting();
    idle(100);
    submit("0001");
    throughNextCard();
    platform.videos.back().status = 0;  // the song ends
    frame();
    ASSERT_EQ(state.run.ScreenState, Waiting);
    frame();
    // Comes to 538, that is 112 steps. The frames of the NEXT card and of the song are not among
    // them, and a ticker that started again would stand near 650.
    EXPECT_EQ(tickerX(), 650 - 100 - 10 - 1 - 1) << "the ticker went on from where it stood";
}

TEST_F(LogoAndWaiting, KindThreeNoticeIsNeitherDrawnNorCountedHere) {
    toWaiting();
    state.run.notice.NoticeKind = 3;
    idle(10);
    EXPECT_TRUE(platform.textsAt(400, 0).empty());
    EXPECT_EQ(state.run.notice.NoticeFrames, 0);
}

// --- Keys shared by every state ---------------------------------------------------

// Ctrl+D itself: Overlay.CtrlDSwitchesOncePerPress.

TEST_F(LogoAndWaiting, HeldCtrlKeepsTheLatchSoOnlyTheFirstKeyActs) {
    toWaiting();
    frame({KeyLeftCtrl, KeyEnter});
    EXPECT_EQ(state.run.entry.EntryOpen, 1);
    // Ctrl alone is enough to keep the latch set after Enter is let go, so the 1 in the next frame
    // is not taken.
    frame({KeyLeftCtrl});
    frame({KeyLeftCtrl, Key1});
    EXPECT_EQ(state.run.entry.EntryDigits[0], kEmptyDigit) << "latch never released while Ctrl is down";
    frame();
    frame({Key1});
    EXPECT_EQ(state.run.entry.EntryDigits[0], 1);
}

TEST_F(LogoAndWaiting, UnwatchedKeysNeitherActNorHoldTheLatch) {
    toWaiting();
    // Set by hand as if a key had been held. The frame clears it although three keys are down, so
    // they count as no key at all.
    state.run.KeyLatch = 1;
    frame({44 /* Z */, 79 /* keypad 1 */, 157 /* right Ctrl */});
    EXPECT_EQ(state.run.KeyLatch, 0);
}

TEST_F(LogoAndWaiting, EscapeDoesNothingOnTheLogo) {
    frame({KeyEscape});
    EXPECT_EQ(state.run.KeyLatch, 0);
    EXPECT_EQ(state.run.ScreenState, Logo);
}

// --- Frame loop and exits -----------------------------------------------------------

TEST_F(LogoAndWaiting, PumpClearOrPresentFailureEndsNormally) {
    platform.quitAtPump = 3;
    EXPECT_EQ(frame(), FrameResult::Continue);
    EXPECT_EQ(frame(), FrameResult::Continue);
    // The count must not change in the frame whose pump fails, which shows that the pump comes
    // before the clear.
    int clears = platform.clears;
    EXPECT_EQ(frame(), FrameResult::NormalExit);
    EXPECT_EQ(platform.clears, clears) << "nothing else of that frame runs";

    // The first platform has already quit, so the failure to present needs a new platform and a
    // new state.
    FakePlatform other;
    other.failPresentAt = 1;
    AppState s;
    EXPECT_EQ(runFrame(s, other), FrameResult::NormalExit);
}

TEST(StartUp, MissingSettingsShowsTheMessageAtTheTopAndEndsWithMinusOne) {
    TempWorkDir dir;
    FakePlatform p;
    EXPECT_EQ(runMelorica(p), -1);
    ASSERT_NE(p.findText(cp932("csvファイルが読み込めません!")), nullptr);
    const DrawCall* msg = p.findText(cp932("csvファイルが読み込めません!"));
    EXPECT_EQ(msg->x, 0);
    EXPECT_EQ(msg->y, 0);
    EXPECT_EQ(msg->color, (Color{255, 255, 255}));
    EXPECT_EQ(p.keyWaits, 1);
    EXPECT_TRUE(p.loadedImages.empty()) << "no image is loaded";
}

// Line 11 tells the platform, once, before any video opens; a ten-line file means on.
TEST(StartUp, TellsThePlatformWhetherSongsPlayAtOneLoudness) {
    const std::string tenLines =
        "a\r\nb\r\nx,x,x,0\r\nx,x,x,H\r\nx,x,x,1\r\nx,x,x,1\r\nx,x,x,1\r\nx,x,x,0\r\n"
        "x,x,x,0\r\nx,x,x,1\r\n";
    const struct {
        const char* name;
        std::string file;
        bool matched;
    } cases[] = {{"ten lines", tenLines, true},
                 {"line 11 is 1", tenLines + "x,x,x,1\r\n", true},
                 {"line 11 is 0", tenLines + "x,x,x,0\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile("data/config.csv", c.file);
        FakePlatform p;
        AppState s;
        ASSERT_TRUE(startUp(s, p));
        EXPECT_EQ(p.soundLoudnessMatchedCalls, 1);
        EXPECT_EQ(p.soundLoudnessMatched, c.matched);
    }
}

TEST(StartUp, LoadsTheTwentyResourcesInOrderAndAppliesTheWindowMode) {
    // Mode 1 alone gives full screen; 0 and 2 both give a window.
    for (int mode : {0, 1, 2}) {
        TempWorkDir dir;
        writeFile("data/config.csv",
                  "a\r\nb\r\nx,x,x," + std::to_string(mode) +
                      "\r\nx,x,x,H\r\nx,x,x,1\r\nx,x,x,1\r\nx,x,x,1\r\nx,x,x,0\r\nx,x,x,0\r\n"
                      "x,x,x,1\r\n");
        FakePlatform p;
        AppState s;
        ASSERT_TRUE(startUp(s, p));
        EXPECT_EQ(p.fullScreen, mode == 1) << mode;
        ASSERT_EQ(p.loadedImages.size(), 20u);
        EXPECT_EQ(p.loadedImages[0], "image/system/logo.png");
        EXPECT_EQ(p.loadedImages[8], "image/slideshow8.png");
        EXPECT_EQ(p.loadedImages[12], "image/system/menu_back_mask.png");
        EXPECT_EQ(p.loadedImages[19], "image/system/PlayPlace6.png");
        EXPECT_EQ(p.lastFontFace, cp932("ＭＳ ゴシック"));
        EXPECT_EQ(s.run.TextColor, (Color{255, 255, 255}));
        EXPECT_EQ(s.song.video.VideoHandle, 0);
    }
}

}  // namespace
