// The four-digit number entry and the notice line, on the waiting and playback
// screens. Enter opens, four digit keys fill, Enter submits; a refused number
// raises a notice that shows for 300 frames.
#pragma once

#include "app/app_state.h"

// Waiting screen: notice at (400, 0); kinds 1 and 2 only.
void noticeStepWaiting(AppState& s, Platform& p);
// Playback screen: notice at (0, 20); kinds 1 to 3; its end also ends BannerOn.
void noticeStepPlaying(AppState& s, Platform& p);

// Waiting screen: Enter, Escape, digits, display at the bottom right. A submitted
// registered number moves to Next after a 2000 ms wait.
StepResult entryStepWaiting(AppState& s, Platform& p);
// Playback screen (the caller skips it while BannerOn is 1): no Escape, display at
// the top left, a submitted number is a reservation.
StepResult entryStepPlaying(AppState& s, Platform& p);

void clearAndCloseEntry(EntryState& e);
// A notice of this kind starts its 300 frames (kind 0: no notice).
void raiseNotice(EntryState& e, int kind);
