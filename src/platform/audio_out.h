// The one SDL audio device, opened at start-up. Sources (playing videos) register
// themselves and are mixed into the device's packed format in the audio callback.
// When the machine has no sound device it falls back to SDL's dummy driver, so the
// player runs anywhere.
#pragma once

#include <SDL.h>

#include <memory>
#include <mutex>
#include <vector>

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Called on the audio thread: add len bytes of the device's format into stream
    // (which arrives already silenced).
    virtual void mixInto(Uint8* stream, int len) = 0;
};

class AudioOut {
public:
    // Never null: opens the default device, else the dummy driver.
    static std::unique_ptr<AudioOut> open();
    ~AudioOut();

    const SDL_AudioSpec& spec() const { return spec_; }
    SDL_AudioDeviceID device() const { return device_; }
    // Bytes queued in the device beyond what the callback has handed out: the latency
    // between a sample leaving mixInto and being heard (for the audio clock).
    double hardwareLatencySeconds() const;

    void addSource(AudioSource* source);
    void removeSource(AudioSource* source);  // after it returns, mixInto is not running for it

private:
    AudioOut() = default;
    static void callback(void* self, Uint8* stream, int len);

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::mutex mutex_;
    std::vector<AudioSource*> sources_;
};
