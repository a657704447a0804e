// The five reservation slots: reserving during a song, the banner that confirms it,
// the advance when a song's video stops, and the slot the next reservation fills.
#pragma once

#include "app/app_state.h"

// A complete number submitted on the playback screen.
StepResult reserveSong(AppState& s, Platform& p, int number);

// Every Playing frame, before the notice step: the confirming banner for 300 frames.
void bannerStep(AppState& s, Platform& p);

// Every Playing frame, after the comments and the overlay. When the video has
// stopped it ends the song: ScreenState becomes Next or Waiting.
StepResult queueAdvance(AppState& s, Platform& p);

// When the NEXT card ends: the first empty slot.
void chooseNextSlot(QueueState& q);
