// The four-digit number entry on the waiting and playback screens. Enter opens,
// four digit keys fill, Up / Down then choose the song's key, Enter submits: the
// entry hands the submitted number and key back and its screen decides what they
// mean (a song chosen, or a reservation).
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
    // The key chosen for the song (semitones, 0 the original). Set only while the
    // four digits are there; it goes with them, and with a closing Escape.
    int EntryKey = 0;
};

// What a key does to the entry.
enum class EntryAction { Enter, Close, Digit, Key };

struct EntryKey {
    int key;
    EntryAction action;
    int digit = 0;  // the digit a Digit key types; the semitone step of a Key key
};

// Where a screen shows the entry, and which keys it reads there (in the order they
// are examined: Enter, Escape, then the digits 0 to 9, so the lowest digit wins,
// then Up and Down).
struct EntryScreen {
    const EntryKey* keys;
    int keyCount;
    int digitX[4];
    int dashX[3];
    int y;
    int keyMarkX;     // where a chosen key shows, after the digits
    int shiftForKey;  // how far the digits and dashes move left to make room for it
};

// Waiting screen: Escape closes, the display at the bottom right.
extern const EntryScreen kWaitingEntry;
// Playback screen: no Escape (it stops the song), the display at the top left.
extern const EntryScreen kPlayingEntry;

// What Enter submitted: a complete number (-1: none) and the key chosen with it.
struct EntrySubmission {
    int number = -1;
    int key = 0;
};

// One frame of the entry: its keys, then its display. A complete number submitted
// with Enter is handed back with its key, the entry already cleared and closed, as
// every outcome of a submission leaves it. Up / Down are taken only while the entry
// is open with four digits; otherwise they are left to the screen (the playing
// song's key).
EntrySubmission entryStep(EntryState& e, FrameInput& in, const EntryScreen& screen, Platform& p, Color ink);

void clearAndCloseEntry(EntryState& e);

enum class ChoiceResult { None, Chosen, CatalogueMissing };

// A number submitted on the waiting screen: looked up into nowPlaying. 0000 and
// numbers without a filled field raise notices 1 and 2 and leave the record empty;
// None; any other number is Chosen after the 2000 ms wait before its NEXT card.
ChoiceResult chooseSong(NoticeState& n, SongRecord& nowPlaying, int number, Platform& p);
