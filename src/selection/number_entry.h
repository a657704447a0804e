// The four-digit number entry on the waiting and playback screens. Enter opens,
// four digit keys fill, Enter submits: the entry hands the submitted number back
// and its screen decides what it means (a song chosen, or a reservation).
#pragma once

#include "datafiles/catalogue.h"
#include "datafiles/song_record.h"
#include "input/frame_input.h"
#include "selection/notice.h"

constexpr int kEmptyDigit = 100;

// Lives for the whole run: an entry left open when a song ends is still open, with
// its digits, on the next screen that shows it.
struct EntryState {
    int EntryOpen = 0;
    int EntryCursor = 0;  // 0 thousands ... 3 units
    int EntryDigits[4] = {kEmptyDigit, kEmptyDigit, kEmptyDigit, kEmptyDigit};
};

// What a key does to the entry.
enum class EntryAction { Enter, Close, Digit };

struct EntryKey {
    int key;
    EntryAction action;
    int digit = 0;  // the digit a Digit key types
};

// Where a screen shows the entry, and which keys it reads there (in the order they
// are examined: Enter, Escape, then the digits 0 to 9, so the lowest digit wins).
struct EntryScreen {
    const EntryKey* keys;
    int keyCount;
    int digitX[4];
    int dashX[3];
    int y;
};

// Waiting screen: Escape closes, the display at the bottom right.
extern const EntryScreen kWaitingEntry;
// Playback screen: no Escape (it stops the song), the display at the top left.
extern const EntryScreen kPlayingEntry;

// One frame of the entry: its keys, then its display. A complete number submitted
// with Enter is handed back (-1: none), the entry already cleared and closed, as
// every outcome of a submission leaves it.
int entryStep(EntryState& e, FrameInput& in, const EntryScreen& screen, Platform& p, Color ink);

void clearAndCloseEntry(EntryState& e);

enum class ChoiceResult { None, Chosen, CatalogueMissing };

// A number submitted on the waiting screen: looked up into nowPlaying. 0000 and
// numbers without a filled field raise notices 1 and 2 and leave the record empty;
// None; any other number is Chosen after the 2000 ms wait before its NEXT card.
ChoiceResult chooseSong(NoticeState& n, SongRecord& nowPlaying, int number, Platform& p);
