// What the checker says about the break music: the tracks under bgm/ as the player
// lists them, their total length, those it cannot play, and whether line 13 lets
// them play.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/findings.h"

// One note for the folder (how many tracks and how long in all, or that there is
// none), then a note for each track the player would skip. breakMusic: the value of
// BreakMusic as the player reads it (1 when the file ends before line 13).
std::vector<Finding> checkBreakMusic(const char* folder, int breakMusic);

// "1:02:03" or "4:05" for a length in seconds.
std::string clockLength(double seconds);
