#include "catalogue_tool/settings_check.h"

#include <cctype>

#include "catalogue_tool/source_lines.h"
#include "datafiles/settings_table.h"
#include "text/cp932_text.h"

namespace {

// The file as its author wrote it and as the player's reader takes it.
struct SettingsRead {
    // Offsets in lines and in spans both count from the start of these bytes, so the bytes must
    // not change once either is filled.
    std::string bytes;
    std::vector<SourceLine> lines;
    // Entries from index read onwards were never reached by the scan, so rules test a setting
    // against read before they use its value or span.
    TextBuffer values[kSettingCount] = {};
    SettingSpans spans[kSettingCount];
    int read = 0;  // values the scan reached before the file ended
};

// add records a problem; a rule that only wants to note something pushes a fileNote into findings
// itself.
struct Report {
    std::vector<Finding> findings;
    void add(const std::string& where, const char* kind, std::string text) {
        findings.push_back(fileProblem(where, kind, std::move(text)));
    }
};

std::string lineLabel(int line) {
    return "config line " + std::to_string(line);
}

// Leading blanks, one sign, then a digit: anything else converts to 0.
bool looksLikeNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // At most one sign is passed over: "-5" is a number, "--5" fails at its second sign, and an
    // empty text fails at its terminator.
    if (*text == '+' || *text == '-') ++text;
    // The cast matters because isdigit is undefined for negative values, which CP932 bytes above
    // 0x7F become where char is signed.
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// The source line a setting belongs on (0 is the file's first line).
int ownLine(int setting) {
    return kSettingRows[setting].line - 1;
}

// Read, and from its own line: only then do the value's own rules apply.
bool inPlace(const SettingsRead& file, int setting) {
    return setting < file.read &&
           sourceLineAt(file.lines, file.spans[setting].value.start) == ownLine(setting);
}

// The bytes from the value's start, or from its end, to the end of its line.
std::string restOfLine(const SettingsRead& file, int setting, bool fromValueEnd) {
    // Call this only for a setting that passed inPlace: that proves its own line exists in the
    // file, so the index is within lines.
    const SourceLine& line = file.lines[ownLine(setting)];
    const ColumnSpan& value = file.spans[setting].value;
    // For a line at offset 100 with 20 bytes of text and a value at 107 of 5 bytes, the result is
    // the 13 bytes from 107, or with fromValueEnd the 8 bytes from 112.
    const long long from = value.start + (fromValueEnd ? static_cast<long long>(value.length) : 0);
    const long long lineEnd = line.start + static_cast<long long>(line.length);
    return file.bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(lineEnd - from));
}

// Rules about the file as a whole, in report order.

void lfLineEnds(const SettingsRead& file, Report& report) {
    const LineEnds ends = lineEndsOf(file.lines);
    if (!ends.anyLfOnly) return;
    report.add("config", "lf-line-ends",
               ends.anyCrLf
                   ? "some lines end with LF only: the player needs CR LF, so it reads the settings from the "
                     "wrong places"
                   : "the lines end with LF only: the player needs CR LF, so it reads the settings from the "
                     "wrong places (save the file with CR LF line ends)");
}

void longSkippedLine(const SettingsRead& file, Report& report) {
    for (int i = 0; i < kSkippedSettingLines && i < static_cast<int>(file.lines.size()); ++i) {
        // Each skipped line gets exactly one read from the player's reader, so a line that needs
        // more leaves its tail for the value scan. 253 bytes pass and 254 are reported; the
        // message spells out 253, so it has to change together with kLongestLine.
        if (file.lines[i].length <= kLongestLine) continue;
        report.add(lineLabel(i + 1), "long-line",
                   "the line is " + std::to_string(file.lines[i].length) +
                       " bytes long (at most 253): the rest of it is read as the first setting");
    }
}

using FileRule = void (*)(const SettingsRead&, Report&);
constexpr FileRule kFileRules[] = {lfLineEnds, longSkippedLine};

// Rules about one setting, in report order.

void settingMissing(const SettingsRead& file, int setting, Report& report) {
    if (setting < file.read) return;
    const SettingRow& row = kSettingRows[setting];
    if (!row.noteWhenAbsent) return;
    if (row.form == SettingForm::Number && row.line > kFirstVenueFileLines) {
        // A setting added after the first venue files were written: those files end
        // before it and mean its value when absent, so leaving it out is not a fault.
        report.findings.push_back(fileNote(
            settingPlace(setting), "setting-missing",
            "the file ends before this setting: it is " + std::to_string(row.whenAbsent) +
                (row.whenAbsent == 1 ? ", on" : "") + ", as in a file written before the setting existed"));
        return;
    }
    report.add(settingPlace(setting), "setting-missing",
               "the file ends before this setting: it stays 0 (off, windowed, white)");
}

void settingShifted(const SettingsRead& file, int setting, Report& report) {
    if (setting >= file.read || inPlace(file, setting)) return;
    const int valueLine = sourceLineAt(file.lines, file.spans[setting].value.start);
    report.add(settingPlace(setting), "setting-shifted",
               "the player reads this setting from line " + std::to_string(valueLine + 1) + ": " +
                   quoteCp932(file.values[setting]) +
                   " (a line with an empty value column, a comma after the value or a line end "
                   "other than CR LF above it)");
}

// The text rules start with this guard, which also meets the precondition of restOfLine.
bool textInPlace(const SettingsRead& file, int setting) {
    return kSettingRows[setting].form == SettingForm::Text && inPlace(file, setting);
}

