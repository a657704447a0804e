// The NEXT card: five panels slide up half transparent, come to rest after 67
// frames, the emblem turns over them, the video is opened and measured in frame 68,
// and after 600 frames at rest the song starts (frame 667).
#pragma once

#include "app/app_state.h"

void nextStep(AppState& s, Platform& p);

// The video values the card derives from a length in 100 ns units (-1 for a video
// that did not open gives 0 throughout).
void measureVideoLength(VideoState& v, int64_t videoLength);
// The card's length line, "%d分%d秒" in CP932.
void formatLengthLine(const VideoState& v, char* out, std::size_t size);

// One frame of a panel's movement towards its rest position.
int movePanel(int y, int rest);
