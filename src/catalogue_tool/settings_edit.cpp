#include "catalogue_tool/settings_edit.h"

#include <algorithm>
#include <cctype>

#include "catalogue_tool/catalogue_import.h"
#include "catalogue_tool/settings_check.h"
#include "datafiles/settings.h"
#include "text/cp932_text.h"

namespace {

// The player's scan of the setting lines, with where each value lies in the bytes.
struct ScannedSettings {
    TextBuffer values[kSettingCount] = {};
    SettingSpans spans[kSettingCount];
    int read = 0;  // values reached before the file ended
};

ScannedSettings scanSettings(const std::string& bytes) {
    ScannedSettings scanned;
    TextFile reader;
    if (!openTextBytes(reader, bytes.data(), bytes.size())) return scanned;
    TextBuffer scratch{};
    for (int i = 0; i < kSkippedSettingLines; ++i) readLine(reader, scratch);
    scanned.read = scanSettingValues(reader, scanned.values, &scanned.spans);
    closeTextFile(reader);
    return scanned;
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Why the value cannot be written as it is; empty when it can.
std::string valueRefusal(const SettingRow& row, std::string_view utf8, std::string& cp932) {
    if (utf8.empty()) return "the value is empty: the player would read the next line's first column as it";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) return "the value holds " + nameCharacter(utf8, i);
    }
    const long bad = utf8ToCp932(utf8, cp932);
    if (bad >= 0) {
        const std::size_t at = static_cast<std::size_t>(bad);
        unsigned codePoint = 0;
        if (decodeUtf8(utf8, at, codePoint) == 0) {
            return "the value holds " + nameCharacter(utf8, at) +
                   ": type it in UTF-8, as the command reads it";
        }
        return "the value holds " + nameCharacter(utf8, at) + ", which code page 932 cannot hold";
    }
    // A minus only where the setting has values below 0 (the sound's delay).
    const std::string_view digits = row.lowestMeaningful < 0 && utf8.front() == '-' ? utf8.substr(1) : utf8;
    if (row.form == SettingForm::Number &&
        (digits.empty() ||
         !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        return std::string(row.name) + " takes a number (" + row.values + "), not \"" + std::string(utf8) +
               "\"";
    }
    return {};
}

// The lines of the settings from index first up to setting, for a file that ends
// before them: those in between at their value when absent. Empty when one of them
// has no such value (a text), which only its author can write.
std::string missingLines(int first, int setting, const std::string& cp932Value) {
    std::string lines;
    for (int i = first; i <= setting; ++i) {
        const SettingRow& row = kSettingRows[i];
        if (i < setting && row.form != SettingForm::Number) return {};
        std::string description = row.values;  // a comma would end the column early
        std::replace(description.begin(), description.end(), ',', ';');
        const std::string value = i == setting ? cp932Value : std::to_string(row.whenAbsent);
        lines += std::to_string(row.line - kSkippedSettingLines) + "," + row.name + "," + description + "," +
                 value + "\r\n";
    }
    return lines;
}

bool sameFinding(const Finding& a, const Finding& b) {
    return a.where == b.where && a.kind == b.kind && a.text == b.text;
}

bool aboutASetting(const Finding& f) {
    for (int i = 0; i < kSettingCount; ++i) {
        if (f.where == settingPlace(i)) return true;
    }
    return false;
}

// The checker's problems that refuse the new bytes: about this setting, about the
// file as a whole, or not found in the file as it was.
std::vector<std::string> checkerRefusals(const std::string& before, const std::string& after, int setting) {
    const std::vector<Finding> was = checkSettingsBytes(before, kSettingsPath);
    std::vector<std::string> refusals;
    for (const Finding& f : checkSettingsBytes(after, kSettingsPath)) {
        if (f.severity != Severity::Problem) continue;
        const bool isNew =
            std::none_of(was.begin(), was.end(), [&](const Finding& w) { return sameFinding(w, f); });
        if (f.where == settingPlace(setting) || !aboutASetting(f) || isNew)
            refusals.push_back(formatFinding(f));
    }
    return refusals;
}

}  // namespace

std::vector<SettingAsRead> settingsAsRead(const std::string& bytes) {
    const ScannedSettings scanned = scanSettings(bytes);
    std::vector<SettingAsRead> settings;
    for (int i = 0; i < kSettingCount; ++i) {
        SettingAsRead s;
        s.row = &kSettingRows[i];
        s.inFile = i < scanned.read;
        if (s.inFile) cp932ToUtf8(scanned.values[i], s.value);
        settings.push_back(std::move(s));
    }
    return settings;
}

int settingNamed(std::string_view name) {
    for (int i = 0; i < kSettingCount; ++i) {
        if (sameLetters(name, kSettingRows[i].name)) return i;
    }
    return -1;
}

std::string settingNames() {
    std::string names;
    for (const SettingRow& row : kSettingRows) names += (names.empty() ? "" : ", ") + std::string(row.name);
    return names;
}

SettingWrite writeSetting(const std::string& bytes, int setting, std::string_view valueUtf8) {
    SettingWrite out;
    const SettingRow& row = kSettingRows[setting];
    std::string cp932;
    const std::string refusal = valueRefusal(row, valueUtf8, cp932);
    if (!refusal.empty()) {
        out.refusals.push_back(refusal);
        return out;
    }
    const ScannedSettings scanned = scanSettings(bytes);
    std::string written = bytes;
    if (setting < scanned.read) {
        const ColumnSpan& value = scanned.spans[setting].value;
        written.replace(static_cast<std::size_t>(value.start), value.length, cp932);
    } else {
        const std::string lines = missingLines(scanned.read, setting, cp932);
        if (lines.empty()) {
            out.refusals.push_back("the file ends before line " +
                                   std::to_string(kSettingRows[scanned.read].line) + " (" +
                                   kSettingRows[scanned.read].name + "): write that line first");
            return out;
        }
        if (!written.empty() && written.back() != '\n') written += "\r\n";
        written += lines;
    }
    out.refusals = checkerRefusals(bytes, written, setting);
    if (out.refusals.empty()) out.bytes = std::move(written);
    return out;
}
