// The NEXT card: five panels slide up half transparent, come to rest after 67
// frames, the emblem turns over them, the video is opened and measured in frame 68,
// and after 600 frames at rest the song starts (frame 667).
#pragma once

#include "app/app_state.h"

void nextStep(AppState& s, Platform& p);

// One frame of a panel's movement towards its rest position.
int movePanel(int y, int rest);
