// The key chosen with the song: Up / Down once the entry holds four digits, on the
// waiting screen and during a song; shown after the digits, carried to the NEXT card
// and into the song (set before its video opens, its mark from the first frame),
// through the reservation slots as they move, and dropped with a cancelled or refused
// entry. While no four-digit entry is open, Up / Down move the playing song's key.
#include <gtest/gtest.h>

#include <vector>

#include "screens/playback_screen.h"
#include "support/scenario.h"

namespace {

// Where the entry draws on each screen (the digits 32 px further left on the waiting
// screen while a key is chosen).
constexpr int kWaitingY = 460;
constexpr int kWaitingKeyX = 600;
constexpr int kWaitingFirstDigitX = 481;
constexpr int kPlayingKeyX = 151;
constexpr int kCardKeyX = 340;

class SongKey : public Scenario, public ::testing::Test {
protected:
    std::string textAt(int x, int y) const {
        auto t = platform.textsAt(x, y);
        return t.empty() ? "" : t[0].text;
    }
    std::string cardKey() const { return textAt(kCardKeyX, state.song.next.BackLargeY + 130); }
    std::string keyMark() const { return textAt(kKeyMarkX, kKeyMarkY); }
    FakeVideo& playing() { return *platform.video(state.song.video.VideoHandle); }

    // Enter and four digits: the entry open and complete, not submitted.
    void typeDigits(const char* fourDigits) {
        tap(KeyEnter);
        for (const char* d = fourDigits; *d; ++d) tap(digitKey(*d - '0'));
    }
    void taps(int key, int times) {
        for (int i = 0; i < times; ++i) tap(key);
    }
    void startSong(const char* fourDigits) {
        toWaiting();
        submit(fourDigits);
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
    }
    void untilBannerOff() {
        for (int i = 0; i < 400 && state.song.banner.BannerOn == 1; ++i) frame();
        ASSERT_EQ(state.song.banner.BannerOn, 0);
    }
    // Types a number during the song, moves its key by `key` semitones, submits it,
    // and waits for the banner.
    void reserveInKey(const char* fourDigits, int key) {
        typeDigits(fourDigits);
        taps(key > 0 ? KeyUp : KeyDown, key > 0 ? key : -key);
        tap(KeyEnter);
        ASSERT_EQ(state.run.notice.NoticeKind, 0) << fourDigits;
        untilBannerOff();
    }
    // Stops the video and runs the advance; a waiting song's NEXT card then runs up
    // to its first playing frame.
    void endSongThroughCard() {
        playing().status = 0;
        frame();
        if (state.run.ScreenState == Next) throughNextCard();
    }
};

TEST_F(SongKey, OnTheWaitingScreenItShowsAfterTheDigitsAndTheSongStartsInIt) {
    toWaiting();
    typeDigits("0001");
    frame();
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), "") << "no key chosen yet: nothing after the digits";
    EXPECT_EQ(textAt(kWaitingFirstDigitX, kWaitingY), "0") << "the digits where they always were";

    taps(KeyUp, 3);
    tap(KeyDown);
    EXPECT_EQ(state.run.entry.EntryKey, 2);
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), cp932("♯2"));
    EXPECT_EQ(textAt(kWaitingFirstDigitX - 32, kWaitingY), "0") << "the digits make room for the key";
    EXPECT_EQ(textAt(616 - 32, kWaitingY), "1");
    EXPECT_TRUE(platform.soundKeyCalls.empty()) << "no song plays: the entry's key is not the platform's";

    tap(KeyEnter);
    ASSERT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(state.run.entry.EntryKey, 0) << "the submitted entry is cleared, key and all";
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{2})) << "set at once, before the video opens";
    EXPECT_TRUE(platform.videos.empty());
    EXPECT_EQ(cardKey(), cp932("キー ♯2")) << "beside the length on the card";

    throughNextCard();
    ASSERT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(playing().plays, 1);
    EXPECT_EQ(keyMark(), cp932("♯2")) << "the mark from the first frame";
    EXPECT_EQ(state.song.sound.SoundKey, 2);

    tap(KeyUp);  // no entry open: the playing song's key, as always
    EXPECT_EQ(state.song.sound.SoundKey, 3);
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{2, 3}));
    EXPECT_EQ(textAt(kSoundIndicatorX, kSoundIndicatorY), cp932("キー ♯3"));
}

