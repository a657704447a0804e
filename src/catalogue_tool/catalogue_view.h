// The catalogue as the player will see it on the night: for every number, the row
// that its lookup lands on and the record it reads, found with the player's own
// line reads and field scan.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "catalogue_tool/source_lines.h"
#include "datafiles/song_record.h"

constexpr int kLastSongNumber = 9999;

struct NumberView {
    int number = 0;
    long long scanStart = 0;  // offset where its lookup's field scan starts
    SongRecord record;        // exactly what the lookup of this number gives
    ColumnSpan columns[6];    // where the scan found each column (start -1: not reached)
    int row = -1;             // source line (0 is the header) of the first column; -1: none
    int titleRow = -1;        // source line of the title column; -1: not reached
    // The readings (CP932) in the columns after the video path's comma, which only the
    // tool reads: up to the next comma or line end; empty when there are none.
    std::string reading, artistReading;
};

struct CatalogueView {
    std::string bytes;
    std::vector<SourceLine> lines;    // lines[0] is the header, lines[N] the row of number N
    std::vector<NumberView> numbers;  // from 1 up to the last number that reads anything
    // What each row holds when read from its own start, as its author meant it:
    // rowRecords[R] for rows 1 to 9999 (index 0, the header, stays empty).
    std::vector<SongRecord> rowRecords;
};

inline bool sameRecord(const SongRecord& a, const SongRecord& b) {
    return std::strcmp(a.OpeningLine, b.OpeningLine) == 0 && std::strcmp(a.Title, b.Title) == 0 &&
           std::strcmp(a.Artist, b.Artist) == 0 && std::strcmp(a.VideoPath, b.VideoPath) == 0;
}

// False, with the reason in error, when the file cannot be read.
bool readCatalogue(const char* path, CatalogueView& view, std::string& error);

// The same for catalogue bytes in memory, such as a file about to be written.
bool readCatalogueBytes(std::string bytes, CatalogueView& view, std::string& error);

// Number of rows after the header.
inline int rowCount(const CatalogueView& view) {
    return view.lines.empty() ? 0 : static_cast<int>(view.lines.size()) - 1;
}
