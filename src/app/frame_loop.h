// Start-up, the one frame loop with its screen states, and the two exits.
#pragma once

#include "app/app_state.h"

enum class FrameResult { Continue, NormalExit, DataFileErrorExit };

// One frame: messages, clear, clock, state code, Ctrl+D, latch release, present.
FrameResult runFrame(AppState& s, Platform& p);

// Shows "csvファイルが読み込めません!" at (0, y) over the back buffer as it is,
// presents it and waits for a new key press. The process then ends with -1.
void dataFileErrorExit(Platform& p, int y);

// Start-up steps after the platform is up: initial state, settings, window mode,
// resources, font. False when the settings file cannot be opened.
bool startUp(AppState& s, Platform& p);

// The whole run: start-up, the loop, the exits. Returns the exit status (0 or -1).
int runMelorica(Platform& p);
