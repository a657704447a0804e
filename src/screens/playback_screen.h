// The playing song: the video with its sound, the date and time and the progress
// bar at the start of a Playing frame; Escape and the reading of VideoPosition at
// its end. The frame loop runs the banner, notice, entry, comments, overlay and
// queue advance between the two, in that order.
#pragma once

#include "datafiles/settings.h"
#include "input/frame_input.h"
#include "screens/resources.h"
#include "screens/video_values.h"

// Steps 1 to 4 of a Playing frame: the video started in the song's first frame,
// its picture, the date and time line, the progress bar.
void playbackPicture(SongVideo& song, const VideoState& v, const Settings& set, const DateTime& now,
                     const Resources& r, Platform& p, Color ink);

// The last steps of a Playing frame, also in the frame in which the song ended:
// Escape pauses the video (the next frame's advance ends the song), then
// VideoPosition is read.
void playbackEnd(SongVideo& song, VideoState& v, FrameInput& in, Platform& p);

// Which of the six progress images applies (0..5), or -1 for none.
int progressRow(int32_t playTotalMs, int32_t positionMs);
