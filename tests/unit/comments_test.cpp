/*
 * Checks the audience comments in three layers: the text table, the step that places and moves
 * comments on six lanes, and the same step inside a playing song. A step first tries to place a
 * comment, drawing a chance and, when it hits, an id; then it moves and draws the busy lanes.
 * Random numbers are scripted as such pairs, and the recorded limits tell which draws were made. A
 * free lane holds id 0 and x 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>

#include "comments/comment_lanes.h"
#include "comments/comment_table.h"
#include "support/scenario.h"

namespace {

// The audience comments as the venue wrote them, by id 1 to 83.
const char* const kCommentsUtf8[kCommentCount] = {
    "俺この曲知ってるわ",                    // 1
    "この曲好きだわ～～～",                  // 2
    "人気歌手と聞いて",                      // 3
    "有名歌手と聞いて",                      // 4
    "歌手が頑張ってると聞いて",              // 5
    "わこつ！",                              // 6
    "わこ！",                                // 7
    "wktk",                                  // 8
    "わこつ！",                              // 9
    "これは期待・・・",                      // 10
    "わこつ！",                              // 11
    "わこ！",                                // 12
    "WAKO！",                                // 13
    "WAKOTU！",                              // 14
    "頑張れ！応援してるぞ！",                // 15
    "果たして歌いきれるのだろうか・・・？",  // 16
    "期待の歌手だな",                        // 17
    "これは歌いきってほしい・・・",          // 18
    "これは期待ｗ",                          // 19
    "またお前かｗｗｗ",                      // 20
    "鳥肌注意！",                            // 21
    "涙腺崩壊注意！",                        // 22
    "ざわ・・・ざわ・・・",                  // 23
    "神曲ｷﾀ━━━━━━(ﾟ∀ﾟ)━━━━━━ !!!!!",         // 24
    "くるぞ・・・",                          // 25
    "ガチ勢ktkr",                            // 26
    "wktk",                                  // 27
    "今北",                                  // 28
    "頑張っとるな・・・",                    // 29
    "歌いきってくれ・・・",                  // 30
    "これはＣＤ化間違いなし！",              // 31
    "俺このフレーズ好きだわ",                // 32
    "俺このメロディー好きだわ",              // 33
    "すげぇ・・・",                          // 34
    "スゲェ・・・",                          // 35
    "すげぇｗｗｗ",                          // 36
    "スゲェｗｗｗ",                          // 37
    "さすがやな・・・",                      // 38
    "さすがやなｗｗｗ",                      // 39
    "おおおおおお！！！",                    // 40
    "おおおおお！！",                        // 41
    "おおおお！",                            // 42
    "おおお！",                              // 43
    "おお！",                                // 44
    "見事に決めたな！",                      // 45
    "ナイスｗｗｗ",                          // 46
    "この曲知らんけど厳しいん？",            // 47
    "クライマックスまだー？",                // 48
    "生主かっけえぞ！",                      // 49
    "すごい迫力だ・・・",                    // 50
    "プロだろこれ",                          // 51
    "俺に歌い方教えてくれー",                // 52
    "なんだこの感激コメの量は・・・",        // 53
    "超人すぐるｗｗｗ",                      // 54
    "なんだこれｗｗｗ",                      // 55
    "なんだこれ・・・",                      // 56
    "すごすぎる",                            // 57
    "生主齢いくつやねんｗｗｗ",              // 58
    "これは宣伝不可避ｗｗｗ",                // 59
    "この曲いい曲やなー",                    // 60
    "もっと評価されるべき",                  // 61
    "生主△",                                 // 62
    "永遠に評価されるべき",                  // 63
    "初見！",                                // 64
    "８８８８８８８８８８",                  // 65
    "８８８８８８８８８",                    // 66
    "８８８８８８８８",                      // 67
    "８８８８８８８",                        // 68
    "８８８８８８",                          // 69
    "８８８８８",                            // 70
    "８８８８８８８８８８８",                // 71
    "おつ～",                                // 72
    "乙！",                                  // 73
    "おつ！",                                // 74
    "感激した！",                            // 75
    "感動した！",                            // 76
    "また来るわ",                            // 77
    "^(ﾉﾟｰﾟ)ﾉ☆ﾊﾟﾁﾊﾟﾁ☆ヾ(ﾟｰﾟヾ)^",            // 78
    "アンコール！",                          // 79
    "次枠も期待！",                          // 80
    "次枠まだー？",                          // 81
    "もっと評価されるべき",                  // 82
    "乙！",                                  // 83
};

std::string commentAt(int id) {
    return commentText(id) ? std::string(commentText(id)) : "<none>";
}

TEST(CommentTable, EveryTextIsTheCp932OfItsWrittenText) {
    for (int id = 1; id <= kCommentCount; ++id) {
        EXPECT_EQ(commentAt(id), cp932(kCommentsUtf8[id - 1])) << "id " << id;
        // Compares addresses, not characters: commentText hands out the table's own row.
        EXPECT_EQ(commentText(id), CommentTable[id]) << "id " << id;
    }
}

// Spelled-out bytes check both sides: an error shared by the table and cp932() would pass the test
// above.
TEST(CommentTable, TrickyCharactersHaveTheirExactBytes) {
    const std::string eightTimes10 = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "\x82\x57";  // full-width 8
        return s;
    }();
    const struct {
        int id;
        std::string bytes;
    } cases[] = {
        {2, cp932("この曲好きだわ") + "\x81\x60\x81\x60\x81\x60"},  // full-width tildes
        {24,
         "\x90\x5F\x8B\xC8\xB7\xC0\x84\xAA\x84\xAA\x84\xAA\x84\xAA\x84\xAA\x84\xAA(\xDF\x81\xCD\xDF)"
         "\x84\xAA\x84\xAA\x84\xAA\x84\xAA\x84\xAA\x84\xAA !!!!!"},
        {31, cp932("これは") + "\x82\x62\x82\x63" + cp932("化間違いなし") + "\x81\x49"},
        {62, "\x90\xB6\x8E\xE5\x81\xA2"},
        {65, eightTimes10},
        {71, eightTimes10 + "\x82\x57"},
        {78,
         "^(\xC9\xDF\xB0\xDF)\xC9\x81\x99\xCA\xDF\xC1\xCA\xDF\xC1\x81\x99\x81\x53(\xDF\xB0\xDF\x81\x53)^"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commentAt(c.id), c.bytes) << "id " << c.id;
        EXPECT_EQ(cp932(kCommentsUtf8[c.id - 1]), c.bytes) << "id " << c.id << " as written";
    }
    EXPECT_EQ(commentAt(1), cp932("俺この曲知ってるわ"));
    EXPECT_EQ(commentAt(83), cp932("乙！"));
}

TEST(CommentTable, LongestAndShortestTextsAndIdsWithoutEntry) {
    size_t longest = 0, shortest = 1000;
    std::vector<int> shortestIds;
    for (int id = 1; id <= kCommentCount; ++id) {
        const size_t n = std::strlen(CommentTable[id]);
        // Strictly less, to leave room for the terminating zero.
        ASSERT_LT(n, static_cast<size_t>(kCommentRowSize)) << "id " << id;
        longest = std::max(longest, n);
        // A new minimum drops the ids gathered so far, while an equal length is added below, so
        // the list ends up with all ids of the shortest length.
        if (n < shortest) shortestIds.clear();
        if (n <= shortest) {
            shortest = n;
            shortestIds.push_back(id);
        }
    }
    EXPECT_EQ(std::strlen(CommentTable[24]), 42u);
    EXPECT_EQ(longest, 42u);
    EXPECT_EQ(shortest, 4u);
    EXPECT_EQ(shortestIds, (std::vector<int>{8, 27, 28, 73, 83}));
    // 84 and 85 are ids the ending phase can draw (66 + 18 and 66 + 19), so the lookup has to
    // answer for them too.
    for (int id : {0, 84, 85, -1}) EXPECT_EQ(commentText(id), nullptr) << "id " << id;
}

// Lane k, counted from 1, lies at y = 40 + 20k.
constexpr int kLaneY[kLaneCount] = {60, 80, 100, 120, 140, 160};

// The comment step alone, on a song of 180 s at its start.
class Scheduler : public ::testing::Test {
protected:
    FakePlatform p;
    AppState s;

    // GoogleTest calls this before each test; the case loops call it again after replacing s, to
    // put these values back. PlayTotalSec is in milliseconds despite its name: 180000 for 180 s.
    void SetUp() override {
        s.run.TextColor = Color{10, 20, 30};
        s.run.settings.ShowComments = 1;
        s.run.video.PlayTotalSec = 180000;
        s.run.video.VideoPosition = 0;
    }
    // Runs one step with its own script of draws, chance first, id second. Limits and calls are
    // cleared beforehand so that checks see this step only; the lanes in s carry over.
    void step(std::initializer_list<int> randoms = {}) {
        p.randoms = std::deque<int>(randoms);
        p.randomLimits.clear();
        p.clearCalls();
        commentStep(s.song.lanes, s.run.video.PlayTotalSec, s.run.video.VideoPosition, p, s.run.TextColor);
    }
    // Fills lanes, given by number from 1, with ids 51 to 56: lane 3 gets id 53. From x 300 one
    // step leaves them busy, at 298.
    void busy(const std::vector<int>& lanes) {
        for (int lane : lanes) s.song.lanes[lane - 1] = CommentLane{50 + lane, 300};
    }
    std::vector<int> laneIds() const {
        std::vector<int> ids;
        for (const CommentLane& l : s.song.lanes) ids.push_back(l.CommentId);
        return ids;
    }
};

TEST_F(Scheduler, NewCommentTakesTheFirstFreeLane) {
    const struct {
        std::vector<int> busyLanes;
        int expectedLane;
    } cases[] = {{{}, 1}, {{1, 2, 3}, 4}, {{1, 3}, 2}, {{2, 4}, 1}, {{1, 2, 3, 4, 5}, 6}};
    for (const auto& c : cases) {
        // Starts over, or the lanes of the previous case would still be busy.
        s = AppState{};
        SetUp();
        busy(c.busyLanes);
        step({0, 4});  // chance hits; id 5
        const CommentLane& lane = s.song.lanes[c.expectedLane - 1];
        EXPECT_EQ(lane.CommentId, 5) << "lane " << c.expectedLane;
        EXPECT_EQ(lane.CommentX, 658) << "moved in its first step";
        int placed = 0;
        for (const CommentLane& l : s.song.lanes) placed += l.CommentId == 5 ? 1 : 0;
        EXPECT_EQ(placed, 1);
        for (int k : c.busyLanes) EXPECT_EQ(s.song.lanes[k - 1].CommentX, 298) << "busy lanes move too";
    }
}

// Lane 6 alone decides: with it busy no number is drawn, even though lanes 1 to 5 are free. The
// positions take one from each phase of the song.
TEST_F(Scheduler, BusyLaneSixBlocksEmissionWithoutDrawingARandom) {
    for (int position : {0, 50000, 170000}) {
        s = AppState{};
        SetUp();
        s.run.video.VideoPosition = position;
        busy({6});
        step({0, 0});
        EXPECT_TRUE(p.randomLimits.empty()) << "position " << position;
        EXPECT_EQ(laneIds(), (std::vector<int>{0, 0, 0, 0, 0, 56}));
        EXPECT_EQ(s.song.lanes[5].CommentX, 298);
    }
    busy({1, 2, 3, 4, 5, 6});
    step();
    ASSERT_EQ(p.calls.size(), 6u) << "one text per busy lane";
    for (int k = 0; k < kLaneCount; ++k) {
        EXPECT_EQ(p.calls[k].y, kLaneY[k]) << "lanes drawn in order 1 to 6";
        EXPECT_EQ(p.calls[k].text, commentAt(51 + k));
    }
}

// A draw of 0 hits and 1 misses; the single limit of 40 shows that no id was drawn after the miss.
TEST_F(Scheduler, ChanceIsDrawnFirstAndTheIdOnlyWhenItHits) {
    step({1});
    EXPECT_EQ(p.randomLimits, std::vector<int>{40});
    EXPECT_EQ(laneIds(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(p.calls.empty());
}

// Each limits pair is the chance limit, then the id limit. At length 180000 the opening lasts
// through 10000 and the ending starts after 160000; at length 100 the borders are 5 and 85. At
// length 0 there is no middle: 0 is opening and 1 already ending. Id draw 3 gives 1 + 3, 28 + 3 or
// 66 + 3, so the id shows the phase as well.
TEST_F(Scheduler, PhaseFollowsPositionAndLength) {
    const std::vector<int> opening{40, 27}, middle{320, 37}, ending{40, 19};
    const struct {
        int total, position;
        std::vector<int> limits;
        int id;  // with the id draw 3
    } cases[] = {
        {180000, -5, opening, 4},      {180000, 0, opening, 4},      {180000, 10000, opening, 4},
        {180000, 10001, middle, 31},   {180000, 160000, middle, 31}, {180000, 160001, ending, 69},
        {180000, 5000000, ending, 69}, {100, 5, opening, 4},         {100, 6, middle, 31},
        {100, 85, middle, 31},         {100, 86, ending, 69},        {0, 0, opening, 4},
        {0, -1, opening, 4},           {0, 1, ending, 69},
    };
    for (const auto& c : cases) {
        s = AppState{};
        SetUp();
        s.run.video.PlayTotalSec = c.total;
        s.run.video.VideoPosition = c.position;
        step({0, 3});
        EXPECT_EQ(p.randomLimits, c.limits) << c.total << " at " << c.position;
        EXPECT_EQ(s.song.lanes[0].CommentId, c.id) << c.total << " at " << c.position;
    }
}

// The limits are inclusive: draw 27 under limit 27 gives id 28, the last of the opening and also
// the first of the middle. The middle ends at 28 + 37 = 65. The ending reaches 66 + 19 = 85 while
// the table stops at 83, so draws 18 and 19 leave the lane free.
TEST_F(Scheduler, IdRangesOfThePhasesAndTheIdsBeyondTheTable) {
    const struct {
        int position, draw, id;  // id 0: nothing placed
    } cases[] = {
        {0, 0, 1},       {0, 27, 28},      {50000, 0, 28},  {50000, 37, 65},
        {170000, 0, 66}, {170000, 17, 83}, {170000, 18, 0}, {170000, 19, 0},
    };
    for (const auto& c : cases) {
        s = AppState{};
        SetUp();
        s.run.video.VideoPosition = c.position;
        step({0, c.draw});
        EXPECT_EQ(s.song.lanes[0].CommentId, c.id) << "draw " << c.draw << " at " << c.position;
        if (c.id == 0) {
            EXPECT_EQ(laneIds(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
            EXPECT_TRUE(p.calls.empty()) << "no text outside the table";
        } else {
            ASSERT_EQ(p.calls.size(), 1u);
            EXPECT_EQ(p.calls[0].text, commentAt(c.id));
        }
    }
}

// The last x drawn is 660 - 2 * 429 = -198; step 430 would reach -200 and frees the lane instead.
TEST_F(Scheduler, CommentCrossesTheScreenIn429FramesAndFreesItsLaneAfter) {
    step({0, 0});  // id 1 into lane 1
    for (int f = 1; f <= 429; ++f) {
        // A step without scripted numbers still asks for a chance; one call per frame holds only
        // if that draw misses.
        if (f > 1) step();
        ASSERT_EQ(p.calls.size(), 1u) << "frame " << f;
        const DrawCall& c = p.calls[0];
        EXPECT_EQ(c.op, "text");
        EXPECT_EQ(c.x, 660 - 2 * f) << "frame " << f;
        EXPECT_EQ(c.y, 60);
        EXPECT_EQ(c.text, commentAt(1));
        EXPECT_EQ(c.color, (Color{10, 20, 30}));
    }
    EXPECT_EQ(p.calls[0].x, -198);
    // The lane is still busy at this frame's emission, so a new comment takes lane 2.
    step({0, 1});
    // Placing comes before moving within a step: id 2 goes to lane 2, and only then is lane 1
    // emptied, without being drawn.
    EXPECT_EQ(laneIds(), (std::vector<int>{0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(s.song.lanes[0].CommentX, 0);
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].y, 80);
    EXPECT_EQ(p.calls[0].x, 658);
}

// Comments over a playing song (number 1).
class SongComments : public Scenario, public ::testing::Test {
protected:
    // Leaves song 1 playing. The card's last frame already runs the first playback step, so the
    // limits are cleared after it and hold only draws from later frames.
    void play(int showComments) {
        state.run.settings.ShowComments = showComments;
        toWaiting();
        submit("0001");
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
        platform.randomLimits.clear();
    }
    // Tells comments from other texts by height alone: y 60, 80 and so on to 160, the six lane
    // heights.
    int commentTexts() const {
        int n = 0;
        for (const DrawCall& c : platform.calls)
            if (c.op == "text" && c.y >= 60 && c.y <= 160 && c.y % 20 == 0) ++n;
        return n;
    }
};

// Exactly 1 turns comments on; 2 and -1 count as off, so a plain non-zero test would not do.
TEST_F(SongComments, OnlyShowComments1RunsTheScheduler) {
    const struct {
        int setting;
        bool runs;
    } cases[] = {{0, false}, {2, false}, {-1, false}, {1, true}};
    for (const auto& c : cases) {
        play(c.setting);  // each case is a new song after the last one ended
        int texts = 0;
        for (int i = 0; i < 20; ++i) {
            // Set anew for each frame, as a placed comment uses up the pair. Once six are placed,
            // lane 6 stops further draws, and lane 1 is still busy after frame 20.
            platform.randoms = {0, 0};  // a comment every frame, if asked
            frame();
            texts += commentTexts();
        }
        EXPECT_EQ(!platform.randomLimits.empty(), c.runs) << "ShowComments " << c.setting;
        EXPECT_EQ(texts > 0, c.runs) << "ShowComments " << c.setting;
        EXPECT_EQ(state.song.lanes[0].CommentId != 0, c.runs) << "ShowComments " << c.setting;
        platform.video(state.song.video.VideoHandle)->status = 0;
        frame();
    }
}

TEST_F(SongComments, EndOfSongClearsEveryLane) {
    play(1);
    // Three pairs of chance and id put ids 1, 6 and 10 into lanes 1, 2 and 3, one in each idle
    // frame. Id 10 in lane 3 therefore proves that there are lanes to clear when the song ends.
    platform.randoms = {0, 0, 0, 5, 0, 9};
    idle(3);
    ASSERT_EQ(state.song.lanes[2].CommentId, 10);
    platform.video(state.song.video.VideoHandle)->status = 0;
    frame();
    ASSERT_EQ(state.run.ScreenState, Waiting);
    for (const CommentLane& l : state.song.lanes) {
        EXPECT_EQ(l.CommentId, 0);
        EXPECT_EQ(l.CommentX, 0);
    }
}

}  // namespace
