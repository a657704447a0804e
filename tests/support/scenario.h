// A running player on the fake platform, in a temporary working folder with a
// small catalogue, driven frame by frame.
#pragma once

#include <initializer_list>
#include <string>

#include "app/app_state.h"
#include "app/frame_loop.h"
#include "support/fake_platform.h"
#include "support/key_script.h"
#include "support/test_files.h"

class Scenario {
public:
    TempWorkDir dir;
    FakePlatform platform;
    AppState state;

    // Catalogue rows 1..8 are songs "Song<n>" with video "v<n>.mp4" (registered as
    // fake videos of 180 s); row 9 is one byte per field (not registered).
    Scenario();

    // Runs one frame with exactly these keys down; the recorded calls are those of
    // this frame.
    FrameResult frame(std::initializer_list<int> keys = {});
    // Runs frames with no key down.
    void idle(int frames);
    // Presses a key for one frame, then one frame with nothing down.
    void tap(int key);
    // Enter, the four digits, Enter (each a tap).
    void submit(const char* fourDigits);
    // Runs a frame for each frame of the script, with its keys down, until it has
    // run out or the loop ends; the result of the last frame run.
    FrameResult play(KeyScript& script);
    // Puts the player on the waiting screen, skipping the logo.
    void toWaiting();
    // Runs NEXT frames until the card hands over; the last frame run is the one
    // that also ran the first playback step.
    void throughNextCard();
};
