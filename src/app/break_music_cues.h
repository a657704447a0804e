// When the break music sounds: from the waiting screen's first frame, through the
// wait and the NEXT card, lowered over the card's last two seconds so that it is
// silent from the song's first picture to its end, and raised again the moment a
// song ends. The platform runs each fade in time, through blocking waits too.
#pragma once

#include "input/frame_input.h"
#include "platform/platform.h"

// The folder the break music comes from, beside data/ and image/.
constexpr const char* kBreakMusicDir = "bgm";
// Every fade in and out of the songs.
constexpr int kBreakMusicFadeMs = 2000;
// The card's last 2 s at 60 frames a second: the fade out ends as the song starts.
constexpr int kBreakMusicFadeFrames = 120;

// Lives for the run: whether the music was last raised.
struct BreakMusicCues {
    int Raised = 0;
};

// At start-up, after the settings: BreakMusic 1 (also a file without the line) starts it.
void startBreakMusicIfWanted(int breakMusicSetting, Platform& p);
// Each waiting-screen frame: raised if it is not.
void breakMusicWaiting(BreakMusicCues& c, Platform& p);
// Each NEXT frame, after the card's step: lowered once nextFrames reaches the card's last 2 s.
void breakMusicNextCard(BreakMusicCues& c, int nextFrames, Platform& p);
// Each Playing frame: silent at once if it is still up (a card cut short).
void breakMusicPlaying(BreakMusicCues& c, Platform& p);
// A song has ended (its end, Escape, a video that did not open), before the wait that follows.
void breakMusicSongEnded(BreakMusicCues& c, Platform& p);
// B on the waiting screen or the NEXT card: the next track.
void breakMusicKeys(FrameInput& in, Platform& p);
