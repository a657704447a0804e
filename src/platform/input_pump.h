// SDL's message pump: keys, mouse and pad buttons into the key state, pads opened as
// they come, the window system's news handed to the display (contents lost, a display
// changed) and to the sound device (a device gone), and the waits, which keep pumping.
#pragma once

#include <SDL.h>

#include <functional>
#include <vector>

#include "platform/key_state.h"
#include "platform/sdl_ptrs.h"

class AudioOut;
class Display;

class InputPump {
public:
    explicit InputPump(Display& display) : display_(display) {}

    // The sound device told when it goes away; null: none.
    void setAudio(AudioOut* audio) { audio_ = audio; }

    // Every message waiting now.
    void pumpPending();
    // The pump of a frame is over: its presses become the ones keyDown answers for.
    void endPump() { keyStateEndPump(keys_); }
    bool quit() const { return quit_; }
    bool keyDown(int directInputCode) const { return keyStateIsDown(keys_, directInputCode); }

    // Waits ms, or until a new press (after whatever is held now is let go), handling
    // messages meanwhile; repaint is called every few milliseconds.
    void waitMs(int ms, const std::function<void()>& repaint);
    void waitKeyPress(const std::function<void()>& repaint);

    void closePads() { pads_.clear(); }

private:
    void handleEvent(const SDL_Event& e);
    bool waitOneEvent(int ms, SDL_Event& e);
    void openPad(int deviceIndex);
    void closePad(SDL_JoystickID id);

    Display& display_;
    AudioOut* audio_ = nullptr;
    KeyState keys_;
    bool quit_ = false;
    std::vector<SdlPtr<SDL_GameController>> pads_;
};
