// One song's row of the catalogue: columns 3 to 6, CP932 bytes as read.
#pragma once

#include <cstring>

#include "datafiles/text_file.h"

struct SongRecord {
    TextBuffer OpeningLine{};
    TextBuffer Title{};
    TextBuffer Artist{};
    TextBuffer VideoPath{};
};

// A field is filled when its text is at least two bytes long (one double-byte
// character counts; a single byte does not).
inline bool isFilled(const char* field) {
    return field[0] != '\0' && field[1] != '\0';
}

inline bool anyFieldFilled(const SongRecord& r) {
    return isFilled(r.OpeningLine) || isFilled(r.Title) || isFilled(r.Artist) || isFilled(r.VideoPath);
}

inline void emptyRecord(SongRecord& r) {
    r.OpeningLine[0] = r.Title[0] = r.Artist[0] = r.VideoPath[0] = '\0';
}
