// The title logo (once, 420 frames) and the waiting screen between songs.
#pragma once

#include "platform/platform.h"
#include "screens/resources.h"

// Lives for the whole run: the ticker and slideshow go on where they stopped.
struct WaitingScreenState {
    int LogoFrames = 0;
    int LogoBrightness = 0;
    int TickerX = 650;
    int TickerFrames = 0;
    int SlideFrames = 0;
    int SlideIndex = 0;
};

// One Logo frame. True when the logo has ended: it has waited 3250 ms on the black
// picture, and the waiting screen follows in the same frame.
bool logoStep(WaitingScreenState& w, const Resources& r, Platform& p);

// The waiting screen's header text and rule lines (the notice line follows them).
void drawWaitingHeader(const char* headerText, Platform& p, Color ink);
// Ticker, slideshow and the date and time line (the number entry follows them).
void waitingScreenStep(WaitingScreenState& w, const DateTime& now, const Resources& r, Platform& p,
                       Color ink);

// "%d年%d月%d日 %d時%d分%d秒" of NowTime, no leading zeros.
void formatDateTime(const DateTime& t, char* out, int size);
