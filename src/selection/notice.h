// The notice line: the one line that tells the guest why a number was refused, on
// the waiting screen and over a playing song. A notice shows for 300 frames, and
// it runs on across a change of screen.
#pragma once

#include "platform/platform.h"

// Lives for the whole run.
struct NoticeState {
    int NoticeKind = 0;  // 0 none, 1 number 0, 2 not registered, 3 queue full
    int NoticeFrames = 0;
};

// A notice of this kind starts its 300 frames (kind 0: no notice).
void raiseNotice(NoticeState& n, int kind);

// Waiting screen: notice at (400, 0); kinds 1 and 2 only.
void noticeStepWaiting(NoticeState& n, Platform& p, Color ink);
// Playback screen: notice at (0, 20); kinds 1 to 3. True in the frame in which the
// notice ends (the reservation banner ends with it).
bool noticeStepPlaying(NoticeState& n, Platform& p, Color ink);
