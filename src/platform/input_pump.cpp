/*
 * Takes messages from SDL's queue and passes each through handleEvent, which updates the key
 * state, the quit flag and the list of open pads, or notifies the display or sound device. The
 * per-frame pump and both blocking waits share that path, so a close or a key release during a
 * wait is still recorded. The quit flag is never cleared here once set.
 */
#include "platform/input_pump.h"

#include <algorithm>

#include "platform/audio_out.h"
#include "platform/display.h"
#include "platform/platform_log.h"

namespace {

// Waits look at the message queue at least this often (ms).
constexpr int kWaitSliceMs = 10;

// Auto-repeat of a held key is not a press, so it cannot end waitKeyPress.
bool isPress(const SDL_Event& e) {
    return (e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN ||
           e.type == SDL_CONTROLLERBUTTONDOWN;
}

}  // namespace

// Takes a device index, which is what SDL's "added" message carries. The "removed" message carries
// an instance id instead, so closePad has to search the open pads for it.
void InputPump::openPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SdlPtr<SDL_GameController> pad(SDL_GameControllerOpen(deviceIndex));
    if (pad) {
        platformLog(LogLevel::Info, "pad: %s", SDL_GameControllerName(pad.get()));
        pads_.push_back(std::move(pad));
    }
}

void InputPump::closePad(SDL_JoystickID id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(it->get())) == id) {
            // Erasing invalidates the iterator, so the loop must stop here. The erased pointer
            // closes the controller.
            pads_.erase(it);
            break;
        }
    }
    keyStatePadReset(keys_);
}

void InputPump::handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    quit_ = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    display_.contentsLost();
                    break;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    display_.displaysChanged();
                    break;
                default:
                    break;
            }
            break;
        case SDL_DISPLAYEVENT:
            display_.displaysChanged();
            break;
        case SDL_KEYDOWN:
            if (!e.key.repeat) keyStatePress(keys_, e.key.keysym.scancode);
            break;
        case SDL_KEYUP:
            keyStateRelease(keys_, e.key.keysym.scancode);
            break;
        case SDL_MOUSEBUTTONDOWN:
            keyStateMouse(keys_, e.button.button, true);
            break;
        case SDL_MOUSEBUTTONUP:
            keyStateMouse(keys_, e.button.button, false);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            keyStatePad(keys_, true);
            break;
        case SDL_CONTROLLERBUTTONUP:
            keyStatePad(keys_, false);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            openPad(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            closePad(e.cdevice.which);
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            display_.rendererReset();
            break;
        case SDL_AUDIODEVICEREMOVED:
            // Capture devices are ignored, and so is the message while no sound device has been
            // set.
            if (!e.adevice.iscapture && audio_) audio_->deviceRemoved(e.adevice.which);
            break;
        default:
            break;
    }
}

void InputPump::pumpPending() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
}

// Waits up to ms for one message and handles it; true when there was one.
bool InputPump::waitOneEvent(int ms, SDL_Event& e) {
    if (SDL_WaitEventTimeout(&e, ms) == 0) return false;
    handleEvent(e);
    return true;
}

// The time is measured against a fixed end, so slow repaints do not add up. With ms = 0 the loop
// does not run: no messages are handled and repaint is not called. Quitting does not cut this wait
// short.
void InputPump::waitMs(int ms, const std::function<void()>& repaint) {
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 end = SDL_GetPerformanceCounter() + Uint64(ms) * freq / 1000;
    SDL_Event e;
    for (Uint64 now = SDL_GetPerformanceCounter(); now < end; now = SDL_GetPerformanceCounter()) {
        // Rounded up to whole milliseconds: at 1,000,000 ticks a second, 400 ticks left give 1,
        // not 0, so the last part of a millisecond sleeps instead of spinning.
        const int left = int(((end - now) * 1000 + freq - 1) / freq);
        // After the first message the rest of the queue is emptied, so a burst of messages costs
        // one repaint.
        if (waitOneEvent(std::min(left, kWaitSliceMs), e)) pumpPending();
        repaint();
    }
}

void InputPump::waitKeyPress(const std::function<void()>& repaint) {
    SDL_Event e;
    // First until nothing is held, so the key that led here does not end the wait.
    while (!quit_ && keyStateAnyHeld(keys_)) {
        waitOneEvent(kWaitSliceMs, e);
        repaint();
    }
    // Then until a new press.
    while (!quit_) {
        // Takes one message a turn, without pumpPending, because a press drained there would be
        // handled but never reach isPress. waitOneEvent must run first, as it fills e.
        const bool press = waitOneEvent(kWaitSliceMs, e) && isPress(e);
        repaint();
        if (press) break;
    }
}
