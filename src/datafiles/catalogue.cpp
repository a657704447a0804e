#include "datafiles/catalogue.h"

namespace {

int blockFor(int remaining) {
    if (remaining <= 10) return 1;
    if (remaining <= 100) return 10;
    if (remaining <= 1000) return 100;
    return 1000;
}

}  // namespace

void scanSongRow(TextFile& file, SongRecord& target, ColumnSpan (*spans)[6]) {
    TextBuffer scratch{};
    TextBuffer* columns[6] = {&scratch,      &scratch,       &target.OpeningLine,
                              &target.Title, &target.Artist, &target.VideoPath};
    if (spans) {
        for (ColumnSpan& span : *spans) span = ColumnSpan{};
    }
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && !scanComma(file)) break;
        if (!scanColumn(file, *columns[i], spans ? &(*spans)[i] : nullptr)) break;
    }
}

LookupResult LookupSong(BetweenBlocks betweenBlocks, int number, SongRecord* target, const char* path) {
    if (target) emptyRecord(*target);

    // Its read-ahead window is allocated per lookup: lookups follow key presses and
    // song ends, never every frame.
    TextFile file;
    if (!openTextFile(file, path)) return LookupResult::CatalogueMissing;

    TextBuffer scratch{};
    readLine(file, scratch);  // the header

    // One block per pass, so the passes grow with the digits of the count, not the count.
    int remaining = number - 1;
    for (;;) {
        if (!betweenBlocks()) break;
        if (remaining <= 0) break;
        int block = blockFor(remaining);
        for (int i = 0; i < block; ++i) readLine(file, scratch);
        remaining -= block;
    }

    // A skip that stopped short of the number (the window went away) stands on an
    // earlier row: that row is not the number's song, so the target stays empty.
    if (target && remaining <= 0) scanSongRow(file, *target);
    const bool failed = textFileFailed(file);
    closeTextFile(file);
    if (failed) {
        if (target) emptyRecord(*target);
        return LookupResult::CatalogueMissing;
    }
    return LookupResult::Done;
}