TEST_F(SongKey, TheKeyStaysWithinFlatSixAndSharpSixAndZeroShowsNothing) {
    toWaiting();
    typeDigits("0001");
    taps(KeyDown, 9);
    EXPECT_EQ(state.run.entry.EntryKey, kSoundKeyLowest);
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), cp932("♭6"));
    taps(KeyUp, 20);
    EXPECT_EQ(state.run.entry.EntryKey, kSoundKeyHighest);
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), cp932("♯6"));
    taps(KeyDown, 6);
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), "") << "the original key: no mark";
    EXPECT_EQ(textAt(kWaitingFirstDigitX, kWaitingY), "0") << "and the digits back in place";

    tap(KeyEnter);
    ASSERT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(cardKey(), "") << "a song in its original key: the card as it always was";
    EXPECT_TRUE(platform.soundKeyCalls.empty());
}

TEST_F(SongKey, UpAndDownBeforeTheFourthDigitAreNotTheEntrys) {
    toWaiting();
    tap(KeyEnter);
    tap(KeyUp);  // an open, empty entry
    for (int d : {0, 0, 0}) {
        tap(digitKey(d));
        tap(KeyDown);
    }
    EXPECT_EQ(state.run.entry.EntryKey, 0);
    EXPECT_EQ(state.run.entry.EntryCursor, 3) << "the presses moved nothing";
    tap(digitKey(1));
    tap(KeyEnter);
    ASSERT_EQ(state.run.ScreenState, Next);
    EXPECT_EQ(state.run.queue.NowPlayingKey, 0);
    EXPECT_TRUE(platform.soundKeyCalls.empty());
    tap(KeyUp);  // the NEXT card reads no keys
    EXPECT_TRUE(platform.soundKeyCalls.empty());
    EXPECT_EQ(state.run.queue.NowPlayingKey, 0);
}

TEST_F(SongKey, CancellingOrRefusingTheEntryDropsTheKey) {
    toWaiting();
    // Escape closes the entry: the digits stay for the next opening, the key goes.
    typeDigits("0002");
    taps(KeyUp, 2);
    tap(KeyEscape);
    EXPECT_EQ(state.run.entry.EntryKey, 0);
    tap(KeyEnter);
    frame();
    EXPECT_EQ(textAt(kWaitingKeyX, kWaitingY), "");
    EXPECT_EQ(textAt(kWaitingFirstDigitX, kWaitingY), "0") << "the kept digits, unshifted";
    tap(KeyEnter);
    ASSERT_EQ(state.run.ScreenState, Next) << "0002 chosen";
    EXPECT_EQ(state.run.queue.NowPlayingKey, 0);
    EXPECT_TRUE(platform.soundKeyCalls.empty());

    // Refused numbers on the waiting screen: 0000 and one not registered.
    Scenario s;
    s.toWaiting();
    for (const char* number : {"0000", "0009"}) {
        KeyScript script;
        script.press({KeyEnter});
        for (const char* d = number; *d; ++d) script.press({digitKey(*d - '0')});
        script.press({KeyUp});
        script.press({KeyEnter});
        s.play(script);
        EXPECT_NE(s.state.run.notice.NoticeKind, 0) << number;
        EXPECT_EQ(s.state.run.ScreenState, Waiting) << number;
        EXPECT_EQ(s.state.run.entry.EntryKey, 0) << number;
        EXPECT_EQ(s.state.run.queue.NowPlayingKey, 0) << number;
    }
    EXPECT_TRUE(s.platform.soundKeyCalls.empty());
    s.idle(300);
    s.submit("0003");  // the next song after a refusal: in the original key
    EXPECT_EQ(s.state.run.ScreenState, Next);
    EXPECT_EQ(s.state.run.queue.NowPlayingKey, 0);
}

TEST_F(SongKey, DuringASongTheEntrysKeyIsTheEntrysAndTheSongKeepsItsOwn) {
    startSong("0001");
    tap(KeyUp);
    ASSERT_EQ(state.song.sound.SoundKey, 1);

    // Open with fewer than four digits: Up and Down still move the song.
    tap(KeyEnter);
    tap(digitKey(0));
    tap(KeyDown);
    tap(KeyDown);
    EXPECT_EQ(state.song.sound.SoundKey, -1);
    EXPECT_EQ(state.run.entry.EntryKey, 0);

    // Four digits: they set the entry's key, never the song's.
    for (int d : {0, 0, 2}) tap(digitKey(d));
    const size_t calls = platform.soundKeyCalls.size();
    taps(KeyDown, 3);
    EXPECT_EQ(state.run.entry.EntryKey, -3);
    EXPECT_EQ(state.song.sound.SoundKey, -1);
    EXPECT_EQ(platform.soundKeyCalls.size(), calls);
    frame();
    EXPECT_EQ(textAt(kPlayingKeyX, 0), cp932("♭3")) << "after the digits at the top left";
    EXPECT_EQ(textAt(0, 0), "0");
    EXPECT_EQ(keyMark(), cp932("♭1")) << "the song's own mark stays";

    tap(KeyEnter);
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 2);
    EXPECT_EQ(state.run.queue.WaitPlayingKey[0], -3);
    // The entry closed: Up is the song's again (the banner does not stop it).
    tap(KeyUp);
    EXPECT_EQ(state.song.sound.SoundKey, 0);
    EXPECT_EQ(state.run.queue.WaitPlayingKey[0], -3);
}

