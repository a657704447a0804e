// Left Ctrl + D: a red column of the video's timing values and the whole queue,
// drawn over the playing song only.
#pragma once

#include "app/app_state.h"

void drawDiagnosticsOverlay(const AppState& s, Platform& p);
