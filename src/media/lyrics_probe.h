// A song's lyrics side-car as the checker sees it: found and read by the player's
// own rules, then parsed by libass, so a file the checker passes is one the player
// draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/lyrics_budget.h"

struct LyricsFacts {
    bool found = false;     // a side-car is beside the video
    std::string path;       // as on disk
    bool readable = false;  // read, and libass found lines in it
    std::string why;        // why not, in UTF-8
    int lines = 0;
    int dropped = 0;                        // lines past kMaxLyricsEvents, left out
    std::vector<LargeLyricsLine> tooLarge;  // lines over the drawing budget, left out
    std::string refusedOffset;              // an LRC offset line that is not obeyed
    int64_t endMs = 0;                      // where the last line ends
    int64_t lastStartMs = 0;                // where the last line starts
    bool timedEnds = true;  // the file gives its lines' ends (an LRC's last line has none of its own)
};

// The side-car of the video at cataloguePath (CP932 bytes, as the catalogue holds
// them). Reads files: for the checker, never for the frame loop.
LyricsFacts probeLyrics(const char* cataloguePath);
