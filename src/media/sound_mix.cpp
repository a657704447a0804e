// The song's sound on the sound device's thread: decoded frames resampled into the
// device's format, through the sound chain (pitch shift, gain) when a key or a level
// asks for it, handed out as the device pulls; the audio clock counts what was
// handed out.
#include "media/player_state.h"

#include "media/media_log.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

// Resamples the next frame of the current serial into audioBuf. False when none waits.
bool MediaPlayerImpl::fetchAudioFrame() {
    for (;;) {
        if (frameQueueRemaining(sampq) == 0) return false;
        QueuedFrame* af = frameQueuePeek(sampq);
        if (af->serial != demux.audioq.serial.load()) {
            frameQueueNext(sampq);
            continue;
        }
        AVFrame* f = af->frame.get();
        if (!soundResamplerFollow(resampler, f, deviceLayout, deviceFormat, sound.freq)) {
            frameQueueNext(sampq);  // a frame this device cannot take is skipped
            continue;
        }
        SwrContext* swr = resampler.swr.get();
        const int outCount = swr_get_out_samples(swr, f->nb_samples) + 256;
        const int outBytes = av_samples_get_buffer_size(nullptr, sound.channels, outCount, deviceFormat, 1);
        if (outBytes < 0) {
            frameQueueNext(sampq);
            continue;
        }
        av_fast_malloc(&audioBuf, &audioBufCapacity, static_cast<size_t>(outBytes));
        if (!audioBuf) {
            audioBufCapacity = 0;
            frameQueueNext(sampq);
            continue;
        }
        uint8_t* out[1] = {audioBuf};
        const int converted =
            swr_convert(swr, out, outCount, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        audioBufSize = converted > 0 ? converted * deviceFrameBytes : 0;
        audioBufIndex = 0;
        audioBufSerial = af->serial;
        audioClock = af->pts + af->duration;
        if (af->pts < af->dropBefore) {
            // The frame that straddles a seek target starts playing at the target.
            const int skip = static_cast<int>((af->dropBefore - af->pts) * sound.freq) * deviceFrameBytes;
            audioBufIndex = std::min(skip, audioBufSize);
        }
        frameQueueNext(sampq);
        return true;
    }
}

// The source of the sound chain: resampled frames out of audioBuf.
int MediaPlayerImpl::pullSamples(void* self, float* dst, int frames) {
    auto* p = static_cast<MediaPlayerImpl*>(self);
    int got = 0;
    while (got < frames) {
        if (p->audioBufIndex >= p->audioBufSize && !p->fetchAudioFrame()) break;
        const int n = std::min((frames - got) * p->deviceFrameBytes, p->audioBufSize - p->audioBufIndex);
        std::memcpy(dst + static_cast<size_t>(got) * p->sound.channels, p->audioBuf + p->audioBufIndex,
                    static_cast<size_t>(n));
        p->audioBufIndex += n;
        got += n / p->deviceFrameBytes;
    }
    if (got == 0 && p->auddec.finished.load() == p->demux.audioq.serial.load()) return -1;
    return got;
}

int MediaPlayerImpl::pullSound(uint8_t* out, int len) {
    if (!playing.load()) return 0;
    const double pullTime = videoNowSeconds();
    lastPullAt.store(pullTime);
    const int serial = demux.audioq.serial.load();
    if (audioBufSerial != serial) {
        audioBufIndex = audioBufSize;  // sound from before a seek
        if (chainReady) chain.flush();
    }
    const int key = soundKey.load(std::memory_order_relaxed);
    const int volumeDb = soundVolumeDb.load(std::memory_order_relaxed);
    if (chainReady && loudness) chain.setLoudnessGain(loudness->gain());
    int written = 0;
    bool ranDry = false;
    if (chainReady && !chain.bypassed(key, volumeDb)) {
        const int capacity = static_cast<int>(chainOut.size()) / sound.channels;
        while (written < len) {
            const int want = std::min(capacity, (len - written) / deviceFrameBytes);
            if (want <= 0) break;
            const int got = chain.render(chainOut.data(), want, key, volumeDb, &pullSamples, this);
            std::memcpy(out + written, chainOut.data(), static_cast<size_t>(got) * deviceFrameBytes);
            written += got * deviceFrameBytes;
            if (got < want) {
                ranDry = true;
                break;
            }
        }
    } else {
        // Key 0 at full level: the resampled sound goes out untouched; the chain only
        // remembers it, to prime the shifter when the key moves.
        while (written < len) {
            if (audioBufIndex >= audioBufSize && !fetchAudioFrame()) {
                ranDry = true;
                break;
            }
            const int n = std::min(len - written, audioBufSize - audioBufIndex);
            std::memcpy(out + written, audioBuf + audioBufIndex, static_cast<size_t>(n));
            if (chainReady) chain.passedThrough(reinterpret_cast<const float*>(audioBuf + audioBufIndex), n / deviceFrameBytes);
            written += n;
            audioBufIndex += n;
        }
    }
    const bool decodedAll = auddec.finished.load() == serial;
    if (ranDry && decodedAll) {
        // All sound of this serial has been handed out: the clock runs on by itself.
        if (audioDrainedSerial.load() != serial) {
            audioEnd.store(std::isnan(audioClock) || audioBufSerial != serial ? 0.0 : audioClock);
            audioDrainedSerial.store(serial);
        }
        return written;
    }
    if (!std::isnan(audioClock)) {
        const double bytesPerSecond = static_cast<double>(sound.freq) * deviceFrameBytes;
        // Frames held in the sound chain (the shifter reads ahead) are not handed out yet.
        const double held = chainReady ? static_cast<double>(chain.heldFrames()) / sound.freq : 0.0;
        const double lastHandedOut = audioClock - (audioBufSize - audioBufIndex) / bytesPerSecond - held;
        clockSetAt(clock, lastHandedOut - latencySeconds, audioBufSerial, pullTime);
    }
    return written;
}

void MediaPlayerImpl::keyChosen(int semitones) {
    if (semitones == 0 || !chainReady || shifterStarted) return;
    shifterStarted = true;
    threads.start("shifter builder", SongThreads::kAlwaysJoin, [this] { chain.makeShifter(); });
}

void MediaPlayerImpl::pullWithoutDevice() {
    if (!audioSt || !soundLost.load()) return;
    const double now = videoNowSeconds();
    if (!pullingItself) {
        pullingItself = true;
        // Taken on from the last hand-out, so the clock goes on without a step (unless
        // that was long ago: a pause, a device that stopped calling before it went).
        constexpr double kCatchUpSeconds = 0.5;
        const double last = lastPullAt.load();
        pulledUpTo = playing.load() && now - last < kCatchUpSeconds ? last : now;
        mediaLog(LogLevel::Info, "video: its sound device is gone; %s plays on without sound",
                 demux.ic ? demux.ic->url : "?");
    }
    if (!playing.load()) {
        pulledUpTo = now;  // a pause takes nothing
        return;
    }
    const int frames = static_cast<int>((now - pulledUpTo) * sound.freq);
    if (frames <= 0 || deviceFrameBytes <= 0) return;
    const int len = frames * deviceFrameBytes;
    discardBuf.resize(static_cast<size_t>(len));
    pullSound(discardBuf.data(), len);
    pulledUpTo += static_cast<double>(frames) / sound.freq;
}
