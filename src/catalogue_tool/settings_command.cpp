/*
 * Runs the settings subcommand, which either lists the settings with the checker's findings or
 * changes one of them. Both start by reading the whole file into memory. A change is worked out on
 * those bytes first, and the file on disk is replaced only if nothing was refused and the bytes
 * differ. The returned number tells the caller how it went.
 */
#include "catalogue_tool/settings_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_tool/atomic_write.h"
#include "catalogue_tool/settings_check.h"
#include "catalogue_tool/settings_edit.h"
#include "catalogue_tool/source_lines.h"
#include "datafiles/settings.h"

namespace {

// Refused values and problem findings give 1; wrong usage, an unknown name, or a file that cannot
// be read or replaced gives 2.
constexpr int kClean = 0, kProblems = 1, kCannotRun = 2;
constexpr const char* kBackupPath = "data/config.csv.bak";

int usage() {
    std::fputs(
        "usage: melorica-catalogue settings\n"
        "       melorica-catalogue settings set NAME VALUE\n",
        stderr);
    return kCannotRun;
}

bool readSettingsFile(std::string& bytes) {
    std::string error;
    if (readWholeFile(kSettingsPath, bytes, error)) return true;
    std::fprintf(stderr, "melorica-catalogue: %s cannot be read: %s\n", kSettingsPath, error.c_str());
    return false;
}

// One line per setting, name then value, then the checker's findings.
int printSettings() {
    std::string bytes;
    if (!readSettingsFile(bytes)) return kCannotRun;
    for (const SettingAsRead& s : settingsAsRead(bytes)) {
        if (s.inFile) {
            std::printf("%-18s %s\n", s.row->name, s.value.c_str());
        } else if (s.row->form == SettingForm::Number) {
            std::printf("%-18s %d (not in the file: its value when absent)\n", s.row->name,
                        s.row->whenAbsent);
        } else {
            std::printf("%-18s (not in the file: empty)\n", s.row->name);
        }
    }
    // Checks the same bytes that were listed, so the values and findings agree even if the file
    // changes meanwhile.
    const std::vector<Finding> findings = checkSettingsBytes(bytes, kSettingsPath);
    for (const Finding& f : findings) std::printf("%s\n", formatFinding(f).c_str());
    return anyProblem(findings) ? kProblems : kClean;
}

int setSetting(const char* name, const char* value) {
    const int setting = settingNamed(name);
    if (setting < 0) {
        std::fprintf(stderr, "melorica-catalogue: no setting is named \"%s\"; the settings are %s\n", name,
                     settingNames().c_str());
        return kCannotRun;
    }
    std::string bytes;
    if (!readSettingsFile(bytes)) return kCannotRun;
    // Indexing by setting relies on settingsAsRead returning its rows in the order of
    // kSettingRows.
    const std::string before = settingsAsRead(bytes)[setting].value;
    const SettingWrite write = writeSetting(bytes, setting, value);
    for (const std::string& r : write.refusals) std::printf("refused: %s\n", r.c_str());
    if (!write.refusals.empty()) {
        std::printf("nothing written, %s is as it was\n", kSettingsPath);
        return kProblems;
    }
    const char* settingName = kSettingRows[setting].name;
    // Returning before the replacement also leaves any earlier backup alone.
    if (write.bytes == bytes) {
        std::printf("%s is already %s: %s is as it was\n", settingName, value, kSettingsPath);
        return kClean;
    }
    std::string error;
    if (!replaceFileAtomically(kSettingsPath, write.bytes, kBackupPath, error)) {
        std::fprintf(stderr, "melorica-catalogue: %s; %s is as it was\n", error.c_str(), kSettingsPath);
        return kCannotRun;
    }
    std::printf("%s set to %s in %s (it was %s); the previous file is kept as %s\n", settingName, value,
                kSettingsPath, before.empty() ? "not in the file" : before.c_str(), kBackupPath);
    return kClean;
}

}  // namespace

int runSettingsCommand(int argc, char** argv) {
    // argc counts the program and the subcommand word, so a bare "settings" is 2 and "settings set
    // NAME VALUE" is 5. A value containing spaces must be quoted in the shell, or the count is off
    // and the usage text appears.
    if (argc == 2) return printSettings();
    if (argc == 5 && std::strcmp(argv[2], "set") == 0) return setSetting(argv[3], argv[4]);
    return usage();
}
