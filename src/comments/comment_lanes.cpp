#include "comments/comment_lanes.h"

#include "comments/comment_table.h"

namespace {

constexpr int kLaneY[kLaneCount] = {60, 80, 100, 120, 140, 160};
constexpr int kStartX = 660;  // a new comment is first drawn at 658
constexpr int kStepX = 2;     // pixels per frame to the left
constexpr int kGoneX = -200;  // the text has left the screen

// The song's phase decides the mood of the comments: greetings at the opening
// (the first eighteenth), reactions in the middle, applause at the end (the last
// sixth, roughly).
int drawCommentId(int32_t total, int32_t position, Platform& p) {
    const int openingEnd = total / 6 / 3;
    const int middleEnd = openingEnd + 5 * (total / 6);
    if (position <= openingEnd) {
        if (p.random(40) != 0) return 0;
        return p.random(27) + 1;  // 1..28
    }
    if (position <= middleEnd) {
        if (p.random(320) != 0) return 0;
        return p.random(37) + 28;  // 28..65
    }
    if (p.random(40) != 0) return 0;
    int id = p.random(19) + 66;  // 66..85: 84 and 85 have no text, so no comment then
    return id <= kCommentCount ? id : 0;
}

}  // namespace

void commentStep(CommentLanes& lanes, int32_t playTotalMs, int32_t positionMs, Platform& p, Color ink) {
    if (lanes[kLaneCount - 1].CommentId == 0) {
        int id = drawCommentId(playTotalMs, positionMs, p);
        if (id != 0) {
            for (CommentLane& lane : lanes) {
                if (lane.CommentId == 0) {
                    lane.CommentId = id;
                    lane.CommentX = kStartX;
                    break;
                }
            }
        }
    }
    for (CommentLane& lane : lanes) {
        if (lane.CommentId != 0) lane.CommentX -= kStepX;
    }
    for (CommentLane& lane : lanes) {
        if (lane.CommentId != 0 && lane.CommentX <= kGoneX) lane = CommentLane{};
    }
    for (int i = 0; i < kLaneCount; ++i) {
        if (const char* text = commentText(lanes[i].CommentId)) {
            p.drawText(lanes[i].CommentX, kLaneY[i], text, ink);
        }
    }
}

void clearCommentLanes(CommentLanes& lanes) {
    for (CommentLane& lane : lanes) lane = CommentLane{};
}
