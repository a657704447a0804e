#include "platform/audio_out.h"

#include <algorithm>

#include "media/thread_roles.h"
#include "platform/output_choice.h"
#include "platform/platform.h"
#include "platform/platform_log.h"

namespace {

// Device request: a common rate, packed float stereo; SDL may hand back another rate
// or channel count, and the sources resample to whatever it gives.
constexpr int kWantFreq = 48000;
constexpr int kWantChannels = 2;
constexpr SDL_AudioFormat kWantFormat = AUDIO_F32SYS;
// About 21 ms per callback at 48 kHz: short enough for a tight audio clock.
constexpr Uint16 kWantSamples = 1024;
// A source's samples are pulled in pieces of up to this many frames: more than any
// device buffer, so a callback takes each source's sound in one piece.
constexpr size_t kPullFrames = 8192;
// While the dummy driver stands in, the drivers are started again no more often than
// this: a device plugged in is still found by the next song or the one after, and the
// drivers are not churned by songs skipped in quick succession.
constexpr double kFallbackSearchSeconds = 30.0;

// name: one of the listed outputs; null for the system's default.
SDL_AudioDeviceID openDevice(AudioOut* self, void (*cb)(void*, Uint8*, int), const char* name,
                             SDL_AudioSpec* have) {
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
    return SDL_OpenAudioDevice(name, 0, &want, have, allowed);
}

// The outputs the driver lists, in its order; empty when it lists none (some drivers
// only know their default).
std::vector<std::string> listedOutputs() {
    std::vector<std::string> outputs;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        outputs.emplace_back(name ? name : "");
    }
    return outputs;
}

void logDevice(const SDL_AudioSpec& spec) {
    const char* driver = SDL_GetCurrentAudioDriver();
    platformLog(LogLevel::Info, "audio: driver %s, %d Hz, %d channels, format 0x%04x, %d samples",
                driver ? driver : "?", spec.freq, spec.channels, spec.format, spec.samples);
}

void logNoOutputHolds(const std::string& part, const std::vector<std::string>& outputs) {
    platformLog(LogLevel::Warn,
                "audio: no output's name holds \"%s\" (SoundDevice); the outputs are: %s; the default output "
                "plays",
                part.c_str(), outputList(outputs).c_str());
}

}  // namespace

std::unique_ptr<AudioOut> AudioOut::open(const std::string& output) {
    std::unique_ptr<AudioOut> out(new AudioOut());
    out->output_ = output;
    out->takeUp(out->findDevice(false, output));
    return out;
}

void AudioOut::chooseOutput(const std::string& namePart) {
    finishSearch();  // no SDL audio call while a search runs
    output_ = namePart;
    if (namePart.empty()) return;  // the default device stays, as without a choice
    if (onFallback_ || device_ == 0) {
        // Only the dummy driver, or nothing: the next search looks for it.
        platformLog(LogLevel::Warn, "audio: no sound device now; the output \"%s\" is looked for with a song",
                    namePart.c_str());
        return;
    }
    const std::vector<std::string> outputs = listedOutputs();
    if (outputMatching(outputs, namePart) < 0) {
        logNoOutputHolds(namePart, outputs);  // the device in use stays
        return;
    }
    // Closed to make way for the chosen one: sources fed by it (none at start-up) lose it.
    losses_.fetch_add(1);
    dropSources();
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    Found found;
    if (!openNamed(outputs, namePart, found))
        found.device = openDevice(this, &AudioOut::callback, nullptr, &found.spec);
    if (found.device != 0) logDevice(found.spec);
    takeUp(found);
}

bool AudioOut::openNamed(const std::vector<std::string>& outputs, const std::string& part, Found& found) {
    const int at = outputMatching(outputs, part);
    if (at < 0) {
        logNoOutputHolds(part, outputs);
        return false;
    }
    const std::string& name = outputs[static_cast<std::size_t>(at)];
    found.device = openDevice(this, &AudioOut::callback, name.c_str(), &found.spec);
    if (found.device == 0) {
        platformLog(LogLevel::Warn, "audio: the output \"%s\" does not open (%s); the default output plays",
                    name.c_str(), SDL_GetError());
        return false;
    }
    platformLog(LogLevel::Info, "audio: output \"%s\" (SoundDevice \"%s\")", name.c_str(), part.c_str());
    return true;
}

AudioOut::Found AudioOut::findDevice(bool restart, const std::string& output) {
    if (restart) {
        SDL_AudioQuit();
        if (SDL_AudioInit(nullptr) != 0)
            platformLog(LogLevel::Warn, "audio: init failed: %s", SDL_GetError());
    } else if (SDL_GetCurrentAudioDriver() == nullptr && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        platformLog(LogLevel::Warn, "audio: init failed: %s", SDL_GetError());
    }
    Found f;
    if (SDL_GetCurrentAudioDriver() != nullptr) {
        const std::vector<std::string> outputs = listedOutputs();
        platformLog(LogLevel::Info, "audio: outputs: %s", outputList(outputs).c_str());
        if (output.empty() || !openNamed(outputs, output, f))
            f.device = openDevice(this, &AudioOut::callback, nullptr, &f.spec);
    }
    if (f.device == 0) {
        platformLog(LogLevel::Warn, "audio: no sound device (%s); using the dummy driver", SDL_GetError());
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") == 0) {
            f.device = openDevice(this, &AudioOut::callback, nullptr, &f.spec);
            f.fallback = f.device != 0;
        }
        if (f.device == 0) {
            platformLog(LogLevel::Error, "audio: dummy driver failed too: %s", SDL_GetError());
        }
    }
    if (f.device != 0) logDevice(f.spec);
    return f;
}

