// The checker's word on lyrics side-cars, and the scan's rule that a side-car is part
// of its video, never a song of its own.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "catalogue_tool/video_survey.h"

struct LyricsFinding {
    const char* kind;
    std::string text;  // UTF-8
    bool problem;      // else a note
};

// Problems: a side-car the player cannot read (the song plays without lyrics), lines
// past the video's end (never shown: the song ends first), lines the player leaves out
// for the size of what they draw. A note: lines left out past the limits.
std::vector<LyricsFinding> lyricsFindings(const VideoCheck& video);

// The paths among paths that are lyrics side-cars (.ass, .ssa, .srt, .lrc in any
// letter case) of another path in the same folder with the same name.
std::set<std::string> lyricsSideCarsAmong(const std::vector<std::string>& paths);
