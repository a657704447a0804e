// data/config.csv checked the way start-up reads it: its lines, values that select
// nothing or are out of range, settings read from the wrong line, a text cut at its
// first space.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/findings.h"

std::vector<Finding> checkSettingsFile(const char* path);
// Where the findings about one setting (a row of settings_table.h) stand:
// "config line 8 (TextColorCode)".
std::string settingPlace(int setting);
// The same rules over the bytes of a file at path (one about to be written there).
std::vector<Finding> checkSettingsBytes(const std::string& bytes, const char* path);
