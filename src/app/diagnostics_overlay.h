// Left Ctrl + D: a red column of the video's timing values and the whole queue,
// drawn by the frame loop over the playing song only.
#pragma once

#include "screens/video_values.h"
#include "selection/reservation_queue.h"

void drawDiagnosticsOverlay(const VideoState& v, const QueueState& q, Platform& p);
