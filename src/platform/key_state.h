// Keyboard, mouse and pad buttons as the message pump has seen them.
//
// Keys are kept by DirectInput scan code (the numbering the system asks in). A key
// answers "down" while it is held, and also for one pump after a press that was
// already released again, so a tap that falls between two frames is not lost.
#pragma once

#include <array>
#include <cstdint>

struct KeyState {
    static constexpr int kCodes = 256;       // DirectInput codes are one byte
    static constexpr int kScancodes = 512;   // SDL_NUM_SCANCODES

    std::array<uint8_t, kCodes> down{};          // held now
    std::array<uint8_t, kCodes> pressedPending{};  // went down since the last pump ended
    std::array<uint8_t, kCodes> pressedLatched{};  // went down during the last pump period
    std::array<uint8_t, kScancodes> scancodeDown{};  // every keyboard key, mapped or not
    int scancodesDown = 0;
    uint32_t mouseButtons = 0;  // bit per button held
    int padButtonsDown = 0;
};

void key_state_press(KeyState& keys, int sdlScancode);
void key_state_release(KeyState& keys, int sdlScancode);
void key_state_mouse(KeyState& keys, int button, bool pressed);
void key_state_pad(KeyState& keys, bool pressed);
// A pad went away: its buttons can no longer come up.
void key_state_pad_reset(KeyState& keys);
// The end of a message pump: the presses seen since the previous pump become the
// ones keyDown answers for until the next pump.
void key_state_end_pump(KeyState& keys);
// Held now, or pressed during the last pump period.
bool key_state_is_down(const KeyState& keys, int directInputCode);
// Any keyboard key, mouse button or pad button held now.
bool key_state_any_held(const KeyState& keys);
