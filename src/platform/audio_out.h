// The one SDL audio device, opened at start-up. It only plays what it is given: its
// sources (the playing songs' sound) hand it samples in its packed format, which the
// callback mixes. It knows no song: a song's key, level and loudness live with the
// song's sound in the engine. When the machine has no sound device it falls back to
// SDL's dummy driver, so the player runs anywhere.
//
// Looking for a device again (after a loss, or while the dummy driver stands in)
// starts every audio driver again, which takes tens to hundreds of milliseconds: it
// runs on a thread of its own, and the main thread takes up what it found on a later
// call, never waiting. While it runs the main thread makes no SDL audio call (SDL's
// audio functions are not safe against each other; on Linux none of its drivers needs
// the main thread).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/sound_format.h"
#include "media/thread_roles.h"

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Called on the device's thread: write at most len bytes of the device's format
    // into out and return how many were written (the rest stays silent).
    virtual int pullSound(uint8_t* out, int len) = 0;
    // Called on the main thread when the device this source was fed by has gone; the
    // device no longer calls pullSound then.
    virtual void soundDeviceLost() = 0;
};

class AudioOut {
public:
    // Never null: opens the output chosen (as chooseOutput), else the default device,
    // else the dummy driver. Logs the outputs the system lists.
    static std::unique_ptr<AudioOut> open(const std::string& output = {});
    ~AudioOut();

    // Main thread, at start-up before any source is added: the sound goes to the first
    // output whose name holds namePart (UTF-8; outputMatching in output_choice.h), opened
    // in place of the device in use (a search still running is waited for first). None
    // holds it: a log line lists the outputs and the device in use stays. Empty: the
    // default device stays. Every later search (after a loss, or while the dummy
    // driver stands in) looks for this output first, then the default.
    void chooseOutput(const std::string& namePart);

    const SDL_AudioSpec& spec() const { return spec_; }
    SDL_AudioDeviceID device() const { return device_; }
    // The device's format in the engine's terms; false for one the engine cannot make.
    bool soundFormat(SoundFormat& format) const;

    // The device went away (SDL_AUDIODEVICEREMOVED for it, on the main thread): it is
    // closed and device() is 0 until reopenIfLost finds one again. The sources it was
    // feeding are told (soundDeviceLost) and dropped; they play on without it.
    void deviceRemoved(SDL_AudioDeviceID id);
    // How many times a device the sources were fed by has gone (removed, or closed to
    // make way for another); a source opened at one count has lost its device at the next.
    int losses() const { return losses_.load(); }
    // At each song's open (main thread), never waiting: after a loss, starts looking
    // for the chosen output, else the default device, again; while start-up's fallback to the dummy driver
    // stands, starts every driver again (while no source is playing, at most every
    // kFallbackSearchSeconds). The search runs on a thread of its own; device() is 0
    // until a later call takes up what it found. True when a device is open or one is
    // being looked for.
    bool reopenIfLost();
    // Main thread: takes up a search that has ended; true while one is still running.
    bool searching();
    // Waits for a search still running and takes it up (for callers that block anyway).
    void finishSearch();
    // True while the dummy driver stands in for a missing device.
    bool onFallback() const { return onFallback_; }
    // Called on the searching thread as each search begins (for tests).
    void setSearchObserver(void (*observer)(void* ctx), void* ctx) {
        searchObserver_ = observer;
        searchObserverCtx_ = ctx;
    }
    // Bytes queued in the device beyond what the callback has handed out: the latency
    // between a sample leaving pullSound and being heard (for the audio clock).
    double hardwareLatencySeconds() const;

    // The callback's work: silence, then what every source gives mixed in. The device's thread
    // calls it; tests and benchmarks may call it themselves with the device paused,
    // to pull the sound as the device would.
    void mix(Uint8* stream, int len);

    void addSource(SoundSource* source);
    void removeSource(SoundSource* source);  // after it returns, pullSound is not running for it

private:
    AudioOut() = default;
    static void callback(void* self, Uint8* stream, int len);

    // What a search found: a device opened paused (0 for none) and its format.
    struct Found {
        SDL_AudioDeviceID device = 0;
        SDL_AudioSpec spec{};
        bool fallback = false;  // it is the dummy driver's
    };
    // The output whose name holds output (none: the default device), else the default
    // device, else the dummy driver's; with restart, every driver is started again
    // first (the environment's choice first). Logs the outputs listed. Any thread.
    Found findDevice(bool restart, const std::string& output);
    // The first listed output whose name holds part, opened paused into found; false
    // (with a log line saying why) when none holds it or it does not open. Any thread.
    bool openNamed(const std::vector<std::string>& outputs, const std::string& part, Found& found);
    // Main thread: the found device becomes the one the sources are mixed into.
    void takeUp(const Found& found);
    // Main thread: closes the device in use (if any) and looks for one on another thread.
    void startSearch(bool restart);
    // Main thread: tells every source its device has gone, and drops them all.
    void dropSources();

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    bool lost_ = false;        // removed; none open since (main thread)
    bool onFallback_ = false;  // the dummy driver stands in for a missing device
    std::string output_;       // the chosen output's name part; empty: the default (main thread)
    JoinedThreads search_;     // looking for a device (started and joined on the main thread)
    std::atomic<bool> searchEnded_{false};
    Found searchFound_;                 // written by the search before searchEnded_
    double lastFallbackSearch_ = -1.0;  // SDL_GetTicks64 seconds; -1 before the first
    void (*searchObserver_)(void*) = nullptr;
    void* searchObserverCtx_ = nullptr;
    std::atomic<int> losses_{0};
    std::mutex mutex_;
    std::vector<SoundSource*> sources_;
    std::vector<uint8_t> pulled_;  // one source's samples before they are mixed (device's thread)
};
