// data/music list.csv: line N + 1 is the row of song number N. No index, no cache:
// every lookup reads the file from its start, so an edit shows at the next lookup.
#pragma once

#include "datafiles/song_record.h"

constexpr const char* kCataloguePath = "data/music list.csv";

enum class LookupResult { Done, CatalogueMissing };

// What a step that may look up the catalogue hands back to the frame.
enum class StepResult { Ok, CatalogueMissing };

// What the skip does between two blocks of lines, so a long skip keeps the picture
// on the screen and the window serviced: the player presents and pumps messages.
// False stops the skip (the window has gone).
struct BetweenBlocks {
    bool (*step)(void* context) = nullptr;
    void* context = nullptr;
    bool operator()() const { return step == nullptr || step(context); }
};

// Between blocks: present, then service the window, of anything with present()
// and processMessages() that answer 0 on success (the Platform). The lookup itself
// never sees the platform.
template <class Screen>
BetweenBlocks presentAndPump(Screen& screen) {
    return {[](void* context) {
                Screen& s = *static_cast<Screen*>(context);
                return s.present() == 0 && s.processMessages() == 0;
            },
            &screen};
}

// Reads the row of `number` (0..9999; 0 reads the same row as 1) into target, which
// is emptied first; with no target the file is still opened and skipped through.
// The skip runs betweenBlocks once per pass, reading blocks of 1, 10, 100 or 1000
// lines; a skip that betweenBlocks stops short leaves the target empty. CatalogueMissing when the file cannot
// be opened or read: the caller then takes the data-file error exit.
LookupResult LookupSong(BetweenBlocks betweenBlocks, int number, SongRecord* target,
                        const char* path = kCataloguePath);

// The row's field scan from where the file stands: columns 1 and 2 are dropped, 3 to
// 6 fill the record. The scan stops at the end of the file and leaves the later
// columns as they were. spans, when given, receives where each of the six columns
// lay (start -1 for a column the scan did not reach).
void scanSongRow(TextFile& file, SongRecord& target, ColumnSpan (*spans)[6] = nullptr);
