/*
 * Draws the title logo with its fades, then the waiting screen's rules, ticker, slideshow and
 * clock. Each step function is one frame: it advances counters in WaitingScreenState and draws
 * from them, so speed follows the frame rate. formatDateTime also serves the playing screen's
 * clock.
 */
#include "screens/waiting_screen.h"

#include <cstdio>

namespace {

constexpr int kLogoFrames = 420;
constexpr int kFadeInUntil = 180;  // brightness climbs by 5 up to here (and tops out at 260)
constexpr int kFadeOutFrom = 360;
constexpr int kTickerStartX = 650;
constexpr int kTickerRunFrames = 1500;
constexpr int kSlideFrames = 600;

// ただいま選曲受付中です！Enterキーを押して、選曲番号を入力してください！
constexpr const char* kTickerText =
    "\x82\xBD\x82\xBE\x82\xA2\x82\xDC\x91I\x8B\xC8\x8E\xF3\x95t\x92\x86\x82\xC5\x82\xB7\x81IEnter\x83L\x81["
    "\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x81"
    "A\x91I\x8B\xC8\x94\xD4\x8D\x86\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"
    "\x81I";

}  // namespace

// The final b has its own literal because, straight after x95, it would be read as a hex digit.
void formatDateTime(const DateTime& t, char* out, int size) {
    // %d年%d月%d日 %d時%d分%d秒
    std::snprintf(out, size,
                  "%d\x94N%d\x8C\x8E%d\x93\xFA %d\x8E\x9E%d\x95\xAA%d\x95"
                  "b",
                  t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

bool logoStep(WaitingScreenState& w, const Resources& r, Platform& p) {
    ++w.LogoFrames;
    // Brightness reaches 260 in frame 52 and stays there; falling by 5 from frame 360, it is back
    // at 0 in frame 411, before the logo ends.
    if (w.LogoFrames <= kFadeInUntil && w.LogoBrightness <= 255) w.LogoBrightness += 5;
    if (w.LogoFrames >= kFadeOutFrom && w.LogoBrightness >= 1) w.LogoBrightness -= 5;
    p.setBrightness(w.LogoBrightness, w.LogoBrightness, w.LogoBrightness);
    p.drawImageStretched(0, 0, 641, 481, r.LogoImage, true);
    if (w.LogoFrames < kLogoFrames) return false;

    // Full brightness must return here, or whatever is drawn next would stay black.
    p.setBrightness(255, 255, 255);
    w.LogoFrames = 0;
    w.LogoBrightness = 0;
    p.waitMs(3250);
    return true;
}

void drawWaitingHeader(const char* headerText, Platform& p, Color ink) {
    p.drawText(0, 0, headerText, ink);  // as plain text: a % stays a %
    p.drawLine(0, 30, 641, 30, ink, 1);
    p.drawLine(0, 420, 641, 420, ink, 1);
    p.drawLine(400, 481, 460, 450, ink, 1);
    p.drawLine(0, 450, 641, 450, ink, 1);
}

void waitingScreenStep(WaitingScreenState& w, const DateTime& now, const Resources& r, Platform& p,
                       Color ink) {
    --w.TickerX;
    ++w.TickerFrames;
    // The ticker moves one pixel a frame, from 650 down to -849, before it starts again.
    if (w.TickerFrames == kTickerRunFrames) {
        w.TickerFrames = 0;
        w.TickerX = kTickerStartX;
    }
    p.drawText(w.TickerX, 430, kTickerText, ink);

    ++w.SlideFrames;
    if (w.SlideFrames >= kSlideFrames) {
        w.SlideFrames = 0;
        w.SlideIndex = p.random(7);
    }
    // The mask keeps the index within the eight slides, whatever random returned.
    p.drawImageStretched(0, 30, 641, 420, r.SlideImages[w.SlideIndex & 7], false);

    char clock[96];
    formatDateTime(now, clock, sizeof clock);
    p.drawText(0, 460, clock, ink);
}
