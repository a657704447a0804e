// data/config.csv checked the way start-up reads it: its lines, values that select
// nothing, settings read from the wrong line, a header cut at its first space.
#pragma once

#include <vector>

#include "catalogue_tool/findings.h"

std::vector<Finding> checkSettingsFile(const char* path);
