// The printed songbook: every number a guest can choose, in number order, then an
// index by artist, as one HTML page in UTF-8 that prints well on A4.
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
};

// heading: the venue's header text in UTF-8 (a default when empty).
std::string songbookHtml(const std::string& heading, const std::vector<SongbookEntry>& entries);

// Every number the waiting screen would play, with what its lookup reads and the
// length its NEXT card shows.
std::vector<SongbookEntry> songbookEntries(const CatalogueView& view, const VideoChecks& videos);
