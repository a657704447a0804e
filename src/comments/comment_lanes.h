// Six lanes of audience comments scrolling right to left over a playing song.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct CommentLane {
    int CommentId = 0;  // 0: the lane is free
    int CommentX = 0;
};

constexpr int kLaneCount = 6;

// The lanes live for one song: each song starts without comments.
using CommentLanes = CommentLane[kLaneCount];

// Once per Playing frame while ShowComments is 1: emission (only while lane 6 is
// free), movement, freeing, drawing. The song's length and position (ms) choose
// the mood of a new comment.
void commentStep(CommentLanes& lanes, int32_t playTotalMs, int32_t positionMs, Platform& p, Color ink);

// Every lane free.
void clearCommentLanes(CommentLanes& lanes);
