// The settings of data/config.csv, one row each: where a setting stands in the
// file, where the player keeps it and what its values mean. The player's reader,
// the checker and the README's table all come from these rows, so a new setting
// is one row here (and its field in Settings).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "datafiles/settings.h"

// How a setting's value column is taken.
enum class SettingForm {
    Number,  // converted as a decimal number
    Text,    // kept as the bytes read (up to the first space)
};

struct SettingRow {
    int line;          // line of the file, counted from 1
    const char* name;  // as the README and the checker's report name it
    SettingForm form;
    int Settings::*number;        // the field of a Number setting
    TextBuffer Settings::*text;   // the field of a Text setting
    int highestMeaningful;        // Number: values lowestMeaningful .. this select something
    int whenAbsent;               // Number: the value when the file ends before its line
    const char* values;           // what the values do, as the README shows it
    const char* whenMeaningless;  // Number: what a value outside its range does
    int lowestMeaningful = 0;     // Number: see highestMeaningful
    // Number: the value is an amount in this unit, not a choice: one outside the range
    // is out of range rather than selecting nothing. Null for a choice.
    const char* unit = nullptr;
    // False: a file that ends before the line plays as it did before the setting
    // existed, as every venue's file does, so the checker says nothing about it.
    bool noteWhenAbsent = true;
};

// In file order, one line each from line 3 on; lines 1 and 2 are skipped.
inline constexpr SettingRow kSettingRows[] = {
    {3, "WindowMode", SettingForm::Number, &Settings::WindowMode, nullptr, 1, 0, "0 window, 1 full screen",
     "the player stays in its window"},
    {4, "HeaderText", SettingForm::Text, nullptr, &Settings::HeaderText, 0, 0,
     "header of the waiting screen (up to the first space)", nullptr},
    {5, "ShowClock", SettingForm::Number, &Settings::ShowClock, nullptr, 1, 0,
     "1 shows date and time during a song", "the clock stays off during songs"},
    {6, "ShowProgress", SettingForm::Number, &Settings::ShowProgress, nullptr, 1, 0,
     "1 shows the progress bar during a song", "the progress bar stays off during songs"},
    {7, "ShowOpeningLine", SettingForm::Number, &Settings::ShowOpeningLine, nullptr, 1, 0,
     "1 shows the opening line on the NEXT card", "the NEXT card shows no opening line"},
    {8, "TextColorCode", SettingForm::Number, &Settings::TextColorCode, nullptr, 3, 0,
     "text colour: 0 white, 1 red, 2 blue, 3 green, other black",
     "text is drawn black, unreadable on the black screens"},
    {9, "VideoLayout", SettingForm::Number, &Settings::VideoLayout, nullptr, 1, 0,
     "0 whole screen, 1 band from y 20 to 460, other: no picture",
     "the video picture is not drawn at all, only its sound plays"},
    {10, "ShowComments", SettingForm::Number, &Settings::ShowComments, nullptr, 1, 0,
     "1 lets audience comments scroll over the video", "no viewer comments run"},
    {11, "NormalizeLoudness", SettingForm::Number, &Settings::NormalizeLoudness, nullptr, 1, 1,
     "1 plays every song at one loudness (-16 LUFS), 0 as recorded; absent: 1",
     "songs play as recorded, each at its own loudness"},
    {12, "VideoFit", SettingForm::Number, &Settings::VideoFit, nullptr, 1, 0,
     "0 stretches the video into its place, 1 keeps its shape (full screen: as large as the display allows); "
     "absent: 0",
     "the video is stretched into its place"},
    {13, "BreakMusic", SettingForm::Number, &Settings::BreakMusic, nullptr, 1, 1,
     "1 plays the tracks in bgm/ between songs, 0 never; absent: 1", "no break music plays between songs"},
    {.line = 14,
     .name = "SoundDelayMs",
     .form = SettingForm::Number,
     .number = &Settings::SoundDelayMs,
     .text = nullptr,
     .highestMeaningful = kSoundDelayLimitMs,
     .whenAbsent = 0,
     .values =
         "ms the sound waits behind the picture, -1000 to 1000: more than 0 for a television that "
         "shows the picture late, less than 0 for speakers that play late (the picture waits); absent: 0",
     .whenMeaningless = "the player takes the nearest end of the range",
     .lowestMeaningful = -kSoundDelayLimitMs,
     .unit = "ms",
     .noteWhenAbsent = false},
    {.line = 15,
     .name = "SoundDevice",
     .form = SettingForm::Text,
     .number = nullptr,
     .text = &Settings::SoundDevice,
     .highestMeaningful = 0,
     .whenAbsent = 0,
     .values = "the sound output: a part of its name as the player's log lists it, letter case aside (up to "
               "the first space); absent, or in no output's name: the default output",
     .whenMeaningless = nullptr,
     .noteWhenAbsent = false},
};

constexpr int kSettingCount = static_cast<int>(std::size(kSettingRows));
// The first venue files end after this line; the settings below it came later, and a
// file without them means each one's value when absent.
constexpr int kFirstVenueFileLines = 10;
constexpr int kSkippedSettingLines = 2;

// The reader takes the rows one line after another.
constexpr bool settingLinesFollowOn() {
    for (int i = 0; i < kSettingCount; ++i) {
        if (kSettingRows[i].line != kSkippedSettingLines + 1 + i) return false;
    }
    return true;
}
static_assert(settingLinesFollowOn(), "setting rows must stand on consecutive lines after the skipped ones");

// Where one setting line's scan found its first column and its value.
struct SettingSpans {
    ColumnSpan firstColumn;
    ColumnSpan value;
};

// The scan of the setting lines from where the file stands (after the skipped
// lines): three ignored columns, then the value, once per row. Stops when the file
// ends and returns how many values were read; later values stay as they were.
int scanSettingValues(TextFile& file, TextBuffer (&values)[kSettingCount],
                      SettingSpans (*spans)[kSettingCount] = nullptr);

// The README's table of the settings (Markdown, with its heading rows).
std::string settingsMarkdownTable();
