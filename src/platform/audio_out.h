// The one SDL audio device, opened at start-up. Sources (playing videos) register
// themselves and are mixed into the device's packed format in the audio callback.
// When the machine has no sound device it falls back to SDL's dummy driver, so the
// player runs anywhere.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Called on the audio thread: add len bytes of the device's format into stream
    // (which arrives already silenced).
    virtual void mixInto(Uint8* stream, int len) = 0;
    // Called on the main thread when the key moves, before the audio thread sees it.
    virtual void keyChosen(int /*semitones*/) {}
};

class AudioOut {
public:
    // Never null: opens the default device, else the dummy driver.
    static std::unique_ptr<AudioOut> open();
    ~AudioOut();

    const SDL_AudioSpec& spec() const { return spec_; }
    SDL_AudioDeviceID device() const { return device_; }

    // The device went away (SDL_AUDIODEVICEREMOVED for it, on the main thread): it is
    // closed and device() is 0 until reopenIfLost finds one again. Sources it was
    // feeding notice by losses() and play on without it.
    void deviceRemoved(SDL_AudioDeviceID id);
    // How many times a device the sources were fed by has gone (removed, or closed to
    // make way for another); a source opened at one count has lost its device at the next.
    int losses() const { return losses_.load(); }
    // At each song's open (main thread): after a loss, opens the default device again;
    // when start-up found none and fell back to the dummy driver, tries the real
    // drivers again while no source is playing. True when a device is open.
    bool reopenIfLost();
    // Bytes queued in the device beyond what the callback has handed out: the latency
    // between a sample leaving mixInto and being heard (for the audio clock).
    double hardwareLatencySeconds() const;

    // The key (semitones) and level (dB) every source's sound chain follows; set from
    // the main thread, read by the sources on the audio thread.
    void setSoundKey(int semitones);
    void setSoundVolumeDb(int dB);
    int soundKey() const { return soundKey_.load(std::memory_order_relaxed); }
    int soundVolumeDb() const { return soundVolumeDb_.load(std::memory_order_relaxed); }
    // Whether videos opened from now on measure their loudness and play at its gain
    // (off until set: the sound as recorded).
    void setLoudnessMatched(bool on) { loudnessMatched_.store(on, std::memory_order_relaxed); }
    bool loudnessMatched() const { return loudnessMatched_.load(std::memory_order_relaxed); }

    // The callback's work: silence, then every source mixed in. The device's thread
    // calls it; tests and benchmarks may call it themselves with the device paused,
    // to pull the sound as the device would.
    void mix(Uint8* stream, int len);

    void addSource(AudioSource* source);
    void removeSource(AudioSource* source);  // after it returns, mixInto is not running for it

private:
    AudioOut() = default;
    static void callback(void* self, Uint8* stream, int len);

    bool openAny();  // the default device, else the dummy driver

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    bool lost_ = false;         // removed; none open since (main thread)
    bool onFallback_ = false;   // the dummy driver stands in for a missing device
    std::atomic<int> losses_{0};
    std::mutex mutex_;
    std::vector<AudioSource*> sources_;
    std::atomic<int> soundKey_{0};
    std::atomic<int> soundVolumeDb_{0};
    std::atomic<bool> loudnessMatched_{false};
};
