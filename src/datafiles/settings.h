// data/config.csv: the values that adapt the player to its venue.
#pragma once

#include "common/plain_types.h"  // Color
#include "datafiles/text_file.h"

struct Settings {
    int WindowMode = 0;         // 1: full screen; anything else: windowed
    TextBuffer HeaderText{};    // top left of the waiting screen, shown unchanged
    int ShowClock = 0;          // 1: date and time over the playing video
    int ShowProgress = 0;       // 1: progress bar over the playing video
    int ShowOpeningLine = 0;    // 1: the NEXT card shows the opening line
    int TextColorCode = 0;      // selects TextColor
    int VideoLayout = 0;        // 0: full screen, 1: band (0,20)-(640,460), else not drawn
    int ShowComments = 0;       // 1: viewer comments run
    int NormalizeLoudness = 1;  // 1: every song plays at one loudness; 0: as recorded
    int VideoFit = 0;           // 0: the picture stretched into its rectangle; 1: it keeps its shape
    int BreakMusic = 1;         // 1: the tracks in bgm/ play between songs (if there are any); else never
    int SoundDelayMs = 0;       // the sound held back behind the picture; negative: the picture held back
    TextBuffer SoundDevice{};   // a part of the sound output's name; empty: the system's default output
};

constexpr const char* kSettingsPath = "data/config.csv";

// Reads the settings file into settings and derives textColor from TextColorCode.
// False when the file cannot be opened or read (nothing of it is used then). A file
// that ends early gives the remaining settings their value when absent (0 / empty,
// NormalizeLoudness 1: a ten-line file from before that setting plays as it did, with
// every song at one loudness; BreakMusic 1: break music plays when bgm/ has tracks;
// SoundDelayMs 0 and SoundDevice empty: the sound as it always was).
// The lines and what each holds are the rows of settings_table.h.
bool ReadSettings(Settings& settings, Color& textColor, const char* path = kSettingsPath);

// 0 white, 1 red, 2 blue, 3 green; any other code leaves `current` as it is.
Color textColorFor(int textColorCode, Color current);