void AudioOut::takeUp(const Found& found) {
    device_ = found.device;
    onFallback_ = found.fallback;
    if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        // Removed before it was taken up (its event found no device to close then).
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        onFallback_ = false;
    }
    if (device_ != 0) {
        spec_ = found.spec;
        {
            const size_t frameBytes =
                SDL_AUDIO_BITSIZE(spec_.format) / 8 * std::max<Uint8>(spec_.channels, 1);
            std::lock_guard<std::mutex> lock(mutex_);
            pulled_.assign(kPullFrames * frameBytes, 0);
        }
        SDL_PauseAudioDevice(device_, 0);  // opened paused, so nothing was mixed before spec_ was set
        if (lost_ && !onFallback_) platformLog(LogLevel::Info, "audio: sound is back");
        lost_ = false;
    } else {
        // No device at all: sources still see a plausible format, and nothing calls them.
        spec_ = SDL_AudioSpec{};
        spec_.freq = kWantFreq;
        spec_.format = kWantFormat;
        spec_.channels = kWantChannels;
        spec_.samples = kWantSamples;
        lost_ = true;
    }
}

void AudioOut::deviceRemoved(SDL_AudioDeviceID id) {
    if (id == 0 || id != device_) return;  // during a search device_ is 0: no SDL call races it
    platformLog(LogLevel::Warn, "audio: the sound device is gone; songs play on without sound");
    SDL_CloseAudioDevice(device_);  // the callback has returned and is not called again
    device_ = 0;
    lost_ = true;
    losses_.fetch_add(1);
    dropSources();
}

void AudioOut::dropSources() {
    std::vector<SoundSource*> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(sources_);
    }
    for (SoundSource* source : gone) source->soundDeviceLost();
}

bool AudioOut::reopenIfLost() {
    if (searching()) return true;
    if (device_ != 0 && !onFallback_) return true;
    const double now = static_cast<double>(SDL_GetTicks64()) / 1000.0;
    if (onFallback_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sources_.empty()) return true;  // a song still plays on the dummy driver
        }
        if (lastFallbackSearch_ >= 0.0 && now - lastFallbackSearch_ < kFallbackSearchSeconds) return true;
        lastFallbackSearch_ = now;
    }
    startSearch(onFallback_);
    return true;
}

void AudioOut::startSearch(bool restart) {
    const SDL_AudioDeviceID old = device_;
    if (old != 0) losses_.fetch_add(1);  // the sources it fed (none, while no song plays) lose it
    device_ = 0;
    // Sources fed by a device that is gone play on without it; none may be mixed by
    // the next device, whose format they were not opened for.
    dropSources();
    searchEnded_.store(false);
    search_.start(thread_roles::kDeviceSearch, [this, old, restart, output = output_] {
        if (searchObserver_) searchObserver_(searchObserverCtx_);
        if (old != 0) SDL_CloseAudioDevice(old);
        searchFound_ = findDevice(restart, output);
        searchEnded_.store(true, std::memory_order_release);
    });
}

bool AudioOut::searching() {
    if (search_.empty()) return false;
    if (!searchEnded_.load(std::memory_order_acquire)) return true;
    search_.joinAll();
    takeUp(searchFound_);
    return false;
}

void AudioOut::finishSearch() {
    if (search_.empty()) return;
    search_.joinAll();
    takeUp(searchFound_);
}

AudioOut::~AudioOut() {
    finishSearch();
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

double AudioOut::hardwareLatencySeconds() const {
    // As ffplay reckons it: the buffer just handed out plays after the one the driver
    // is playing now, so a sample leaving pullSound is heard about two buffers later.
    if (spec_.freq <= 0) return 0.0;
    return 2.0 * static_cast<double>(spec_.samples) / spec_.freq;
}

void AudioOut::addSource(SoundSource* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
        sources_.push_back(source);
    }
}

void AudioOut::removeSource(SoundSource* source) {
    // The callback mixes under the same mutex, so once the lock is held the callback
    // is not inside this source's pullSound, and it will not find the source again.
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

bool AudioOut::soundFormat(SoundFormat& format) const {
    switch (spec_.format) {
        case AUDIO_U8:
            format.format = SampleFormat::U8;
            break;
        case AUDIO_S16SYS:
            format.format = SampleFormat::S16;
            break;
        case AUDIO_S32SYS:
            format.format = SampleFormat::S32;
            break;
        case AUDIO_F32SYS:
            format.format = SampleFormat::F32;
            break;
        default:
            return false;
    }
    format.freq = spec_.freq;
    format.channels = spec_.channels;
    format.bufferFrames = spec_.samples;
    return true;
}

void AudioOut::callback(void* self, Uint8* stream, int len) {
    static_cast<AudioOut*>(self)->mix(stream, len);
}

void AudioOut::mix(Uint8* stream, int len) {
    SDL_memset(stream, spec_.silence, static_cast<size_t>(len));
    std::lock_guard<std::mutex> lock(mutex_);
    if (pulled_.empty()) return;
    const int frameBytes =
        std::max(1, static_cast<int>(SDL_AUDIO_BITSIZE(spec_.format) / 8) * spec_.channels);
    const int chunk = static_cast<int>(pulled_.size()) / frameBytes * frameBytes;
    for (SoundSource* source : sources_) {
        // In pieces of the scratch buffer, each as the source gives it: a source that
        // runs dry leaves the rest silent.
        for (int done = 0; done < len;) {
            const int want = std::min(chunk, len - done);
            const int got = source->pullSound(pulled_.data(), want);
            if (got > 0) {
                SDL_MixAudioFormat(stream + done, pulled_.data(), spec_.format, static_cast<Uint32>(got),
                                   SDL_MIX_MAXVOLUME);
            }
            if (got < want) break;
            done += got;
        }
    }
}
