/*
 * Follows the player from the card shown before a song through playback to the song's end. The
 * card slides in until frame 67, starts opening the video in frame 68 and hands over in frame 667
 * if the video is open by then; playback then draws picture, clock and progress and reads the
 * position last. Apart from two plain function checks, the tests drive a Scenario frame by frame
 * and check the last frame's draw calls together with the state. The frame numbers hang together:
 * a change to the slide shifts the later ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "screens/next_screen.h"
#include "screens/playback_screen.h"
#include "support/scenario.h"

namespace {

TEST(PanelMovement, DistanceToRestFollowsTheSequenceAndArrivesInFrame67) {
    std::vector<int> expected;
    // From 441 to 111 in steps of 10 gives 34 values, the six uneven ones slow the panel down, and
    // 27 to 0 goes 1 px at a time for 28 more: 68 values.
    for (int d = 441; d >= 111; d -= 10) expected.push_back(d);
    for (int d : {96, 81, 64, 52, 39, 28}) expected.push_back(d);
    for (int d = 27; d >= 0; --d) expected.push_back(d);
    // Position before frame 1 plus one per frame: arrival after 67 frames.
    ASSERT_EQ(expected.size(), 68u);
    // 40 is where the large panel rests and 410 the lowest of the small ones. The distance must
    // follow the same sequence for each height, so that the panels arrive together.
    for (int rest : {40, 230, 290, 350, 410}) {
        int y = rest + 441;
        std::vector<int> seen{y - rest};
        while (y != rest && seen.size() < 100) {
            y = movePanel(y, rest);
            seen.push_back(y - rest);
        }
        EXPECT_EQ(seen, expected) << "rest " << rest;
    }
}

class Card : public Scenario, public ::testing::Test {
protected:
    void SetUp() override {
        toWaiting();
        state.run.settings.ShowOpeningLine = 1;
        state.run.settings.ShowClock = 1;
        state.run.settings.ShowProgress = 1;
        tap(KeyEnter);
        for (char d : std::string("0002")) tap(digitKey(d - '0'));
        // A single frame and not a tap, since this frame is the card's first and cardFrame starts
        // at 1.
        frame({KeyEnter});  // card frame 1
    }
    int cardFrame = 1;
    void nextFrame() {
        frame();
        ++cardFrame;
    }
    void toCardFrame(int n) {
        while (cardFrame < n) nextFrame();
    }
};

TEST_F(Card, HalfTransparentWhileMovingAndEmblemFromFrame67) {
    // Frame 1: moving, alpha 128 around the panels, no emblem.
    auto blends = platform.ofOp("blend");
    // The first blend makes the panels half transparent, the second puts full opacity back for
    // what is drawn after them.
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0].mode, BlendAlpha);
    EXPECT_EQ(blends[0].param, 128);
    EXPECT_EQ(blends[1].param, 255);
    EXPECT_TRUE(platform.ofOp("rotated").empty());
    toCardFrame(66);
    EXPECT_TRUE(platform.ofOp("rotated").empty());
    nextFrame();  // 67: arrives
    EXPECT_EQ(state.song.next.BackLargeY, 40);
    EXPECT_EQ(state.song.next.BackY[3], 410);
    EXPECT_EQ(platform.ofOp("rotated").size(), 2u);
    EXPECT_TRUE(platform.videos.empty()) << "the video is opened in the next frame";
    auto images = platform.ofOp("image");
    ASSERT_EQ(images.size(), 5u);
    EXPECT_EQ(images[0].x, 120);
    EXPECT_EQ(images[0].y, 40);
    EXPECT_EQ(images[4].y, 410);
}

TEST_F(Card, EmblemIsMaskedAdditiveAndHalfATurnApart) {
    toCardFrame(70);
    const auto& c = platform.calls;
    std::vector<std::string> ops;
    for (const DrawCall& d : c)
        if (d.op == "maskCreate" || d.op == "mask" || d.op == "rotated" || d.op == "maskDelete" ||
            d.op == "blend")
            ops.push_back(d.op +
                          (d.op == "blend" ? std::to_string(d.mode) + ":" + std::to_string(d.param) : ""));
    // The mask has to be there before both emblem images are drawn and may go only after them. The
    // blend mode is set back to 0 right after the images, so that the additive mode does not reach
    // later drawing.
    EXPECT_EQ(ops, (std::vector<std::string>{"blend1:255", "maskCreate", "mask", "blend2:255", "rotated",
                                             "rotated", "blend0:0", "maskDelete"}));
    auto rot = platform.ofOp("rotated");
    // Frames 67 to 70 make 4. The step is 0.02617994, or pi / 120, so the second image, 120 frames
    // behind, is turned by half a circle, and a full turn takes 240 frames.
    EXPECT_EQ(state.run.EmblemFrames, 4);
    EXPECT_FLOAT_EQ(static_cast<float>(rot[0].angle), 4 * 0.02617994f);
    EXPECT_FLOAT_EQ(static_cast<float>(rot[1].angle), (4 - 120) * 0.02617994f);
    EXPECT_EQ(rot[0].x, 320);
    EXPECT_EQ(rot[0].y, 95);
    EXPECT_EQ(rot[0].cx, 370);
    EXPECT_EQ(rot[0].cy, 116);
    EXPECT_DOUBLE_EQ(rot[0].scale, 1.0);
}

TEST_F(Card, VideoOpenedOnceInFrame68AndHandOverInFrame667) {
    toCardFrame(68);
    ASSERT_EQ(platform.videos.size(), 1u);
    EXPECT_EQ(platform.videos[0].path, "v2.mp4");
    EXPECT_EQ(state.run.video.PlayTotalSec, 180000);
    EXPECT_EQ(state.run.video.PlayMinMin, 3);
    EXPECT_EQ(state.run.video.PlayMinSec, 0);
    // Frame 666 is the last on the card: 67 frames of sliding and 600 more end in 667.
    toCardFrame(666);
    EXPECT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(platform.videos.size(), 1u);
    nextFrame();  // 667
    EXPECT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(platform.videos[0].plays, 1) << "the first playback step ran in the same frame";
    // The card is drawn first, the video over it.
    auto firstVideo = std::find_if(platform.calls.begin(), platform.calls.end(),
                                   [](const DrawCall& d) { return d.op == "video"; });
    auto cardImage = std::find_if(platform.calls.begin(), platform.calls.end(),
                                  [](const DrawCall& d) { return d.op == "image"; });
    EXPECT_LT(cardImage - platform.calls.begin(), firstVideo - platform.calls.begin());
    // The panels are back at their start for the next card, 441 below their rest: 40 + 441 = 481
    // and 410 + 441 = 851.
    EXPECT_EQ(state.song.next.BackLargeY, 481);
    EXPECT_EQ(state.song.next.BackY[3], 851);
    EXPECT_EQ(state.song.next.VideoOpened, 0);
    EXPECT_EQ(state.run.queue.NextSlot, 0);
}

TEST_F(Card, TextsAndTheirConditions) {
    // Written straight into the queue records, because the card decides by the title whether a
    // slot counts as filled.
    strcpy(state.run.queue.WaitPlayingRecord[1].Title, "Queued");
    strcpy(state.run.queue.WaitPlayingRecord[2].Title, "Q");  // one byte: not filled
    toCardFrame(68);
    const int y = state.song.next.BackLargeY;
    ASSERT_FALSE(platform.textsAt(130, y + 20).empty());
    EXPECT_EQ(platform.textsAt(130, y + 20)[0].text, "NEXT");
    auto title = platform.textsAt(190, y + 20);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].text, "Song2");
    EXPECT_EQ(title[0].handle, state.run.resources.LargeFont);
    EXPECT_EQ(platform.textsAt(130, y + 70)[0].text, cp932("アーティスト　：　Artist2"));
    EXPECT_EQ(platform.textsAt(130, y + 90)[0].text, cp932("歌いだし　    ：　Open2"));
    EXPECT_EQ(platform.textsAt(420, y + 130)[0].text, cp932("3分0秒"));
    auto slot2 = platform.textsAt(130, state.song.next.BackY[1] + 10);
    // Two texts at the same place: the title's six leading spaces leave room for the slot's digit.
    ASSERT_EQ(slot2.size(), 2u);
    EXPECT_EQ(slot2[0].text, "      Queued");
    EXPECT_EQ(slot2[1].text, "2");
    EXPECT_EQ(platform.textsAt(130, state.song.next.BackY[2] + 10).size(), 1u) << "digit only";
    EXPECT_EQ(platform.textsAt(130, state.song.next.BackY[0] + 10).size(), 1u);

    state.run.settings.ShowOpeningLine = 2;
    nextFrame();
    EXPECT_TRUE(platform.textsAt(130, y + 90).empty());
}

TEST_F(Card, LengthLineShowsThePreviousMeasurementWhileTheCardSlidesIn) {
    EXPECT_EQ(platform.textsAt(420, state.song.next.BackLargeY + 130)[0].text, cp932("0分0秒"));
    toCardFrame(68);
    EXPECT_EQ(platform.textsAt(420, state.song.next.BackLargeY + 130)[0].text, cp932("3分0秒"));
}

// The video opens in the background: the card keeps moving, the length line changes
// in the frame the open finishes, and a video not open when the card's time is up
// keeps the card up to 600 frames more, after which the song counts as unplayable.
TEST(CardOpen, SlowOpensKeepTheCardGoingAndUnfinishedOnesEndTheSong) {
    // An open that takes n frames finishes in frame 68 + n: 30 gives 98, before the regular end at
    // 667; 699 gives 767; 1199 gives 1267, the last frame of the wait, 667 + 600. A video that
    // never opens is given up in that same frame.
    const struct {
        const char* name;
        int openPumps;      // -1: the open never finishes
        int handOverFrame;  // the frame the card ends in
        bool plays;
    } cases[] = {
        {"opens in 30 frames", 30, 667, true},
        {"opens 100 frames after the card's time", 699, 767, true},
        {"opens in the last frame of the wait", 1199, 1267, true},
        {"never opens", -1, 1267, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario sc;
        sc.toWaiting();
        sc.platform.videoOpenPumps["v2.mp4"] = c.openPumps;
        sc.submit("0002");
        // Works out how many frames the card has had from how far it has come: from 481 to 471 is
        // 1. This holds only while the card still moves 10 px a frame.
        int cardFrame = (481 - sc.state.song.next.BackLargeY) / 10;  // 10 px a frame at first
        ASSERT_EQ(sc.state.run.ScreenState, Next);
        const int measuredFrame = c.openPumps < 0 ? -1 : 68 + c.openPumps;
        auto lengthLine = [&] {
            return sc.platform.textsAt(420, sc.state.song.next.BackLargeY + 130).at(0).text;
        };
        while (sc.state.run.ScreenState == Next && cardFrame < 2000) {
            const int emblemBefore = sc.state.run.EmblemFrames;
            sc.frame();
            ++cardFrame;
            // The frame that hands over already belongs to playback, so the card's checks stop
            // before it.
            if (sc.state.run.ScreenState != Next) break;
            EXPECT_EQ(lengthLine(),
                      cp932(measuredFrame > 0 && cardFrame >= measuredFrame ? "3分0秒" : "0分0秒"))
                << "frame " << cardFrame;
            // From frame 67 on the emblem counts each frame drawn, so a count that goes up by one
            // shows that the card did not wait for the open.
            if (cardFrame > 67) {
                ASSERT_EQ(sc.state.run.EmblemFrames, emblemBefore + 1)
                    << "the card stood still in frame " << cardFrame;
            }
        }
        EXPECT_EQ(cardFrame, c.handOverFrame);
        ASSERT_EQ(sc.platform.videos.size(), 1u);
        EXPECT_EQ(sc.platform.videos[0].plays, c.plays ? 1 : 0);
        EXPECT_EQ(sc.platform.videos[0].released, !c.plays);
        if (c.plays) {
            EXPECT_EQ(sc.state.run.video.PlayTotalSec, 180000);
            continue;
        }
        // Given up as a video that cannot be opened: 0 throughout, and the song ends in
        // its first playback frame, as a missing video's does.
        EXPECT_EQ(sc.state.run.video.VideoLength, -1);
        EXPECT_EQ(sc.state.run.video.PlayTotalSec, 0);
        sc.frame();
        EXPECT_EQ(sc.state.run.ScreenState, Waiting);
    }
}

TEST_F(Card, EmblemCarriesItsAngleIntoTheNextCard) {
    toCardFrame(667);
    const int framesAfterFirstCard = state.run.EmblemFrames;
    // Frames 67 to 667, both included, are 601.
    EXPECT_EQ(framesAfterFirstCard, 601);
    platform.videos.back().status = 0;
    frame();  // song ends, back to waiting
    submit("0003");
    for (int i = 0; i < 70 && platform.ofOp("rotated").empty(); ++i) frame();
    EXPECT_FLOAT_EQ(static_cast<float>(platform.ofOp("rotated")[0].angle), 602 * 0.02617994f);
}

TEST(Measurement, LengthDivisionsTruncate) {
    Scenario sc;
    // 2059000000 / 10000 is 205900 ms, / 1000 is 205 s with the 0.9 dropped, and that is 3 min 25
    // s.
    sc.platform.videoFiles["v1.mp4"] = 2'059'000'000;  // 3 min 25.9 s
    sc.toWaiting();
    sc.submit("0001");
    for (int i = 0; i < 80; ++i) sc.frame();
    EXPECT_EQ(sc.state.run.video.PlayTotalSec, 205900);
    EXPECT_EQ(sc.state.run.video.PlaySec, 205);
    EXPECT_EQ(sc.state.run.video.PlayMinMin, 3);
    EXPECT_EQ(sc.state.run.video.PlayMinSec, 25);
}

TEST(Measurement, UnopenableVideoGivesMinusOneAndZeroes) {
    Scenario sc;
    // Taking the file from the fake platform makes the open fail; the handle is then negative, the
    // length -1, and the values worked out from it are 0.
    sc.platform.videoFiles.erase("v1.mp4");
    sc.toWaiting();
    sc.submit("0001");
    for (int i = 0; i < 80; ++i) sc.frame();
    EXPECT_LT(sc.state.song.video.VideoHandle, 0);
    EXPECT_EQ(sc.state.run.video.VideoLength, -1);
    EXPECT_EQ(sc.state.run.video.PlayTotalSec, 0);
    EXPECT_EQ(sc.state.run.video.PlayMinSec, 0);
}

// --- Playback --------------------------------------------------------------------

TEST(Progress, RowsBySixthsOfTheLength) {
    // A sixth of 180000 is 30000, and its end still belongs to the row: 30000 is row 0, 30001 row
    // 1. The sixth is cut to a whole number: 200003 gives 33333, so the rows end at 199998, and
    // 199999 gives -1, no row. A negative position counts as row 0, and with a length of 0
    // position 0 still has a row.
    struct Case {
        int total, position, row;
    } table[] = {
        {180000, 0, 0},       {180000, -5, 0},     {180000, 30000, 0},
        {180000, 30001, 1},   {180000, 150001, 5}, {180000, 180000, 5},
        {180000, 180001, -1}, {200003, 199998, 5}, {200003, 199999, -1},
        {200003, 200003, -1}, {0, 0, 0},           {0, 1, -1},
    };
    for (const Case& c : table)
        EXPECT_EQ(progressRow(c.total, c.position), c.row) << c.total << " " << c.position;
}

class Playback : public Scenario, public ::testing::Test {
protected:
    void SetUp() override {
        toWaiting();
        state.run.settings.ShowClock = 1;
        state.run.settings.ShowProgress = 1;
        // Handles 60 to 65, so the handle drawn names the row: 61 is row 1.
        for (int k = 0; k < 6; ++k) state.run.resources.PlayPlaceImages[k] = 60 + k;
        submit("0001");
        throughNextCard();
    }
    FakeVideo& video() { return platform.videos.back(); }
};

TEST_F(Playback, StepsRunInTheirOrder) {
    video().position = 40000;
    frame();
    frame();
    const auto& c = platform.calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0].op, "video");
    EXPECT_EQ((std::vector<int>{c[0].x, c[0].y, c[0].x2, c[0].y2}), (std::vector<int>{0, 0, 640, 480}));
    EXPECT_EQ(c[1].op, "text");
    EXPECT_EQ(c[1].x, 400);
    EXPECT_EQ(c[1].y, 0);
    EXPECT_EQ(c[1].text, cp932("2026年1月2日 3時4分5秒"));
    EXPECT_EQ(c[2].op, "stretched");
    EXPECT_EQ(c[2].handle, 61) << "40 s of 180 s is the second sixth";
    EXPECT_EQ((std::vector<int>{c[2].x, c[2].y, c[2].x2, c[2].y2}), (std::vector<int>{350, 30, 580, 58}));
    EXPECT_EQ(video().plays, 1) << "started once";
}

TEST_F(Playback, LayoutsAndSwitches) {
    state.run.settings.VideoLayout = 1;
    frame();
    auto v = platform.ofOp("video");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ((std::vector<int>{v[0].x, v[0].y, v[0].x2, v[0].y2}), (std::vector<int>{0, 20, 640, 460}));
    // Layout 2 draws no picture at all, and 0 for the clock and 3 for the progress hide those; the
    // video plays on regardless.
    state.run.settings.VideoLayout = 2;
    state.run.settings.ShowClock = 0;
    state.run.settings.ShowProgress = 3;
    frame();
    EXPECT_TRUE(platform.ofOp("video").empty());
    EXPECT_TRUE(platform.textsAt(400, 0).empty());
    EXPECT_TRUE(platform.ofOp("stretched").empty());
    EXPECT_EQ(video().status, 1) << "still playing, heard";
}

// VideoFit 0 (and every file without it) stretches the picture into its place; 1
// keeps its shape, on the whole display when the picture takes the whole screen.
TEST_F(Playback, VideoFitChoosesHowThePictureIsFitted) {
    // Only 1 keeps the shape; 2 and -1 fall back to stretching. With VideoLayout 0 the fit drawn
    // is the one for the whole display, with 1 the plain one.
    struct Case {
        int layout, fit;
        std::vector<int> rect;
        int drawnFit;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 640, 480}, VideoFitStretch},  {0, 1, {0, 0, 640, 480}, VideoFitKeepShapeOnDisplay},
        {1, 0, {0, 20, 640, 460}, VideoFitStretch}, {1, 1, {0, 20, 640, 460}, VideoFitKeepShape},
        {0, 2, {0, 0, 640, 480}, VideoFitStretch},  {1, -1, {0, 20, 640, 460}, VideoFitStretch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("VideoLayout " + std::to_string(c.layout) + " VideoFit " + std::to_string(c.fit));
        state.run.settings.VideoLayout = c.layout;
        state.run.settings.VideoFit = c.fit;
        frame();
        auto v = platform.ofOp("video");
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ((std::vector<int>{v[0].x, v[0].y, v[0].x2, v[0].y2}), c.rect);
        EXPECT_EQ(v[0].mode, c.drawnFit);
    }
}

TEST_F(Playback, EscapeHeldFadesOnceAndTheSongEndsInTheNextFrame) {
    platform.waits.clear();
    // The press fades the video and leaves the screen as it is; the second frame finds the song
    // stopped and ends it, and the held key must not start another fade.
    frame({KeyEscape});
    EXPECT_EQ(video().fadeOuts, std::vector<int>{500}) << "stopped with its sound fading over 0.5 s";
    EXPECT_EQ(video().pauses, 0);
    EXPECT_EQ(state.run.ScreenState, Playing);
    frame({KeyEscape});
    EXPECT_EQ(video().fadeOuts, std::vector<int>{500});
    EXPECT_EQ(state.run.ScreenState, Waiting);
    EXPECT_EQ(platform.waits, std::vector<int>{4200});
    // The ended video is moved to 5000 ms before the position is read, so 5000 is what the next
    // song's first frame starts from.
    EXPECT_EQ(video().seeks, std::vector<int>{5000});
    EXPECT_EQ(state.song.video.VideoStarted, 0);
    EXPECT_EQ(state.run.video.VideoPosition, 5000) << "read after the move to 5000 ms";
}

TEST_F(Playback, PositionIsReadLastAndUsedByTheNextFrame) {
    // 31000 lies in the second sixth, past 30000, but the progress image is drawn before the
    // position is read.
    video().position = 31000;
    frame();
    EXPECT_EQ(platform.ofOp("stretched")[0].handle, 60) << "this frame still used the older position";
    EXPECT_EQ(state.run.video.VideoPosition, 31000);
    frame();
    EXPECT_EQ(platform.ofOp("stretched")[0].handle, 61);
}

TEST_F(Playback, EndOfVideoReturnsToWaitingAndReleasesTheVideo) {
    video().status = 0;
    frame();
    EXPECT_EQ(state.run.ScreenState, Waiting);
    EXPECT_TRUE(video().released);
    frame();
    EXPECT_TRUE(platform.ofOp("video").empty());
}

TEST(PlaybackStart, EscapeInTheFirstPlaybackFrameStartsAndStopsTheVideo) {
    Scenario sc;
    sc.toWaiting();
    sc.submit("0001");
    for (int i = 0; i < 700 && sc.state.run.ScreenState != Playing; ++i) {
        // The frame run at count 599 is the one that hands over, so Escape goes down just in the
        // first playback step. The lists carry their type because a bare braced list cannot be an
        // operand of ?:.
        bool last = sc.state.song.next.NextFrames == 599;
        sc.frame(last ? std::initializer_list<int>{KeyEscape} : std::initializer_list<int>{});
    }
    ASSERT_EQ(sc.state.run.ScreenState, Playing);
    EXPECT_EQ(sc.platform.videos.back().plays, 1);
    EXPECT_EQ(sc.platform.videos.back().fadeOuts, std::vector<int>{500});
    sc.frame();
    EXPECT_EQ(sc.state.run.ScreenState, Waiting);
}

}  // namespace
