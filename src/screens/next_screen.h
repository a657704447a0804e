// The NEXT card: five panels slide up half transparent, come to rest after 67
// frames, the emblem turns over them, the video is opened in frame 68 (in the
// background) and measured in the first frame that finds it open, and after 600
// frames at rest the song starts (frame 667). A video still opening then keeps the
// card up to kOpenGraceFrames more; after that the song counts as unplayable.
#pragma once

#include <cstddef>

#include "datafiles/settings.h"
#include "platform/platform.h"
#include "screens/resources.h"
#include "screens/video_length.h"
#include "screens/video_values.h"
#include "selection/reservation_queue.h"

// Lives for one song (its card); the panels also go back to their start when the
// card ends. They start 441 px below their rest positions.
struct NextCardState {
    int BackLargeY = 481;
    int BackY[4] = {671, 731, 791, 851};  // BackY1 ... BackY4
    int NextFrames = 0;
    int VideoOpened = 0;
    int VideoMeasured = 0;  // 1 once the open has finished and the length is read
};

// Frames the card waits past its end for a video still opening (10 s).
constexpr int kOpenGraceFrames = 600;

// One NEXT frame. emblemFrames is never reset: each card's emblem turns on from
// where the last one stopped. True in the frame in which the card ends: the slot
// for the next reservation has been chosen and the song starts in this frame.
bool nextStep(NextCardState& n, int& emblemFrames, VideoState& v, SongVideo& song, QueueState& q,
              const Settings& set, const Resources& r, Platform& p, Color ink);

// One frame of a panel's movement towards its rest position.
int movePanel(int y, int rest);
