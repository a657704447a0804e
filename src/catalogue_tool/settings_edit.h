// data/config.csv read and written one setting at a time from UTF-8, for a venue
// without a code page 932 editor. Settings are found where the player's reader finds
// them (the rows of settings_table.h), and a written file must pass the checker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafiles/settings_table.h"

// One setting as the player reads it.
struct SettingAsRead {
    const SettingRow* row = nullptr;
    bool inFile = false;  // false: the file ends before it
    std::string value;    // UTF-8, the value column up to its first space; empty when not in the file
};

std::vector<SettingAsRead> settingsAsRead(const std::string& bytes);

// The row of the setting with this name (letter case aside); -1 for none.
int settingNamed(std::string_view name);
// "WindowMode, HeaderText, ..." for a message.
std::string settingNames();

// The file with one setting's value replaced, or the reasons it is refused (then
// bytes is empty). Only the value's bytes change: the rest of its line and every
// other line stay byte for byte. A file that ends before the setting gets the
// missing setting lines appended (those in between at their value when absent, so
// they play as before). Refused: a value code page 932 cannot hold, a control
// character, a number setting's value that is not a decimal number, and every file
// the checker finds a problem in that is about this setting, about the file as a
// whole, or new.
struct SettingWrite {
    std::string bytes;
    std::vector<std::string> refusals;  // UTF-8, one reason each
};
SettingWrite writeSetting(const std::string& bytes, int setting, std::string_view valueUtf8);
