/*
 * Checks the text, place and colour of the overlay's lines, and when the player shows them. The
 * first two tests hand drawDiagnosticsOverlay a filled state and a fake platform and read back the
 * recorded draw calls. The Overlay fixture drives a whole player frame by frame and picks the
 * lines out of the last frame's calls by their colour and x. The expected lists stand in drawing
 * order: entry i is the line at y = 20 * i.
 */
#include "app/diagnostics_overlay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/scenario.h"

namespace {

const Color kRed{255, 0, 0};

void setTitle(SongRecord& r, const std::string& title) {
    std::strcpy(r.Title, title.c_str());
}

// The overlay of a state: the video's values and the queue, one red line each at
// the left edge, 20 px apart, in the default font.
TEST(DiagnosticsOverlay, EighteenRedLinesAtTheLeftEdgeForEachState) {
    using Lines = std::vector<std::string>;
    // In the second case a length cut to 32 bits would print 7, the remainder over 3 * 2^32, and a
    // title run through a format would lose its %d. The third case gives each slot its own title
    // and number, so two slots swapped would show.
    const struct {
        const char* name;
        VideoState video;
        int nowPlaying;
        std::string nowTitle;
        int slots[kSlotCount];
        std::string slotTitles[kSlotCount];
        Lines lines;
    } cases[] = {
        {"start-up: nothing measured, nothing queued",
         {},
         0,
         "",
         {0, 0, 0, 0, 0},
         {},
         {"0", "0", "PlaySec = 0", "PlayMinMin = 0", "PlayMinSec = 0", "PlayTotalSec = 0",
          "WaitPlayingTitle1 = ", "WaitPlayingTitle2 = ", "WaitPlayingTitle3 = ", "WaitPlayingTitle4 = ",
          "WaitPlayingTitle5 = ", "NowPlayingTitle = ", "NowPlaying = 0", "WaitPlaying1 = 0",
          "WaitPlaying2 = 0", "WaitPlaying3 = 0", "WaitPlaying4 = 0", "WaitPlaying5 = 0"}},
        {"a length above 32 bits, a negative position, titles with % and CP932",
         {.VideoLength = 12'884'901'895,  // 3 * 2^32 + 7
          .PlayTotalSec = 1288490,
          .PlaySec = 1288,
          .PlayMinMin = 21,
          .PlayMinSec = 28,
          .VideoPosition = -61234},
         7,
         "Song7",
         {2, 9999, 4, 0, 0},
         {cp932("夜空のうた"), "Song %d 100%", "Song4", "", ""},
         {"12884901895", "-61234", "PlaySec = 1288", "PlayMinMin = 21", "PlayMinSec = 28",
          "PlayTotalSec = 1288490", "WaitPlayingTitle1 = " + cp932("夜空のうた"),
          "WaitPlayingTitle2 = Song %d 100%",  // shown as it is, not as a format
          "WaitPlayingTitle3 = Song4", "WaitPlayingTitle4 = ", "WaitPlayingTitle5 = ",
          "NowPlayingTitle = Song7", "NowPlaying = 7", "WaitPlaying1 = 2", "WaitPlaying2 = 9999",
          "WaitPlaying3 = 4", "WaitPlaying4 = 0", "WaitPlaying5 = 0"}},
        {"a full queue: every slot in its own line, in slot order",
         {.VideoLength = 1'800'000'000,
          .PlayTotalSec = 180000,
          .PlaySec = 180,
          .PlayMinMin = 3,
          .VideoPosition = 5000},
         1,
         "Song1",
         {2, 3, 4, 5, 6},
         {"Song2", "Song3", "Song4", "Song5", "Song6"},
         {"1800000000", "5000", "PlaySec = 180", "PlayMinMin = 3", "PlayMinSec = 0", "PlayTotalSec = 180000",
          "WaitPlayingTitle1 = Song2", "WaitPlayingTitle2 = Song3", "WaitPlayingTitle3 = Song4",
          "WaitPlayingTitle4 = Song5", "WaitPlayingTitle5 = Song6", "NowPlayingTitle = Song1",
          "NowPlaying = 1", "WaitPlaying1 = 2", "WaitPlaying2 = 3", "WaitPlaying3 = 4", "WaitPlaying4 = 5",
          "WaitPlaying5 = 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueState q;
        q.NowPlaying = c.nowPlaying;
        setTitle(q.NowPlayingRecord, c.nowTitle);
        for (int k = 0; k < kSlotCount; ++k) {
            q.WaitPlaying[k] = c.slots[k];
            setTitle(q.WaitPlayingRecord[k], c.slotTitles[k]);
        }
        FakePlatform p;
        drawDiagnosticsOverlay(c.video, q, p);

        Lines drawn;
        // The index gives the height, so a line out of place fails even when its text is right;
        // the 18th and last line stands at 17 * 20 = 340.
        for (size_t i = 0; i < p.calls.size(); ++i) {
            const DrawCall& call = p.calls[i];
            EXPECT_EQ(call.op, "text");
            EXPECT_EQ(call.handle, -1) << "default font";
            EXPECT_EQ(call.x, 0);
            EXPECT_EQ(call.y, static_cast<int>(20 * i));
            EXPECT_EQ(call.color, kRed);
            drawn.push_back(call.text);
        }
        EXPECT_EQ(drawn, c.lines);
    }
}

TEST(DiagnosticsOverlay, VideoLengthIsASigned64BitDecimal) {
    // 4294967296 is 2^32, which would print as 0 if cut to 32 bits. INT64_MAX and -1 show that all
    // 64 bits are read as signed; -1 is also the length that a video which cannot be opened leaves
    // behind.
    const struct {
        int64_t length;
        const char* text;
    } cases[] = {
        {1'800'000'000, "1800000000"},
        {4'294'967'296, "4294967296"},
        {INT64_MAX, "9223372036854775807"},
        {-1, "-1"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        FakePlatform p;
        VideoState v;
        v.VideoLength = c.length;
        drawDiagnosticsOverlay(v, QueueState{}, p);
        ASSERT_FALSE(p.calls.empty());
        EXPECT_EQ(p.calls[0].text, c.text);
    }
}

// Each test starts on the waiting screen with the overlay switched off, so the first Ctrl+D turns
// it on.
class Overlay : public Scenario, public ::testing::Test {
protected:
    void SetUp() override { toWaiting(); }

    // The red texts at x 0 that this frame drew, in order.
    std::vector<std::string> overlay() const {
        std::vector<std::string> out;
        for (const DrawCall& c : platform.calls)
            if (c.op == "text" && c.x == 0 && c.color == kRed) out.push_back(c.text);
        return out;
    }
    std::string line(int y) const {
        for (const DrawCall& c : platform.calls)
            if (c.op == "text" && c.x == 0 && c.y == y && c.color == kRed) return c.text;
        return "<none>";
    }
    // Runs the NEXT card frame by frame, checking that none shows the overlay, up
    // to the frame that also runs the first playing step.
    void cardWithoutOverlay() {
        // The card normally hands over in its frame 667, so 700 is enough and also ends a loop
        // that would never leave NEXT.
        for (int i = 0; i < 700 && state.run.ScreenState == Next; ++i) {
            frame();
            // Asked again after the frame, because the frame that leaves NEXT already draws the
            // overlay with the first playing step.
            if (state.run.ScreenState == Next) {
                ASSERT_TRUE(overlay().empty()) << "NEXT frame " << i;
            }
        }
        ASSERT_EQ(state.run.ScreenState, Playing);
    }
};

TEST_F(Overlay, CtrlDSwitchesOncePerPress) {
    for (int i = 0; i < 5; ++i) frame({KeyLeftCtrl, KeyD});
    EXPECT_EQ(state.run.DebugOverlay, 1) << "held: switched once";
    frame({KeyLeftCtrl});
    frame({KeyLeftCtrl, KeyD});
    EXPECT_EQ(state.run.DebugOverlay, 1) << "Ctrl still held keeps the latch";
    frame({KeyD});
    EXPECT_EQ(state.run.DebugOverlay, 1);
    frame();
    // Ctrl on its own does not set the latch, so D may follow it two frames later and still
    // switch.
    frame({KeyLeftCtrl});
    frame({KeyLeftCtrl});
    frame({KeyLeftCtrl, KeyD});
    EXPECT_EQ(state.run.DebugOverlay, 0) << "pressed again after every key was up";
    frame({KeyD});
    frame();
    frame({KeyD});
    EXPECT_EQ(state.run.DebugOverlay, 0) << "D alone does nothing";
}

TEST_F(Overlay, ShownOnlyInPlayingFramesWithTheQueueAndThePreviousPosition) {
    frame({KeyLeftCtrl, KeyD});
    frame();
    EXPECT_TRUE(overlay().empty()) << "not on the waiting screen";
    submit("0001");
    cardWithoutOverlay();

    // Song 1 has a length of 1800000000, at ten million to the second: / 10000 gives 180000 ms, /
    // 1000 gives 180 s, and that is 3 min 0 s.
    const std::vector<std::string> first = {
        "1800000000",           "0",  // no position read before the first song
        "PlaySec = 180",        "PlayMinMin = 3",
        "PlayMinSec = 0",       "PlayTotalSec = 180000",
        "WaitPlayingTitle1 = ", "WaitPlayingTitle2 = ",
        "WaitPlayingTitle3 = ", "WaitPlayingTitle4 = ",
        "WaitPlayingTitle5 = ", "NowPlayingTitle = Song1",
        "NowPlaying = 0",  // a song chosen on the waiting screen leaves it
        "WaitPlaying1 = 0",     "WaitPlaying2 = 0",
        "WaitPlaying3 = 0",     "WaitPlaying4 = 0",
        "WaitPlaying5 = 0",
    };
    EXPECT_EQ(overlay(), first);

    // The position is read after the overlay is drawn: the first frame draws 0 and then reads
    // 4321, the second draws 4321.
    platform.video(state.song.video.VideoHandle)->position = 4321;
    frame();
    EXPECT_EQ(line(20), "0") << "the position of the frame before";
    frame();
    EXPECT_EQ(line(20), "4321");

    submit("0002");
    EXPECT_EQ(line(120), "WaitPlayingTitle1 = Song2");
    EXPECT_EQ(line(260), "WaitPlaying1 = 2");

    // Status 0 is a video that has stopped; with song 2 queued the end leads to NEXT instead of
    // the waiting screen.
    platform.video(state.song.video.VideoHandle)->status = 0;
    frame();
    ASSERT_EQ(state.run.ScreenState, Next);
    cardWithoutOverlay();
    EXPECT_EQ(line(20), "5000") << "read after the last song's move to 5000 ms";
    EXPECT_EQ(line(220), "NowPlayingTitle = Song2");
    EXPECT_EQ(line(240), "NowPlaying = 2");
    EXPECT_EQ(line(120), "WaitPlayingTitle1 = ");
    EXPECT_EQ(line(260), "WaitPlaying1 = 0");

    tap(KeyEscape);
    ASSERT_EQ(state.run.ScreenState, Waiting);
    frame();
    EXPECT_TRUE(overlay().empty());
    EXPECT_EQ(state.run.DebugOverlay, 1) << "kept for the next song";
}

TEST_F(Overlay, DrawnOverTheCommentsBannerAndEntry) {
    state.run.settings.ShowComments = 1;
    submit("0001");
    throughNextCard();
    tap(KeyEnter);
    tap(Key2);
    frame({KeyLeftCtrl, KeyD});
    platform.randoms = {0, 0};  // a comment in this frame
    frame();
    ASSERT_NE(platform.findText(cp932("俺この曲知ってるわ")), nullptr);
    const auto& calls = platform.calls;
    ASSERT_GE(calls.size(), 18u);
    std::vector<std::string> tail;
    // Takes the texts of the last 18 calls of any kind, so another drawing after or between the
    // lines makes the lists differ.
    for (size_t i = calls.size() - 18; i < calls.size(); ++i) tail.push_back(calls[i].text);
    EXPECT_EQ(tail, overlay()) << "the overlay lines are the frame's last drawing";
    EXPECT_EQ(tail.front(), "1800000000");
}

TEST_F(Overlay, LengthAbove32BitsThroughTheCard) {
    // More than 2^32; cut to 32 bits it would be 705032827, about 70 s. The length is set before
    // the song is chosen because it is measured when the card opens the video. 500 s is 8 min 20
    // s.
    platform.videoFiles["v1.mp4"] = 5'000'000'123;  // 500 s
    frame({KeyLeftCtrl, KeyD});
    frame();
    submit("0001");
    throughNextCard();
    const std::vector<std::string> lines = overlay();
    ASSERT_EQ(lines.size(), 18u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"5000000123", "0", "PlaySec = 500", "PlayMinMin = 8",
                                              "PlayMinSec = 20", "PlayTotalSec = 500000"}));
}

}  // namespace
