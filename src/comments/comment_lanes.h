// Six lanes of audience comments scrolling right to left over a playing song.
#pragma once

#include "app/app_state.h"

// Once per Playing frame while ShowComments is 1: emission (only while lane 6 is
// free), movement, freeing, drawing.
void commentStep(AppState& s, Platform& p);

// At the end of a song: every lane free.
void clearCommentLanes(CommentLane (&lanes)[kLaneCount]);
