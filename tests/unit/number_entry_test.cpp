/*
 * Feeds key presses to the waiting screen one frame at a time and compares the run state and the
 * text drawn on a fake platform. A number travels from Enter, which opens the entry, through up to
 * four digit places to a second Enter, which looks it up in the catalogue. The outcome is a
 * notice, the NEXT card of a song, or an exit when the catalogue cannot be read. Key presses
 * depend on a latch, so tap() gives a frame with the key down and then an empty one that releases
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scenario.h"

namespace {

const std::string kNotice0000 = cp932("0000は選曲できません");
const std::string kNoticeUnregistered = cp932("曲が登録されていません");

class WaitingEntry : public Scenario, public ::testing::Test {
protected:
    void SetUp() override { toWaiting(); }
    // Reads the four digit places, 45 pixels apart, from the recorded text calls. A place with
    // nothing drawn becomes an underscore, so an entry holding 1 and 2 reads as "12__".
    std::string digitsShown() {
        std::string out;
        for (int x : {481, 526, 571, 616}) {
            auto t = platform.textsAt(x, 460);
            out += t.empty() ? "_" : t[0].text;
        }
        return out;
    }
};

TEST_F(WaitingEntry, FifthDigitOverwritesTheThousands) {
    tap(KeyEnter);
    // Digits 1 to 4 fill the four places and move the cursor back to the first, so 5 replaces the
    // 1.
    for (char d : std::string("12345")) tap(digitKey(d - '0'));
    frame();
    EXPECT_EQ(digitsShown(), "5234");
    EXPECT_EQ(platform.textsAt(503, 460).size(), 1u) << "dashes between the digits";
    tap(KeyEnter);
    EXPECT_EQ(state.run.notice.NoticeKind, 2) << "5234 is beyond the catalogue";
}

TEST_F(WaitingEntry, EnterAfterThreeDigitsCancelsWithoutLookup) {
    tap(KeyEnter);
    for (char d : std::string("123")) tap(digitKey(d - '0'));
    // A catalogue lookup presents frames of its own, so the present count reveals whether one took
    // place.
    int presentsBefore = platform.presents;
    tap(KeyEnter);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_EQ(state.run.entry.EntryDigits[0], kEmptyDigit);
    EXPECT_EQ(state.run.notice.NoticeKind, 0);
    EXPECT_EQ(platform.presents - presentsBefore, 2) << "only the two frames' own presents, no lookup";
    frame({KeyEnter});
    EXPECT_EQ(digitsShown(), "____") << "reopened empty";
}

TEST_F(WaitingEntry, EscapeClosesAndKeepsDigitsAndCursor) {
    tap(KeyEnter);
    tap(Key1);
    tap(Key2);
    frame({KeyEscape});
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_TRUE(platform.textsAt(481, 460).empty()) << "closed entry is not drawn";
    // Without this empty frame Escape would still hold the latch and the next Enter would not
    // count as a new press.
    frame();
    tap(KeyEnter);
    // The cursor was kept behind 1 and 2, so 7 lands in the third place.
    frame({Key7});
    EXPECT_EQ(digitsShown(), "127_");
}

TEST_F(WaitingEntry, OpeningPressNeverSubmitsKeptDigits) {
    tap(KeyEnter);
    for (char d : std::string("0001")) tap(digitKey(d - '0'));
    tap(KeyEscape);
    tap(KeyEnter);  // opens: shows 0001, does not submit
    EXPECT_EQ(state.run.ScreenState, Waiting);
    EXPECT_EQ(state.run.entry.EntryOpen, 1);
    tap(KeyEnter);  // submits
    EXPECT_EQ(state.run.ScreenState, Next);
}

TEST_F(WaitingEntry, HeldDigitTypesOnceAndASecondKeyWaitsForRelease) {
    tap(KeyEnter);
    for (int i = 0; i < 5; ++i) frame({Key3});
    // The latch opens only when no key is down. 4 arrives while 3 is held and stays down after 3
    // goes up, so it is ignored until the empty frame below.
    frame({Key3, Key4});
    frame({Key4});
    EXPECT_EQ(digitsShown(), "3___");
    frame();
    frame({Key4});
    EXPECT_EQ(digitsShown(), "34__");
}

TEST_F(WaitingEntry, LowestDigitWinsWhenTwoGoDownTogether) {
    tap(KeyEnter);
    frame({Key9, Key0, Key5});
    EXPECT_EQ(digitsShown(), "0___");
}

TEST_F(WaitingEntry, ZeroZeroZeroZeroGivesNoticeOneForExactly300Frames) {
    submit("0000");
    EXPECT_EQ(state.run.notice.NoticeKind, 1);
    EXPECT_EQ(state.run.queue.NowPlayingRecord.Title[0], '\0') << "the record read for 0 is emptied";
    int drawn = 0;
    // Runs well past 300 frames so that a notice that stays too long is counted too.
    for (int i = 0; i < 400; ++i) {
        frame();
        auto t = platform.textsAt(400, 0);
        if (!t.empty()) {
            EXPECT_EQ(t[0].text, kNotice0000);
            ++drawn;
        }
    }
    // submit's final idle frame already drew it once
    EXPECT_EQ(drawn + 1, 300);
    EXPECT_EQ(state.run.notice.NoticeKind, 0);
}

TEST_F(WaitingEntry, UnregisteredAndOneByteRowsGiveNoticeTwo) {
    // Row 9 has a title of a single byte and 99 yields no title at all; both count as
    // unregistered.
    for (const char* number : {"0009", "0099"}) {
        submit(number);
        EXPECT_EQ(state.run.notice.NoticeKind, 2) << number;
        EXPECT_EQ(state.run.ScreenState, Waiting);
        EXPECT_FALSE(platform.textsAt(400, 0).empty());
        EXPECT_EQ(platform.textsAt(400, 0)[0].text, kNoticeUnregistered);
    }
}

TEST_F(WaitingEntry, LatchStaysReleasedAfterARefusalSoAHeldEnterReopens) {
    tap(KeyEnter);
    for (char d : std::string("0000")) tap(digitKey(d - '0'));
    // A bare frame instead of tap(), because the test needs Enter to stay down into the next
    // frame.
    frame({KeyEnter});
    EXPECT_EQ(state.run.KeyLatch, 0);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    frame({KeyEnter});
    EXPECT_EQ(state.run.entry.EntryOpen, 1) << "the held Enter opens the entry again";
    EXPECT_EQ(digitsShown(), "____");
}

TEST_F(WaitingEntry, RegisteredNumberWaits2000msAndStartsTheCardInTheSameFrame) {
    tap(KeyEnter);
    for (char d : std::string("0003")) tap(digitKey(d - '0'));
    // Drops the waits of the start-up, leaving just the one caused by this song.
    platform.waits.clear();
    frame({KeyEnter});
    EXPECT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(platform.waits, std::vector<int>{2000});
    EXPECT_EQ(std::string(state.run.queue.NowPlayingRecord.Title), "Song3");
    EXPECT_EQ(state.song.next.BackLargeY, 471) << "the card's first frame ran in this frame";
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_EQ(state.run.entry.EntryDigits[3], kEmptyDigit);
}

TEST_F(WaitingEntry, NoticeRunningWhenASongStartsFinishesOnThePlaybackScreen) {
    submit("0000");
    idle(100);       // 101 frames of the notice drawn
    submit("0001");  // 11 more frames of the notice on the waiting screen
    throughNextCard();
    // The first playing frame draws it at (0, 20) for the frames left.
    EXPECT_FALSE(platform.textsAt(0, 20).empty());
    int more = 0;
    for (int i = 0; i < 300; ++i) {
        frame();
        // The notice counter stands still during the NEXT card: 112 frames on the waiting screen
        // and 1 at the start of playing leave 187 to be counted here.
        more += platform.textsAt(0, 20).empty() ? 0 : 1;
    }
    EXPECT_EQ(112 + 1 + more, 300);
}

TEST_F(WaitingEntry, MissingCatalogueEndsWithTheMessageAt400) {
    // Removed after the waiting screen is reached, so the lookup on the second Enter is what meets
    // the missing file.
    std::remove("data/music list.csv");
    tap(KeyEnter);
    for (char d : std::string("0001")) tap(digitKey(d - '0'));
    EXPECT_EQ(frame({KeyEnter}), FrameResult::DataFileErrorExit);
    EXPECT_NE(platform.findText(cp932("csvファイルが読み込めません!")), nullptr);
    EXPECT_EQ(platform.findText(cp932("csvファイルが読み込めません!"))->y, 400);
    EXPECT_EQ(platform.keyWaits, 1);
}

TEST_F(WaitingEntry, UnreadableCatalogueEndsLikeAMissingOne) {
    // It opens (a directory does) but no byte of it can be read.
    std::remove("data/music list.csv");
    ASSERT_TRUE(std::filesystem::create_directories("data/music list.csv"));
    tap(KeyEnter);
    for (char d : std::string("0001")) tap(digitKey(d - '0'));
    EXPECT_EQ(frame({KeyEnter}), FrameResult::DataFileErrorExit);
    ASSERT_NE(platform.findText(cp932("csvファイルが読み込めません!")), nullptr);
    EXPECT_EQ(platform.findText(cp932("csvファイルが読み込めません!"))->y, 400);
    // A failed read must not pass for a catalogue that merely lacks the number.
    EXPECT_EQ(platform.findText(cp932("曲が登録されていません")), nullptr);
}

}  // namespace