bool numberInPlace(const SettingsRead& file, int setting) {
    return kSettingRows[setting].form == SettingForm::Number && inPlace(file, setting);
}

// How the findings about a text setting speak of it.
struct TextWording {
    TextBuffer Settings::*field;
    const char* noun;          // "the header"
    const char* cutKind;       // the finding's kind when a space cuts the value
    const char* cutUse;        // what the player does with the value's first word
    const char* cutAdvice;     // how to write it whole
    const char* whenNotCp932;  // what bytes that are not CP932 do
};

constexpr TextWording kTextWordings[] = {
    {&Settings::HeaderText, "the header", "header-cut", "the waiting screen shows", "use a full-width space",
     "the screen shows a replacement mark"},
    {&Settings::SoundDevice, "the output's name", "name-cut",
     "the player looks for an output whose name holds", "give a part of the name without a space",
     "no output's name holds them: the default output plays"},
};

const TextWording& wordingOf(int setting) {
    for (const TextWording& w : kTextWordings) {
        if (w.field == kSettingRows[setting].text) return w;
    }
    return kTextWordings[0];
}

void textNotCp932(const SettingsRead& file, int setting, Report& report) {
    std::string shown;
    if (!textInPlace(file, setting) || cp932ToUtf8(file.values[setting], shown) < 0) return;
    const TextWording& words = wordingOf(setting);
    report.add(settingPlace(setting), "not-cp932",
               std::string(words.noun) + " holds bytes that are not CP932: " + words.whenNotCp932);
}

void textCutAtSpace(const SettingsRead& file, int setting, Report& report) {
    if (!textInPlace(file, setting)) return;
    if (restOfLine(file, setting, true).find_first_not_of(" \t\r") == std::string::npos) return;
    const TextWording& words = wordingOf(setting);
    report.add(settingPlace(setting), words.cutKind,
               std::string(words.noun) + " is cut at its first space: " + words.cutUse + " " +
                   quoteCp932(file.values[setting]) + ", the line holds " +
                   quoteCp932(restOfLine(file, setting, false)) + " (" + words.cutAdvice + ")");
}

void textTooLong(const SettingsRead& file, int setting, Report& report) {
    if (!textInPlace(file, setting) || file.spans[setting].value.length <= kTextBufferSize - 1) return;
    report.add(settingPlace(setting), "long-column",
               std::string(wordingOf(setting).noun) + " is " +
                   std::to_string(file.spans[setting].value.length) +
                   " bytes long: the player keeps its first 255");
}

void numberNotANumber(const SettingsRead& file, int setting, Report& report) {
    if (!numberInPlace(file, setting) || looksLikeNumber(file.values[setting])) return;
    report.add(settingPlace(setting), "not-a-number",
               "the value " + quoteCp932(file.values[setting]) + " is not a number: it reads as 0");
}

void numberSelectsNothing(const SettingsRead& file, int setting, Report& report) {
    if (!numberInPlace(file, setting) || !looksLikeNumber(file.values[setting])) return;
    const SettingRow& row = kSettingRows[setting];
    const int value = textToInt(file.values[setting]);
    if (value >= row.lowestMeaningful && value <= row.highestMeaningful) return;
    if (row.unit) {
        report.add(settingPlace(setting), "out-of-range",
                   "the value " + std::to_string(value) + " is out of range (" +
                       std::to_string(row.lowestMeaningful) + " to " + std::to_string(row.highestMeaningful) +
                       " " + row.unit + "): " + row.whenMeaningless);
        return;
    }
    report.add(settingPlace(setting), "selects-nothing",
               "the value " + std::to_string(value) + " selects nothing: " + row.whenMeaningless);
}

using SettingRule = void (*)(const SettingsRead&, int setting, Report&);
constexpr SettingRule kSettingRules[] = {settingMissing,      settingShifted, textNotCp932,
                                         textCutAtSpace,      textTooLong,    numberNotANumber,
                                         numberSelectsNothing};

}  // namespace

std::string settingPlace(int setting) {
    return lineLabel(kSettingRows[setting].line) + " (" + kSettingRows[setting].name + ")";
}

namespace {

Finding unreadableSettings(const char* path, const std::string& error) {
    return fileProblem("config", "config-missing",
                       std::string(path) + " cannot be read (" +
                           (error.empty() ? "cannot be opened" : error) +
                           "): the player stops at start with its data-file error");
}

}  // namespace

std::vector<Finding> checkSettingsFile(const char* path) {
    std::string bytes, error;
    if (!readWholeFile(path, bytes, error)) return {unreadableSettings(path, error)};
    return checkSettingsBytes(bytes, path);
}

std::vector<Finding> checkSettingsBytes(const std::string& bytes, const char* path) {
    Report report;
    SettingsRead file;
    file.bytes = bytes;
    // The player's reader runs over these bytes, so both views are of one file.
    TextFile reader;
    if (!openTextBytes(reader, file.bytes.data(), file.bytes.size())) return {unreadableSettings(path, "")};
    file.lines = splitSourceLines(file.bytes);

    // The player's own reading, with where each setting was found.
    TextBuffer scratch{};
    for (int i = 0; i < kSkippedSettingLines; ++i) readLine(reader, scratch);
    file.read = scanSettingValues(reader, file.values, &file.spans);
    closeTextFile(reader);

    for (FileRule rule : kFileRules) rule(file, report);
    for (int setting = 0; setting < kSettingCount; ++setting) {
        for (SettingRule rule : kSettingRules) rule(file, setting, report);
    }
    return report.findings;
}
