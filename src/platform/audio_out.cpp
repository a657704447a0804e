#include "platform/audio_out.h"

#include "platform/platform.h"
#include "platform/platform_log.h"

#include <algorithm>

namespace {

// Device request: a common rate, packed float stereo; SDL may hand back another rate
// or channel count, and the sources resample to whatever it gives.
constexpr int kWantFreq = 48000;
constexpr int kWantChannels = 2;
constexpr SDL_AudioFormat kWantFormat = AUDIO_F32SYS;
// About 21 ms per callback at 48 kHz: short enough for a tight audio clock.
constexpr Uint16 kWantSamples = 1024;

SDL_AudioDeviceID openDevice(AudioOut* self, void (*cb)(void*, Uint8*, int), SDL_AudioSpec* have) {
    SDL_AudioSpec want{};
    want.freq = kWantFreq;
    want.format = kWantFormat;
    want.channels = kWantChannels;
    want.samples = kWantSamples;
    want.callback = cb;
    want.userdata = self;
    // Rate, channel count and buffer size may follow the hardware (the sources resample
    // to them); the sample format stays packed float, SDL converts it if it must.
    const int allowed =
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    return SDL_OpenAudioDevice(nullptr, 0, &want, have, allowed);
}

}  // namespace

std::unique_ptr<AudioOut> AudioOut::open() {
    std::unique_ptr<AudioOut> out(new AudioOut());
    out->openAny();
    return out;
}

bool AudioOut::openAny() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        platformLog(LogLevel::Warn, "audio: init failed: %s", SDL_GetError());
    }
    SDL_AudioSpec have{};
    device_ = SDL_WasInit(SDL_INIT_AUDIO) ? openDevice(this, &AudioOut::callback, &have) : 0;
    onFallback_ = false;
    if (device_ == 0) {
        platformLog(LogLevel::Warn, "audio: no sound device (%s); using the dummy driver", SDL_GetError());
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") == 0) {
            device_ = openDevice(this, &AudioOut::callback, &have);
            onFallback_ = device_ != 0;
        }
        if (device_ == 0) {
            platformLog(LogLevel::Error, "audio: dummy driver failed too: %s", SDL_GetError());
        }
    }
    if (device_ != 0) {
        spec_ = have;
        const char* driver = SDL_GetCurrentAudioDriver();
        platformLog(LogLevel::Info, "audio: driver %s, %d Hz, %d channels, format 0x%04x, %d samples",
                     driver ? driver : "?", have.freq, have.channels, have.format, have.samples);
        SDL_PauseAudioDevice(device_, 0);
    } else {
        // No device at all: sources still see a plausible format, and nothing calls them.
        spec_.freq = kWantFreq;
        spec_.format = kWantFormat;
        spec_.channels = kWantChannels;
        spec_.samples = kWantSamples;
    }
    return device_ != 0;
}

void AudioOut::deviceRemoved(SDL_AudioDeviceID id) {
    if (id == 0 || id != device_) return;
    platformLog(LogLevel::Warn, "audio: the sound device is gone; songs play on without sound");
    SDL_CloseAudioDevice(device_);  // the callback has returned and is not called again
    device_ = 0;
    lost_ = true;
    losses_.fetch_add(1);
}

bool AudioOut::reopenIfLost() {
    if (device_ != 0 && !onFallback_) return true;
    if (onFallback_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sources_.empty()) return true;  // a song still plays on the dummy driver
        }
        // Every driver again, the environment's choice first; the dummy one only last.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        losses_.fetch_add(1);
        SDL_AudioQuit();
        if (SDL_AudioInit(nullptr) != 0) platformLog(LogLevel::Warn, "audio: init failed: %s", SDL_GetError());
        return openAny();
    }
    if (!openAny()) return false;
    lost_ = false;
    platformLog(LogLevel::Info, "audio: sound is back");
    return true;
}

AudioOut::~AudioOut() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

double AudioOut::hardwareLatencySeconds() const {
    // As ffplay reckons it: the buffer just handed out plays after the one the driver
    // is playing now, so a sample leaving mixInto is heard about two buffers later.
    if (spec_.freq <= 0) return 0.0;
    return 2.0 * static_cast<double>(spec_.samples) / spec_.freq;
}

void AudioOut::addSource(AudioSource* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
        sources_.push_back(source);
    }
}

void AudioOut::removeSource(AudioSource* source) {
    // The callback mixes under the same mutex, so once the lock is held the callback
    // is not inside this source's mixInto, and it will not find the source again.
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void AudioOut::setSoundKey(int semitones) {
    const int key = std::clamp(semitones, -kSoundKeyLimit, kSoundKeyLimit);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (AudioSource* source : sources_) source->keyChosen(key);
    }
    soundKey_.store(key, std::memory_order_relaxed);
}

void AudioOut::setSoundVolumeDb(int dB) {
    soundVolumeDb_.store(std::clamp(dB, kSoundSilentDb, 0), std::memory_order_relaxed);
}

void AudioOut::callback(void* self, Uint8* stream, int len) { static_cast<AudioOut*>(self)->mix(stream, len); }

void AudioOut::mix(Uint8* stream, int len) {
    SDL_memset(stream, spec_.silence, static_cast<size_t>(len));
    std::lock_guard<std::mutex> lock(mutex_);
    for (AudioSource* source : sources_) source->mixInto(stream, len);
}
