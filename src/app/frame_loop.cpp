#include "app/frame_loop.h"

#include <cstdio>

#include "screens/next_screen.h"
#include "screens/playback_screen.h"
#include "screens/waiting_screen.h"

namespace {

// csvファイルが読み込めません!
constexpr const char* kDataFileErrorText =
    "csv\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1!";
// ＭＳ ゴシック
constexpr const char* kLargeFontFace = "\x82l\x82r \x83S\x83V\x83" "b\x83N";

// Keys whose being down keeps KeyLatch set, in the order they are queried.
constexpr int kWatchedKeys[] = {KeyEnter, Key0, Key1, Key2, Key3, Key4, Key5, Key6,
                                Key7,     Key8, Key9, KeyEscape, KeyD, KeyLeftCtrl};

StepResult runStateCode(AppState& s, Platform& p) {
    // A change to the following state runs that state's code in the same frame;
    // a change made while Playing takes effect in the next one.
    if (s.ScreenState == Logo) logoStep(s, p);
    if (s.ScreenState == Waiting && waitingStep(s, p) == StepResult::CatalogueMissing) {
        return StepResult::CatalogueMissing;
    }
    if (s.ScreenState == Next) nextStep(s, p);
    if (s.ScreenState == Playing) return playbackStep(s, p);
    return StepResult::Ok;
}

void ctrlDStep(AppState& s, Platform& p) {
    if (p.keyDown(KeyD) && p.keyDown(KeyLeftCtrl) && s.KeyLatch == 0) {
        s.DebugOverlay = s.DebugOverlay ? 0 : 1;
        s.KeyLatch = 1;
    }
}

void releaseLatchStep(AppState& s, Platform& p) {
    for (int key : kWatchedKeys) {
        if (p.keyDown(key)) return;  // a watched key is still down: the latch holds
    }
    s.KeyLatch = 0;
}

void loadResources(Resources& r, Platform& p) {
    r.LogoImage = p.loadImage("image/system/logo.png");
    char path[64];
    for (int k = 0; k < 8; ++k) {
        std::snprintf(path, sizeof path, "image/slideshow%d.png", k + 1);
        r.SlideImages[k] = p.loadImage(path);
    }
    r.WaitBackImage = p.loadImage("image/WaitBack.png");
    r.BackImage = p.loadImage("image/system/Back.png");
    r.BackLargeImage = p.loadImage("image/system/BackLarge.png");
    r.MenuBackMask = p.loadMask("image/system/menu_back_mask.png");
    r.MenuBackOverImage = p.loadImage("image/system/menu_back_over.png");
    for (int k = 0; k < 6; ++k) {
        std::snprintf(path, sizeof path, "image/system/PlayPlace%d.png", k + 1);
        r.PlayPlaceImages[k] = p.loadImage(path);
    }
}

}  // namespace

FrameResult runFrame(AppState& s, Platform& p) {
    if (p.processMessages() != 0) return FrameResult::NormalExit;
    if (p.clearScreen() != 0) return FrameResult::NormalExit;
    s.NowTime = p.localTime();
    if (runStateCode(s, p) == StepResult::CatalogueMissing) {
        dataFileErrorExit(p, 400);
        return FrameResult::DataFileErrorExit;
    }
    ctrlDStep(s, p);
    releaseLatchStep(s, p);
    if (p.present() != 0) return FrameResult::NormalExit;
    return FrameResult::Continue;
}

void dataFileErrorExit(Platform& p, int y) {
    p.drawText(0, y, kDataFileErrorText, Color{255, 255, 255});
    p.present();
    p.waitKeyPress();
}

bool startUp(AppState& s, Platform& p) {
    s = AppState{};
    if (!ReadSettings(s.settings, s.TextColor)) return false;
    if (s.settings.WindowMode == 1) p.setFullScreen(true);
    loadResources(s.resources, p);
    s.resources.LargeFont = p.createFont(kLargeFontFace, 30, 9);
    s.video.VideoHandle = 0;
    return true;
}

int runMelorica(Platform& p) {
    p.init();  // not examined: a platform that failed fails its first present
    static AppState state;  // large (six 1 KB records and more): kept off the stack
    if (!startUp(state, p)) {
        dataFileErrorExit(p, 0);
        p.shutdown();
        return -1;
    }
    FrameResult result = p.present() != 0 ? FrameResult::NormalExit : FrameResult::Continue;
    while (result == FrameResult::Continue) result = runFrame(state, p);
    p.shutdown();
    return result == FrameResult::DataFileErrorExit ? -1 : 0;
}
