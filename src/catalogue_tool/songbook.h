// The printed songbook: every number a guest can choose, in number order, then an
// index by title and one by artist, as one HTML page in UTF-8 that prints well on A4.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/catalogue_view.h"
#include "catalogue_tool/video_survey.h"

struct SongbookEntry {
    int number = 0;
    std::string title;   // UTF-8
    std::string artist;  // UTF-8
    std::string length;  // as the NEXT card shows it, "3分25秒"
    // Kana of the title and of the artist (UTF-8), from the columns after the video
    // path; empty when the catalogue gives none.
    std::string reading, artistReading;
};

// heading: the venue's header text in UTF-8 (a default when empty). With readings the
// indexes are in 五十音 order (a song without one by its own text); without any, in
// code point order.
std::string songbookHtml(const std::string& heading, const std::vector<SongbookEntry>& entries);

// Every number the waiting screen would play whose video can be played, with what its
// lookup reads and the length its NEXT card shows. leftOut, when given, counts the
// numbers left out because their video cannot be played (or they name none).
std::vector<SongbookEntry> songbookEntries(const CatalogueView& view, const VideoChecks& videos,
                                           int* leftOut = nullptr);

// Whether any entry has a reading, so that the indexes are in 五十音 order.
bool songbookHasReadings(const std::vector<SongbookEntry>& entries);

// For the host, on standard error: how many numbers were left out, and that the
// indexes are in code point order when the catalogue has no readings.
void songbookRemarks(const std::vector<SongbookEntry>& entries, int leftOut);
