/*
 * Types reservations over a playing song and follows them through the five-slot queue until they
 * are played. A confirmed number goes into the slot at NextSlot and raises a banner; NextSlot
 * moves on only when that banner has been drawn 300 times, so a test has to wait it out before
 * reserving again. A refused number raises a notice instead and leaves its slot at 0. When the
 * song's video stops, slot 1 becomes the playing song, the other slots move down one place and the
 * NEXT card leads to the following song, or the waiting screen returns if nothing is reserved.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "support/scenario.h"

namespace {

const std::string kNotice0000 = cp932("0000は選曲できません");
const std::string kNoticeUnregistered = cp932("曲が登録されていません");
const std::string kNoticeFull = cp932("予約が一杯なので選曲できません");

// A song (number 1) is playing; reservations are typed over it.
class Reservations : public Scenario, public ::testing::Test {
protected:
    void SetUp() override {
        toWaiting();
        submit("0001");
        throughNextCard();
        // The helpers below assume a playing song with an open video, so a failed start has to
        // stop the test here.
        ASSERT_EQ(state.run.ScreenState, Playing);
    }

    // Looks the video up by the current handle, so a test that inspects a video after its song has
    // ended must take its address or handle beforehand.
    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }

    // Enter, four digits, and the frame in which Enter submits them.
    void enterNumber(const char* fourDigits) {
        tap(KeyEnter);
        for (const char* d = fourDigits; *d; ++d) tap(digitKey(*d - '0'));
        // No release frame follows, which lets callers look at the state before the banner or
        // notice is first drawn.
        frame({KeyEnter});
    }

    // Runs empty frames until the banner or the reservation notice has ended.
    void untilBannerOff() {
        // The limit lies above the 300 frames of a banner, so one that never ends fails the
        // assertion instead of hanging the test.
        for (int i = 0; i < 400 && state.song.banner.BannerOn == 1; ++i) frame();
        ASSERT_EQ(state.song.banner.BannerOn, 0);
    }

    // Reserves a number and waits until the queue can take the next one. Keys are ignored while
    // the banner shows, so typing two numbers back to back would lose the second. A fatal
    // assertion in here leaves only this helper, not the test that called it.
    void reserve(const char* fourDigits) {
        enterNumber(fourDigits);
        ASSERT_EQ(state.run.notice.NoticeKind, 0) << fourDigits << " was refused";
        untilBannerOff();
    }

    // The banner line sits at y 10 and a notice at y 20, so a notice on screen still gives an
    // empty string here.
    std::string bannerText() const {
        auto t = platform.textsAt(0, 10);
        return t.empty() ? "" : t[0].text;
    }

    // The frames after the song's video stopped: the advance and, when a song is
    // waiting, its NEXT card up to its first playing frame.
    void endSong() {
        playing().status = 0;
        frame();
    }

    // Copies the reserved numbers, slot 1 first; 0 marks a free slot.
    std::vector<int> slots() const {
        return std::vector<int>(state.run.queue.WaitPlaying, state.run.queue.WaitPlaying + kSlotCount);
    }
};

TEST_F(Reservations, BannerIsAHalfDarkBoxWithTheLineAndRunsExactly300Frames) {
    enterNumber("0002");
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 2);
    EXPECT_EQ(state.song.banner.BannerOn, 1);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_EQ(state.run.entry.EntryDigits[3], kEmptyDigit) << "a confirmed entry is cleared";
    EXPECT_EQ(bannerText(), "") << "the banner step ran before the entry in this frame";

    frame();
    const auto& calls = platform.calls;
    // The list size stands for "not found". The assertions after the search keep the indexes box -
    // 1 and box + 2 inside the list, which matters because size_t would wrap below 0.
    size_t box = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == "box") box = i;
    ASSERT_LT(box, calls.size());
    ASSERT_GE(box, 1u);
    ASSERT_LT(box + 2, calls.size());
    EXPECT_EQ(calls[box - 1].op, "blend");
    EXPECT_EQ(calls[box - 1].mode, BlendAlpha);
    EXPECT_EQ(calls[box - 1].param, 128);
    EXPECT_EQ(calls[box].x, 0);
    EXPECT_EQ(calls[box].y, 0);
    EXPECT_EQ(calls[box].x2, 280);
    EXPECT_EQ(calls[box].y2, 40);
    EXPECT_EQ(calls[box].color, (Color{0, 0, 0}));
    // Opacity has to return to 255 before the text, or the line would be drawn as half transparent
    // as the box.
    EXPECT_EQ(calls[box + 1].op, "blend");
    EXPECT_EQ(calls[box + 1].mode, BlendAlpha);
    EXPECT_EQ(calls[box + 1].param, 255);
    EXPECT_EQ(calls[box + 2].op, "text");
    EXPECT_EQ(calls[box + 2].x, 0);
    EXPECT_EQ(calls[box + 2].y, 10);
    EXPECT_EQ(calls[box + 2].text, cp932("予約１　　Song2"));
    EXPECT_EQ(calls[box + 2].color, state.run.TextColor);

    // The frame examined above was the first drawing, so the loop starts at 2. It runs on to 320
    // to catch a banner that stays too long; 300 drawings with the last one in frame 300 also rule
    // out gaps.
    int drawn = 1;
    int lastDrawnAt = 1;
    for (int f = 2; f <= 320; ++f) {
        frame();
        if (!bannerText().empty()) {
            ++drawn;
            lastDrawnAt = f;
        }
        if (f < 300) {
            // The slot is already filled, but NextSlot must keep pointing at it while its banner
            // is showing.
            ASSERT_EQ(state.run.queue.NextSlot, 0) << "frame " << f;
        }
        if (f == 300) {
            EXPECT_EQ(state.run.queue.NextSlot, 1) << "moves on in the frame of the 300th drawing";
            EXPECT_EQ(state.song.banner.BannerOn, 0);
        }
    }
    EXPECT_EQ(drawn, 300);
    EXPECT_EQ(lastDrawnAt, 300);
    EXPECT_EQ(state.run.queue.NextSlot, 1);
}

TEST_F(Reservations, FiveSlotsFillInOrderWithTheirFormatsThenTheSixthIsRefusedAsFull) {
    // The banner names the slot, not the song number. Slot 4 is separated by four ASCII spaces and
    // the others by two full-width ones; both take four bytes in code page 932, but the strings
    // differ.
    const struct {
        const char* number;
        const char* banner;
    } cases[] = {
        {"0002", "予約１　　Song2"}, {"0003", "予約２　　Song3"},
        {"0004", "予約３　　Song4"}, {"0005", "予約４    Song5"},  // four ASCII spaces
        {"0006", "予約５　　Song6"},
    };
    for (const auto& c : cases) {
        enterNumber(c.number);
        frame();
        EXPECT_EQ(bannerText(), cp932(c.banner)) << c.number;
        untilBannerOff();
    }
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 4, 5, 6}));
    // One past the last index, 4, which is how a full queue is recognised.
    EXPECT_EQ(state.run.queue.NextSlot, 5);
    EXPECT_EQ(std::string(state.run.queue.WaitPlayingRecord[4].Title), "Song6");

    // Full queue: notice 3 wins over 0000.
    enterNumber("0000");
    EXPECT_EQ(state.run.notice.NoticeKind, 3);
    // BannerOn is set for a refusal as well, since it is what keeps the entry from taking keys
    // while the notice shows.
    EXPECT_EQ(state.song.banner.BannerOn, 1);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    frame();
    ASSERT_EQ(platform.textsAt(0, 20).size(), 1u);
    EXPECT_EQ(platform.textsAt(0, 20)[0].text, kNoticeFull);
    EXPECT_TRUE(platform.ofOp("box").empty()) << "no banner behind a notice";
    untilBannerOff();
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(state.run.queue.NextSlot, 5);

    // The full queue still skips through the catalogue to the number's row: the
    // lookup of 0007 presents once per pass (7), besides the frame's own present.
    tap(KeyEnter);
    for (char d : std::string("0007")) tap(digitKey(d - '0'));
    // Taken after the digits, so only the submitting frame is measured.
    const int presentsBefore = platform.presents;
    frame({KeyEnter});
    EXPECT_EQ(platform.presents - presentsBefore, 1 + 7);
    EXPECT_EQ(state.run.notice.NoticeKind, 3);
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(std::string(state.run.queue.WaitPlayingRecord[4].Title), "Song6") << "no record is read";
    untilBannerOff();

    // ... and opens the file, so a missing catalogue ends the system.
    std::remove("data/music list.csv");
    tap(KeyEnter);
    for (char d : std::string("0002")) tap(digitKey(d - '0'));
    EXPECT_EQ(frame({KeyEnter}), FrameResult::DataFileErrorExit);
}

TEST_F(Reservations, KeysDoNothingWhileTheBannerShowsAndWorkAgainInItsLastFrame) {
    enterNumber("0002");
    tap(KeyEnter);
    tap(Key3);
    frame({KeyEnter});
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_EQ(state.run.entry.EntryDigits[0], kEmptyDigit);
    EXPECT_TRUE(platform.textsAt(22, 0).empty()) << "the entry is not drawn";
    // The 3 typed under the banner reached neither the entry nor the queue.
    EXPECT_EQ(slots(), (std::vector<int>{2, 0, 0, 0, 0}));

    // Stops one drawing short of the end so that the next frame is exactly the 300th.
    for (int i = 0; i < 400 && state.song.banner.BannerFrames < 299; ++i) frame();
    ASSERT_EQ(state.song.banner.BannerFrames, 299);
    frame({KeyEnter});  // the 300th drawing: NextSlot moves on and the entry already runs
    EXPECT_EQ(state.run.queue.NextSlot, 1);
    EXPECT_EQ(state.run.entry.EntryOpen, 1);
    // Releases the Enter that opened the entry; with the latch still set, the first digit would be
    // lost. enterNumber() cannot be used here because its own Enter would meet an entry that is
    // already open.
    frame();
    for (char d : std::string("0003")) tap(digitKey(d - '0'));
    frame({KeyEnter});
    frame();
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 0, 0, 0}));
    EXPECT_EQ(bannerText(), cp932("予約２　　Song3"));
}

TEST_F(Reservations, RefusedNumbersRaiseTheirNoticeAndLeaveTheSlotEmpty) {
    const struct {
        const char* number;
        int notice;
        std::string text;
        // A lookup writes into the record of the free slot before the number is judged, so the
        // title changes although the slot's number stays 0. The empty title for 0099 shows that
        // the "b" left by 0009 was overwritten.
        const char* titleRead;  // what the lookup left in the refused slot's record
    } cases[] = {
        {"0000", 1, kNotice0000, "Song1"},  // 0 reads row 1, still refused
        {"0009", 2, kNoticeUnregistered, "b"},
        {"0099", 2, kNoticeUnregistered, ""},
    };
    for (const auto& c : cases) {
        enterNumber(c.number);
        EXPECT_EQ(state.run.notice.NoticeKind, c.notice) << c.number;
        EXPECT_EQ(state.song.banner.BannerOn, 1);
        EXPECT_EQ(state.run.entry.EntryOpen, 0);
        EXPECT_EQ(slots(), (std::vector<int>{0, 0, 0, 0, 0})) << c.number;
        EXPECT_EQ(std::string(state.run.queue.WaitPlayingRecord[0].Title), c.titleRead);
        int drawn = 0;
        for (int i = 0; i < 310; ++i) {
            // Keys go down only during the first 299 drawings. The 300th, at i = 299, already
            // accepts input, and as 299 is odd it would be an Enter that could open the entry and
            // upset the next case.
            if (i < 299) {
                frame({i % 2 ? KeyEnter : Key5});  // ignored while the notice shows
            } else {
                frame();
            }
            auto t = platform.textsAt(0, 20);
            if (!t.empty()) {
                EXPECT_EQ(t[0].text, c.text);
                ++drawn;
            }
            if (i < 299) {
                ASSERT_TRUE(platform.ofOp("box").empty()) << c.number;
                ASSERT_EQ(state.run.entry.EntryOpen, 0) << c.number;
            }
        }
        EXPECT_EQ(drawn, 300) << c.number;
        EXPECT_EQ(state.song.banner.BannerOn, 0);
        EXPECT_EQ(state.song.banner.BannerFrames, 0) << "a refused attempt never counts the banner";
        EXPECT_EQ(state.run.queue.NextSlot, 0);
    }
    // After three refusals the first slot is still the free one, so an accepted number goes there.
    reserve("0002");
    EXPECT_EQ(slots(), (std::vector<int>{2, 0, 0, 0, 0}));
    EXPECT_EQ(state.run.queue.NextSlot, 1);
}

TEST_F(Reservations, ARefusedNumberLeavesNoGhostOnALaterCard) {
    enterNumber("0000");  // refused, but number 0 read row 1 into slot 1's record
    ASSERT_EQ(state.run.notice.NoticeKind, 1);
    ASSERT_STREQ(state.run.queue.WaitPlayingRecord[0].Title, "Song1");
    untilBannerOff();

    endSong();  // nothing reserved: back to the waiting screen
    ASSERT_EQ(state.run.ScreenState, Waiting);
    // Ending the song has to empty the leftover record too, even though its slot number was 0 all
    // along.
    EXPECT_STREQ(state.run.queue.WaitPlayingRecord[0].Title, "");

    submit("0003");
    ASSERT_EQ(state.run.ScreenState, Next);
    bool listedGhost = false;
    // Searches the texts of the card frame by frame for the refused title. The limit of 700 turns
    // a card that never ends into a failed expectation.
    for (int i = 0; i < 700 && state.run.ScreenState == Next; ++i) {
        frame();
        for (const auto& call : platform.ofOp("text")) {
            if (call.text.find("Song1") != std::string::npos) listedGhost = true;
        }
    }
    EXPECT_EQ(state.run.ScreenState, Playing);
    EXPECT_STREQ(state.run.queue.NowPlayingRecord.Title, "Song3");
    EXPECT_FALSE(listedGhost) << "the card listed the refused number's row as a waiting song";
}

TEST_F(Reservations, VideoEndingDuringABannerKeepsTheReservationButNotTheSlotMove) {
    reserve("0002");
    enterNumber("0003");
    // Ends the song in the middle of the second banner: the slots hold 2 and 3 while NextSlot is
    // still 1.
    idle(10);
    ASSERT_EQ(state.song.banner.BannerOn, 1);
    ASSERT_EQ(state.run.queue.NextSlot, 1);
    endSong();
    EXPECT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(state.song.banner.BannerOn, 0);
    EXPECT_EQ(state.song.banner.BannerFrames, 0);
    // Song 2 leaves the queue and 3 moves down to slot 1, so one reservation remains. NextSlot
    // already has the right value of 1; had the cut-off banner still moved it, it would point past
    // an empty slot.
    EXPECT_EQ(state.run.queue.NextSlot, 1) << "not moved by the ended banner";
    EXPECT_EQ(state.run.queue.NowPlaying, 2);
    EXPECT_EQ(slots(), (std::vector<int>{3, 0, 0, 0, 0}));
    throughNextCard();
    EXPECT_EQ(state.run.queue.NextSlot, 1) << "the next song counts the reservation";
    EXPECT_TRUE(platform.ofOp("box").empty());
    EXPECT_EQ(bannerText(), "");
}

TEST_F(Reservations, AdvanceWithFiveSlotsFullHandsDownAndSlotFiveTakesTheNext) {
    for (const char* n : {"0002", "0003", "0004", "0005", "0006"}) reserve(n);
    ASSERT_EQ(state.run.queue.NextSlot, 5);
    // Starting song 1 has already waited once, so the list is emptied to leave only the wait of
    // this advance.
    platform.waits.clear();
    endSong();
    EXPECT_EQ(platform.waits, std::vector<int>{2000});
    EXPECT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(state.run.queue.NowPlaying, 2);
    EXPECT_EQ(std::string(state.run.queue.NowPlayingRecord.Title), "Song2");
    // Each number moves down one slot and the last slot is freed. The records have to move in step
    // with the numbers, as the titles below check.
    EXPECT_EQ(slots(), (std::vector<int>{3, 4, 5, 6, 0}));
    const char* titles[kSlotCount] = {"Song3", "Song4", "Song5", "Song6", ""};
    for (int k = 0; k < kSlotCount; ++k)
        EXPECT_EQ(std::string(state.run.queue.WaitPlayingRecord[k].Title), titles[k]) << "slot " << k + 1;
    EXPECT_EQ(state.run.queue.WaitPlayingRecord[4].VideoPath[0], '\0');

    throughNextCard();
    EXPECT_EQ(platform.video(state.song.video.VideoHandle)->path, "v2.mp4");
    // Set afresh when the next song starts: four reservations remain, so index 4, the fifth slot,
    // takes the next number.
    EXPECT_EQ(state.run.queue.NextSlot, 4);
    enterNumber("0007");
    frame();
    EXPECT_EQ(bannerText(), cp932("予約５　　Song7"));
    EXPECT_EQ(slots(), (std::vector<int>{3, 4, 5, 6, 7}));
}

TEST_F(Reservations, AdvanceReadsTheRecordsAgainFromTheCatalogue) {
    reserve("0002");
    reserve("0003");
    // The rewritten catalogue has the same "c" in the first column of each row, so a song can be
    // found only by its position after the header: number 2 is the second data row.
    std::string cat = "No,Code,OpeningLine,Title,Artist,Video,\r\n";
    for (int n = 1; n <= 3; ++n) {
        const std::string s = std::to_string(n);
        cat += "c,x,Line" + s + ",New" + s + ",Singer" + s + ",v" + s + ".mp4,\r\n";
    }
    writeFile("data/music list.csv", cat);
    endSong();
    EXPECT_EQ(std::string(state.run.queue.NowPlayingRecord.Title), "New2");
    EXPECT_EQ(std::string(state.run.queue.NowPlayingRecord.Artist), "Singer2");
    // The queue's numbers survive the advance, but the titles come from the new file, so a record
    // copied down from the slot above would still say "Song3".
    EXPECT_EQ(std::string(state.run.queue.WaitPlayingRecord[0].Title), "New3");
    EXPECT_EQ(state.run.queue.WaitPlayingRecord[1].Title[0], '\0');
}

TEST_F(Reservations, EscapeEndsTheSongTowardsTheNextCardOrTheWaitingScreen) {
    // The cases depend on each other: the first ends with song 2 playing, and the second stops
    // that song with the queue empty.
    const struct {
        bool reserved;
        int wait;
        int screen;
    } cases[] = {{true, 2000, Next}, {false, 4200, Waiting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserved ? "with a reservation" : "without");
        if (c.reserved) reserve("0002");
        // The address is kept because the handle no longer leads to this video once the song has
        // ended.
        FakeVideo* video = &playing();
        platform.waits.clear();
        frame({KeyEscape});
        frame({KeyEscape});  // held: stopped once; the song ends in this frame
        // A single entry although Escape was down for two frames, so holding the key does not
        // start the fade again.
        EXPECT_EQ(video->fadeOuts, std::vector<int>{500});
        EXPECT_EQ(video->seeks, std::vector<int>{5000});
        EXPECT_EQ(state.song.video.VideoStarted, 0);
        EXPECT_EQ(platform.waits, std::vector<int>{c.wait});
        EXPECT_EQ(state.run.ScreenState, c.screen);
        if (c.reserved) {
            EXPECT_EQ(state.run.queue.NowPlaying, 2);
            throughNextCard();  // song 2 plays for the next case
            ASSERT_EQ(state.run.ScreenState, Playing);
        }
    }
}

TEST_F(Reservations, AnOpenEntryIsCarriedAcrossSongs) {
    reserve("0002");
    tap(KeyEnter);
    tap(Key4);
    tap(Key2);
    tap(KeyEscape);  // stops the song; the entry stays open with 4 and 2
    frame();
    // On the playing screen Escape belongs to the song, even with an entry open; on the waiting
    // screen it would close the entry.
    ASSERT_EQ(state.run.ScreenState, Next);
    throughNextCard();
    // The playing screen draws the digits from x 0 at y 0 and the waiting screen from x 481 at y
    // 460, both 45 pixels apart. Digits and cursor are the same state on both.
    EXPECT_EQ(state.run.entry.EntryOpen, 1);
    ASSERT_EQ(platform.textsAt(0, 0).size(), 1u);
    EXPECT_EQ(platform.textsAt(0, 0)[0].text, "4");
    ASSERT_EQ(platform.textsAt(45, 0).size(), 1u);
    EXPECT_EQ(platform.textsAt(45, 0)[0].text, "2");
    EXPECT_TRUE(platform.textsAt(90, 0).empty());

    endSong();  // nothing reserved: back to the waiting screen
    ASSERT_EQ(state.run.ScreenState, Waiting);
    frame();
    ASSERT_EQ(platform.textsAt(526, 460).size(), 1u);
    EXPECT_EQ(platform.textsAt(481, 460)[0].text, "4");
    EXPECT_EQ(platform.textsAt(526, 460)[0].text, "2");
    // The cursor was carried over as well: 0 and 1 fill the third and fourth places behind 4 and
    // 2.
    tap(Key0);
    tap(Key1);
    tap(KeyEnter);  // 4201 is not in the catalogue
    EXPECT_EQ(state.run.notice.NoticeKind, 2);
}

TEST_F(Reservations, MissingVideoFileEndsTheSongInItsFirstPlayingFrame) {
    // The catalogue still lists the song, so the reservation is accepted and the failure shows
    // only when the video is opened.
    platform.videoFiles.erase("v3.mp4");
    reserve("0003");
    platform.waits.clear();
    endSong();
    const size_t opened = platform.videos.size();
    ASSERT_EQ(state.run.ScreenState, Next);
    // Loops on the Next screen because Playing is never seen between two frames: the song starts
    // and ends within one.
    for (int i = 0; i < 700 && state.run.ScreenState == Next; ++i) frame();
    EXPECT_EQ(platform.videos.size(), opened) << "the file did not open";
    EXPECT_EQ(state.run.ScreenState, Waiting) << "ended by itself in its first playing frame";
    // 2000 for the advance to the song without a video, then 4200 for the return to the waiting
    // screen with the queue empty.
    EXPECT_EQ(platform.waits, (std::vector<int>{2000, 4200}));
    // A negative position is what remains after a video that did not open.
    EXPECT_LT(state.run.video.VideoPosition, 0);
    EXPECT_EQ(state.song.video.VideoStarted, 0);
}

TEST_F(Reservations, ReservationDuringAnOlderNoticeIsConfirmedAndEndsTheNotice) {
    // The song ends while a refused attempt's notice shows; the notice runs on
    // into the next song without holding the entry.
    reserve("0002");
    enterNumber("0000");
    // Part of the notice's 300 frames must be left over for the next song, so only a few are used
    // up here.
    idle(20);
    endSong();
    throughNextCard();
    ASSERT_EQ(state.run.notice.NoticeKind, 1);
    // The song change ended the hold on the entry but not the notice, which is why a number can be
    // typed while the old text is still drawn.
    ASSERT_EQ(state.song.banner.BannerOn, 0);
    ASSERT_EQ(platform.textsAt(0, 20).size(), 1u);

    enterNumber("0003");
    // Confirming a reservation clears the notice and its counter at once, so the banner does not
    // share the screen with the old text.
    EXPECT_EQ(state.run.notice.NoticeKind, 0);
    EXPECT_EQ(state.run.notice.NoticeFrames, 0);
    EXPECT_EQ(state.run.entry.EntryOpen, 0);
    EXPECT_EQ(state.song.banner.BannerOn, 1);
    EXPECT_EQ(slots(), (std::vector<int>{3, 0, 0, 0, 0}));
    int drawn = 0;
    for (int i = 0; i < 320; ++i) {
        frame();
        EXPECT_TRUE(platform.textsAt(0, 20).empty()) << "the old notice is gone";
        if (!bannerText().empty()) {
            EXPECT_EQ(bannerText(), cp932("予約１　　Song3"));
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 300);
    // The new banner runs its full 300 drawings and moves NextSlot from 0 to 1, whatever the old
    // notice had left.
    EXPECT_EQ(state.run.queue.NextSlot, 1);
}

TEST_F(Reservations, FinishedVideoIsReleasedAfterTheLastStepOfItsFrame) {
    reserve("0002");
    // Handles count from 1 and the list of videos from 0, hence the - 1 wherever a handle is used
    // as an index.
    const int first = state.song.video.VideoHandle;
    // A position far from 5000, so the value checked below can only come from the seek at the
    // song's end.
    playing().position = 123456;
    playing().status = 0;
    // Three things have to happen in order within this frame: the seek to 5000, the Escape fade
    // and the reading of the position, and last the release. Releasing earlier would leave the
    // later steps with a closed video.
    frame({KeyEscape});  // the song ends here; Escape still reaches the video
    const FakeVideo& old = platform.videos[first - 1];
    EXPECT_TRUE(old.released);
    EXPECT_EQ(old.seeks, std::vector<int>{5000});
    EXPECT_EQ(old.fadeOuts, std::vector<int>{500}) << "the Escape step ran on the video before its release";
    EXPECT_EQ(state.run.video.VideoPosition, 5000) << "position read before the release";

    frame();
    throughNextCard();
    EXPECT_NE(state.song.video.VideoHandle, first);
    // The release must hit the finished video only, not the one opened for the next song.
    EXPECT_FALSE(platform.videos[state.song.video.VideoHandle - 1].released);
    EXPECT_EQ(platform.videos[state.song.video.VideoHandle - 1].plays, 1);
}

}  // namespace
