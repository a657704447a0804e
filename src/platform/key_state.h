// Keyboard, mouse and pad buttons as the message pump has seen them.
//
// Keys are kept by DirectInput scan code (the numbering the system asks in). A key
// answers "down" while it is held, and also for one pump after a press that was
// already released again, so a tap that falls between two frames is not lost.
#pragma once

#include <array>
#include <cstdint>

struct KeyState {
    static constexpr int kCodes = 256;      // DirectInput codes are one byte
    static constexpr int kScancodes = 512;  // SDL_NUM_SCANCODES

    std::array<uint8_t, kCodes> down{};              // held now
    std::array<uint8_t, kCodes> pressedPending{};    // went down since the last pump ended
    std::array<uint8_t, kCodes> pressedLatched{};    // went down during the last pump period
    std::array<uint8_t, kScancodes> scancodeDown{};  // every keyboard key, mapped or not
    int scancodesDown = 0;
    uint32_t mouseButtons = 0;  // bit per button held
    int padButtonsDown = 0;
};

void keyStatePress(KeyState& keys, int sdlScancode);
void keyStateRelease(KeyState& keys, int sdlScancode);
void keyStateMouse(KeyState& keys, int button, bool pressed);
void keyStatePad(KeyState& keys, bool pressed);
// A pad went away: its buttons can no longer come up.
void keyStatePadReset(KeyState& keys);
// The end of a message pump: the presses seen since the previous pump become the
// ones keyDown answers for until the next pump.
void keyStateEndPump(KeyState& keys);
// Held now, or pressed during the last pump period.
bool keyStateIsDown(const KeyState& keys, int directInputCode);
// Any keyboard key, mouse button or pad button held now.
bool keyStateAnyHeld(const KeyState& keys);