TEST_F(SongKey, AReservedSongStartsInItsKeyAndCanStillBeMoved) {
    startSong("0001");
    tap(KeyUp);  // the first singer's own key
    reserveInKey("0002", -3);

    endSongThroughCard();
    // The end of song 1 set the next song's key at once, not the original in between.
    EXPECT_EQ(platform.soundKeyCalls, (std::vector<int>{1, -3}));
    ASSERT_EQ(state.run.ScreenState, Playing);
    EXPECT_EQ(playing().path, "v2.mp4");
    EXPECT_EQ(keyMark(), cp932("♭3")) << "the mark from the first frame";
    tap(KeyUp);
    EXPECT_EQ(state.song.sound.SoundKey, -2);
    EXPECT_EQ(platform.soundKeyCalls.back(), -2);

    endSongThroughCard();
    ASSERT_EQ(state.run.ScreenState, Waiting);
    EXPECT_EQ(platform.soundKeyCalls.back(), 0) << "the waiting screen in the original key";
}

TEST_F(SongKey, EachSlotsKeyMovesWithItsSongThroughTheQueue) {
    startSong("0001");
    const int keys[kSlotCount] = {2, 0, -1, 6, -6};
    const char* numbers[kSlotCount] = {"0002", "0003", "0004", "0005", "0006"};
    for (int k = 0; k < kSlotCount; ++k) reserveInKey(numbers[k], keys[k]);
    EXPECT_EQ(std::vector<int>(state.run.queue.WaitPlayingKey, state.run.queue.WaitPlayingKey + kSlotCount),
              std::vector<int>(keys, keys + kSlotCount));

    // A refused sixth attempt (the queue is full) leaves every slot's key alone.
    typeDigits("0007");
    taps(KeyUp, 4);
    tap(KeyEnter);
    EXPECT_EQ(state.run.notice.NoticeKind, 3);
    EXPECT_EQ(state.run.entry.EntryKey, 0);
    untilBannerOff();

    for (int k = 0; k < kSlotCount; ++k) {
        playing().status = 0;
        frame();
        ASSERT_EQ(state.run.ScreenState, Next) << numbers[k];
        EXPECT_EQ(state.run.queue.NowPlayingKey, keys[k]) << numbers[k];
        EXPECT_EQ(platform.soundKey, keys[k]) << numbers[k];
        for (int j = 0; j + 1 < kSlotCount - k; ++j) {
            EXPECT_EQ(state.run.queue.WaitPlayingKey[j], keys[k + 1 + j]) << numbers[k] << " slot " << j + 1;
        }
        char shown[32];
        formatKeyText(keys[k], shown, sizeof shown);
        idle(80);  // the card at rest
        EXPECT_EQ(cardKey(), keys[k] != 0 ? std::string(shown) : "") << numbers[k];
        throughNextCard();
        ASSERT_EQ(state.run.ScreenState, Playing);
        EXPECT_EQ(state.song.sound.SoundKey, keys[k]);
        char mark[16];
        formatKeyMark(keys[k], mark, sizeof mark);
        EXPECT_EQ(keyMark(), keys[k] != 0 ? std::string(mark) : "") << numbers[k];
    }
    EXPECT_EQ(std::vector<int>(state.run.queue.WaitPlayingKey, state.run.queue.WaitPlayingKey + kSlotCount),
              std::vector<int>(kSlotCount, 0));
}

TEST_F(SongKey, ARefusedReservationKeepsNoKeyForTheSlot) {
    startSong("0001");
    for (const char* number : {"0009", "0000"}) {
        typeDigits(number);
        taps(KeyUp, 2);
        tap(KeyEnter);
        EXPECT_NE(state.run.notice.NoticeKind, 0) << number;
        EXPECT_EQ(state.run.queue.WaitPlaying[0], 0) << number;
        EXPECT_EQ(state.run.queue.WaitPlayingKey[0], 0) << number;
        EXPECT_EQ(state.run.entry.EntryKey, 0) << number;
        untilBannerOff();
    }
    typeDigits("0002");
    tap(KeyEnter);  // into the same slot, with no key chosen
    EXPECT_EQ(state.run.queue.WaitPlaying[0], 2);
    EXPECT_EQ(state.run.queue.WaitPlayingKey[0], 0);
    EXPECT_EQ(state.song.sound.SoundKey, 0) << "no press reached the playing song";
    EXPECT_TRUE(platform.soundKeyCalls.empty());
}

}  // namespace
