/*
 * Drives the player's frame loop against the fake platform, one runFrame per step, with the
 * recorded calls cleared first so that checks see the latest frame alone. tap and submit build a
 * KeyScript and pass it to play.
 */
#include "support/scenario.h"

Scenario::Scenario() {
    std::string cat = "No,Code,OpeningLine,Title,Artist,Video,\r\n";
    for (int n = 1; n <= 8; ++n) {
        const std::string s = std::to_string(n);
        cat += "c,x,Open" + s + ",Song" + s + ",Artist" + s + ",v" + s + ".mp4,\r\n";
        platform.videoFiles["v" + s + ".mp4"] = 1'800'000'000;  // 180 s
    }
    cat += "c,x,a,b,c,d,\r\n";
    // dir is the first member, so the working folder has already changed when this relative path
    // is written.
    writeFile("data/music list.csv", cat);
    state.run.TextColor = Color{255, 255, 255};
}

FrameResult Scenario::frame(std::initializer_list<int> keys) {
    platform.keys = keys;
    platform.clearCalls();
    return runFrame(state, platform);
}

FrameResult Scenario::play(KeyScript& script) {
    FrameResult result = FrameResult::Continue;
    // A loop that ends early leaves the unplayed frames in the caller's script. An empty script
    // runs nothing and returns Continue.
    while (!script.empty() && result == FrameResult::Continue) {
        platform.keys = script.next();
        platform.clearCalls();
        result = runFrame(state, platform);
    }
    return result;
}

void Scenario::idle(int frames) {
    for (int i = 0; i < frames; ++i) frame();
}

void Scenario::tap(int key) {
    KeyScript script;
    script.press({key});
    play(script);
}

void Scenario::submit(const char* fourDigits) {
    KeyScript script;
    script.typeNumber(fourDigits);
    play(script);
}

void Scenario::toWaiting() {
    state.run.ScreenState = Waiting;
}

void Scenario::throughNextCard() {
    // The limit of 700 frames ends the wait even if Playing is not reached, so callers check
    // ScreenState afterwards.
    for (int i = 0; i < 700 && state.run.ScreenState != Playing; ++i) frame();
}
