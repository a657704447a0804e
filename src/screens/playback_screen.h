// The playing song: the video with its sound, clock and progress bar, and the
// reservation, entry, comments and overlay steps in their fixed order.
#pragma once

#include "app/app_state.h"

StepResult playbackStep(AppState& s, Platform& p);

// Which of the six progress images applies (0..5), or -1 for none.
int progressRow(int32_t playTotalMs, int32_t positionMs);
