// The title logo (once, 420 frames) and the waiting screen between songs.
#pragma once

#include "app/app_state.h"

// One Logo frame. When the logo ends it waits 3250 ms on the black picture and moves
// to Waiting (whose first screen the frame loop draws in the same frame).
void logoStep(AppState& s, Platform& p);

// One Waiting frame: header, rules, notice, ticker, slideshow, clock, number entry.
StepResult waitingStep(AppState& s, Platform& p);

// "%d年%d月%d日 %d時%d分%d秒" of NowTime, no leading zeros.
void formatDateTime(const DateTime& t, char* out, int size);
