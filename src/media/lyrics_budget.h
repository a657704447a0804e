// How much a lyrics line asks libass to draw, judged from its text before it is ever
// drawn. libass rasterises a line's glyphs, outline and blur in bitmaps as large as the
// line itself, turned lines in the square around them, whatever part of it reaches
// the screen: a line one hundred screens wide takes gigabytes at full HD in one render.
// Lines over the budget are left out, so one render's memory and time stay bounded.
//
// Sizes are in "screens": the area of a square as high as the script's own screen
// (PlayResY), so the budget holds the same at any display size; a screen is 1.2
// million pixels at 1080 lines, and libass takes up to about 7 bytes a pixel (the glyph,
// its outline, the blur's working copies).
#pragma once

extern "C" {
#include <ass/ass.h>
}

#include <string>

// One line's drawing, at most: a karaoke line (a row of glyphs at a tenth of the
// screen's height) is a few hundredths; a long line turned on the screen a few.
constexpr double kMaxLineScreens = 16.0;
// All lines showing at one moment together: a render draws them all at once.
constexpr double kMaxShownScreens = 32.0;

// The area libass's bitmaps for the event take at most, in screens: every glyph at the
// largest size, scale, spacing, outline and blur it reaches (its style, override tags,
// the targets of \t), drawings and vector clips at their extent, and the square around
// the line when it is turned or slanted.
double lyricsLineScreens(const ASS_Track* track, const ASS_Event& event);

// The screen's height the track's sizes are given in (PlayResY as libass takes it).
double lyricsScriptHeight(const ASS_Track* track);

// A line left out for its size: when it starts and the start of its text, for the log
// and the checker.
struct LargeLyricsLine {
    long long startMs = 0;
    std::string excerpt;   // UTF-8, cut at a character
    double screens = 0;    // its own drawing
    bool crowded = false;  // under kMaxLineScreens, but over kMaxShownScreens with those beside it
};
LargeLyricsLine largeLyricsLine(const ASS_Event& event, double screens, bool crowded);
// "the line at 0:01:02.50 "{\fs3000}あい…" draws 40 screens (at most 16)"
std::string describeLargeLine(const LargeLyricsLine& line);
