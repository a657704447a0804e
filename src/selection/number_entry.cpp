#include "selection/number_entry.h"

#include <cstdio>
#include <iterator>

#include "selection/song_key.h"

namespace {

constexpr EntryKey kWaitingKeys[] = {
    {KeyEnter, EntryAction::Enter}, {KeyEscape, EntryAction::Close}, {Key0, EntryAction::Digit, 0},
    {Key1, EntryAction::Digit, 1},  {Key2, EntryAction::Digit, 2},   {Key3, EntryAction::Digit, 3},
    {Key4, EntryAction::Digit, 4},  {Key5, EntryAction::Digit, 5},   {Key6, EntryAction::Digit, 6},
    {Key7, EntryAction::Digit, 7},  {Key8, EntryAction::Digit, 8},   {Key9, EntryAction::Digit, 9},
    {KeyUp, EntryAction::Key, +1},  {KeyDown, EntryAction::Key, -1},
};
static_assert(everyKeyWatched(kWaitingKeys), "a key of this table is not in kWatchedKeys");

constexpr EntryKey kPlayingKeys[] = {
    {KeyEnter, EntryAction::Enter},  {Key0, EntryAction::Digit, 0}, {Key1, EntryAction::Digit, 1},
    {Key2, EntryAction::Digit, 2},   {Key3, EntryAction::Digit, 3}, {Key4, EntryAction::Digit, 4},
    {Key5, EntryAction::Digit, 5},   {Key6, EntryAction::Digit, 6}, {Key7, EntryAction::Digit, 7},
    {Key8, EntryAction::Digit, 8},   {Key9, EntryAction::Digit, 9}, {KeyUp, EntryAction::Key, +1},
    {KeyDown, EntryAction::Key, -1},
};
static_assert(everyKeyWatched(kPlayingKeys), "a key of this table is not in kWatchedKeys");

bool entryComplete(const EntryState& e) {
    return e.EntryDigits[3] != kEmptyDigit;
}

int enteredNumber(const EntryState& e) {
    return e.EntryDigits[0] * 1000 + e.EntryDigits[1] * 100 + e.EntryDigits[2] * 10 + e.EntryDigits[3];
}

// Enter opens a closed entry, cancels an incomplete one; a complete one is handed
// back as the submitted number with its key.
EntrySubmission enterKey(EntryState& e, FrameInput& in) {
    if (!e.EntryOpen) {
        e.EntryOpen = 1;  // the opening press never submits, even four kept digits
        takeKey(in, KeyEnter);
        return {};
    }
    if (!entryComplete(e)) {
        clearAndCloseEntry(e);
        takeKey(in, KeyEnter);
        return {};
    }
    const EntrySubmission submitted{enteredNumber(e), e.EntryKey};
    clearAndCloseEntry(e);  // a submission leaves KeyLatch at 0
    return submitted;
}

// Up / Down choose the song's key once its four digits are there; before that the
// press is not the entry's.
void chooseKey(EntryState& e, FrameInput& in, const EntryKey& k) {
    if (!e.EntryOpen || !entryComplete(e)) return;
    takeKey(in, k.key);
    e.EntryKey = steppedKey(e.EntryKey, k.digit);
}

void typeDigit(EntryState& e, FrameInput& in, const EntryKey& k) {
    if (!e.EntryOpen) return;
    takeKey(in, k.key);
    e.EntryDigits[e.EntryCursor] = k.digit;
    e.EntryCursor = (e.EntryCursor + 1) % 4;  // a fifth digit overwrites the thousands
}

void drawEntry(const EntryState& e, const EntryScreen& screen, Platform& p, Color ink) {
    if (!e.EntryOpen) return;
    const int shift = e.EntryKey != 0 ? screen.shiftForKey : 0;
    for (int x : screen.dashX) p.drawText(x - shift, screen.y, "-", ink);
    char digit[16];
    for (int i = 0; i < 4; ++i) {
        if (e.EntryDigits[i] == kEmptyDigit) continue;
        std::snprintf(digit, sizeof digit, "%d", e.EntryDigits[i]);
        p.drawText(screen.digitX[i] - shift, screen.y, digit, ink);
    }
    if (e.EntryKey != 0) {
        char mark[16];
        formatKeyMark(e.EntryKey, mark, sizeof mark);
        p.drawText(screen.keyMarkX, screen.y, mark, ink);
    }
}

}  // namespace

// At the bottom right the key mark ("♯2", 24 px) has no room after the last digit:
// the digits move 32 px left while a key is chosen, still clear of the slanted line.
const EntryScreen kWaitingEntry{kWaitingKeys,
                                static_cast<int>(std::size(kWaitingKeys)),
                                {481, 526, 571, 616},
                                {503, 548, 593},
                                460,
                                600,
                                32};
const EntryScreen kPlayingEntry{
    kPlayingKeys, static_cast<int>(std::size(kPlayingKeys)), {0, 45, 90, 135}, {22, 67, 112}, 0, 151, 0};

void clearAndCloseEntry(EntryState& e) {
    for (int& d : e.EntryDigits) d = kEmptyDigit;
    e.EntryCursor = 0;
    e.EntryOpen = 0;
    e.EntryKey = 0;
}

EntrySubmission entryStep(EntryState& e, FrameInput& in, const EntryScreen& screen, Platform& p, Color ink) {
    EntrySubmission submitted;
    // Rows act in table order; once a key has taken the latch no later row is ready.
    for (int i = 0; i < screen.keyCount; ++i) {
        const EntryKey& k = screen.keys[i];
        if (!keyReady(in, k.key)) continue;
        switch (k.action) {
            case EntryAction::Enter:
                submitted = enterKey(e, in);
                break;
            case EntryAction::Close:
                // Digits and cursor are kept for the next opening; a key chosen is
                // cancelled with the entry.
                e.EntryOpen = 0;
                e.EntryKey = 0;
                takeKey(in, k.key);
                return submitted;  // no digits and no display in this frame
            case EntryAction::Digit:
                typeDigit(e, in, k);
                break;
            case EntryAction::Key:
                chooseKey(e, in, k);
                break;
        }
    }
    drawEntry(e, screen, p, ink);
    return submitted;
}

ChoiceResult chooseSong(NoticeState& n, SongRecord& nowPlaying, int number, Platform& p) {
    if (LookupSong(presentAndPump(p), number, &nowPlaying) == LookupResult::CatalogueMissing) {
        return ChoiceResult::CatalogueMissing;
    }
    if (number == 0 || !anyFieldFilled(nowPlaying)) {
        raiseNotice(n, number == 0 ? 1 : 2);  // 0000 always ends in notice 1
        emptyRecord(nowPlaying);
        return ChoiceResult::None;
    }
    p.waitMs(2000);
    return ChoiceResult::Chosen;
}
