#include "catalogue_tool/settings_check.h"

#include <cctype>
#include <cstdio>

#include "catalogue_tool/source_lines.h"
#include "datafiles/settings.h"
#include "platform/cp932_text.h"

namespace {

constexpr int kHeaderSetting = 1;

struct SettingRule {
    const char* name;
    int highestMeaningful;         // values 0 .. this select something
    const char* whenMeaningless;  // what a value outside them does
};

const SettingRule kRules[8] = {
    {"WindowMode", 1, "the player stays in its window"},
    {"HeaderText", 0, nullptr},
    {"ShowClock", 1, "the clock stays off during songs"},
    {"ShowProgress", 1, "the progress bar stays off during songs"},
    {"ShowOpeningLine", 1, "the NEXT card shows no opening line"},
    {"TextColorCode", 3, "text is drawn black, unreadable on the black screens"},
    {"VideoLayout", 1, "the video picture is not drawn at all, only its sound plays"},
    {"ShowComments", 1, "no viewer comments run"},
};

std::string lineLabel(int line) { return "config line " + std::to_string(line); }
std::string settingLabel(int setting) {
    return lineLabel(setting + 3) + " (" + kRules[setting].name + ")";
}

// Leading blanks, one sign, then a digit: anything else converts to 0.
bool looksLikeNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+' || *text == '-') ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

}  // namespace

std::vector<Finding> checkSettingsFile(const char* path) {
    std::vector<Finding> findings;
    auto add = [&findings](const std::string& where, const char* kind, std::string text) {
        findings.push_back(fileProblem(where, kind, std::move(text)));
    };
    std::string bytes, error;
    // The player's reader runs over the bytes just read, so both views are of one file.
    static TextFile file;  // the read-ahead window is large: keep it off the stack
    if (!readWholeFile(path, bytes, error) || !openTextBytes(file, bytes.data(), bytes.size())) {
        add("config", "config-missing",
            std::string(path) + " cannot be read (" + (error.empty() ? "cannot be opened" : error) +
                "): the player stops at start with its data-file error");
        return findings;
    }
    const std::vector<SourceLine> lines = splitSourceLines(bytes);

    // The player's own reading, with where each setting was found.
    TextBuffer scratch{};
    readLine(file, scratch);
    readLine(file, scratch);
    TextBuffer values[8] = {};
    SettingSpans spans[8];
    const int read = scanSettingValues(file, values, &spans);
    closeTextFile(file);

    const LineEnds ends = lineEndsOf(lines);
    if (ends.anyLfOnly) {
        add("config", "lf-line-ends",
                   ends.anyCrLf ? "some lines end with LF only: the player needs CR LF, so it reads the settings from the "
                             "wrong places"
                           : "the lines end with LF only: the player needs CR LF, so it reads the settings from the "
                             "wrong places (save the file with CR LF line ends)");
    }
    for (int i = 0; i < 2 && i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].length > kLongestLine) {
            add(lineLabel(i + 1), "long-line",
                       "the line is " + std::to_string(lines[i].length) +
                           " bytes long (at most 253): the rest of it is read as the first setting");
        }
    }

    for (int i = 0; i < 8; ++i) {
        const std::string label = settingLabel(i);
        if (i >= read) {
            add(label, "setting-missing", "the file ends before this setting: it stays 0 (off, windowed, white)");
            continue;
        }
        // Where the value came from, against the line it belongs to.
        const int expectedLine = i + 2;
        const int valueLine = sourceLineAt(lines, spans[i].value.start);
        if (valueLine != expectedLine) {
            add(label, "setting-shifted",
                       "the player reads this setting from line " + std::to_string(valueLine + 1) + ": " +
                           quoteCp932(values[i]) +
                           " (a line with an empty value column, a comma after the value or a line end "
                           "other than CR LF above it)");
            continue;
        }
        const SourceLine& line = lines[expectedLine];
        const long long valueEnd = spans[i].value.start + static_cast<long long>(spans[i].value.length);
        const std::string restOfLine =
            bytes.substr(static_cast<std::size_t>(valueEnd), static_cast<std::size_t>(line.start + static_cast<long long>(line.length) - valueEnd));
        if (i == kHeaderSetting) {
            std::string shown;
            if (cp932ToUtf8(values[i], shown) >= 0) {
                add(label, "not-cp932", "the header holds bytes that are not CP932: the screen shows a replacement mark");
            }
            if (restOfLine.find_first_not_of(" \t\r") != std::string::npos) {
                const std::string whole = bytes.substr(static_cast<std::size_t>(spans[i].value.start),
                                                       static_cast<std::size_t>(line.start + static_cast<long long>(line.length) - spans[i].value.start));
                add(label, "header-cut",
                           "the header is cut at its first space: the waiting screen shows " + quoteCp932(values[i]) +
                               ", the line holds " + quoteCp932(whole) + " (use a full-width space)");
            }
            if (spans[i].value.length > kTextBufferSize - 1) {
                add(label, "long-column",
                           "the header is " + std::to_string(spans[i].value.length) +
                               " bytes long: the player keeps its first 255");
            }
            continue;
        }
        const SettingRule& rule = kRules[i];
        const int value = textToInt(values[i]);
        if (!looksLikeNumber(values[i])) {
            add(label, "not-a-number",
                       "the value " + quoteCp932(values[i]) + " is not a number: it reads as 0");
        } else if (value < 0 || value > rule.highestMeaningful) {
            add(label, "selects-nothing",
                       "the value " + std::to_string(value) + " selects nothing: " + rule.whenMeaningless);
        }
    }
    return findings;
}
