// The song's sound on the sound device's thread: decoded frames resampled into the
// device's format, through the sound chain (pitch shift, gain) when a key or a level
// asks for it, handed out as the device pulls; the audio clock counts what was
// handed out.
#include "media/media_log.h"
#include "media/player_state.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace {

// Sound whose first frame lies further than this after the song's time (a track that
// starts after the picture) waits behind silence; nearer, it plays at once, as the
// first frames of every file do.
constexpr double kLateSoundSeconds = 0.05;
// The longest a switch waits for the new track's sound: timestamps further apart are
// not one song's.
constexpr double kMaxWaitSeconds = 3600.0;

int fadeFrames(int freq) {
    return static_cast<int>(kSoundSwitchFadeSeconds * freq);
}

// A stereo frame as a channel choice plays it: both channels, or one on both speakers.
void channelsAs(int choice, float l, float r, float& outL, float& outR) {
    if (choice == kLeftOnly) r = l;
    if (choice == kRightOnly) l = r;
    outL = l;
    outR = r;
}

}  // namespace

// Resamples the lane's next frame of the current serial and of its switch into its
// buffer. False when none waits (or the lane's sound has ended at a later switch).
bool MediaPlayerImpl::fetchAudioFrame(SoundLaneReader& r) {
    const int serial = soundSerial();
    for (;;) {
        if (frameQueueRemaining(*r.frames) == 0) return false;
        QueuedFrame* af = frameQueuePeek(*r.frames);
        if (af->serial != serial || af->generation < r.generation) {
            frameQueueNext(*r.frames);  // from before a seek, or a switch passed over
            continue;
        }
        if (af->generation > r.generation) return false;  // a later switch's sound
        AVFrame* f = af->frame.get();
        if (!soundResamplerFollow(r.resampler, f, deviceLayout, deviceFormat, sound.freq)) {
            frameQueueNext(*r.frames);  // a frame this device cannot take is skipped
            continue;
        }
        SwrContext* swr = r.resampler.swr.get();
        const int outCount = swr_get_out_samples(swr, f->nb_samples) + 256;
        const int outBytes = av_samples_get_buffer_size(nullptr, sound.channels, outCount, deviceFormat, 1);
        if (outBytes < 0) {
            frameQueueNext(*r.frames);
            continue;
        }
        av_fast_malloc(&r.buf, &r.capacity, static_cast<size_t>(outBytes));
        if (!r.buf) {
            r.capacity = 0;
            frameQueueNext(*r.frames);
            continue;
        }
        uint8_t* out[1] = {r.buf};
        const int converted =
            swr_convert(swr, out, outCount, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        r.size = converted > 0 ? converted * deviceFrameBytes : 0;
        r.index = 0;
        r.serial = af->serial;
        r.track = af->track;
        r.clock = af->pts + af->duration;
        r.dropBefore = af->dropBefore;
        if (af->pts < af->dropBefore) {
            // The frame that straddles a seek target starts playing at the target.
            const int skip = static_cast<int>((af->dropBefore - af->pts) * sound.freq) * deviceFrameBytes;
            r.index = std::min(skip, r.size);
        }
        frameQueueNext(*r.frames);
        return true;
    }
}

// Up to frames frames of the lane's sound into dst (null: skipped); how many.
int MediaPlayerImpl::readLane(SoundLaneReader& r, uint8_t* dst, int frames) {
    int got = 0;
    while (got < frames) {
        if (r.index >= r.size && !fetchAudioFrame(r)) break;
        const int n = std::min((frames - got) * deviceFrameBytes, r.size - r.index);
        if (dst)
            std::memcpy(dst + static_cast<size_t>(got) * deviceFrameBytes, r.buf + r.index,
                        static_cast<size_t>(n));
        if (dst && deviceFormat == AV_SAMPLE_FMT_FLT && choiceKind == SoundChoiceKind::Track) {
            // Each track at its own loudness gain.
            const float target = choiceGainFactor(r.track);
            auto* f = reinterpret_cast<float*>(dst + static_cast<size_t>(got) * deviceFrameBytes);
            for (int i = 0; (r.factor != 1.0f || target != 1.0f) && i < n / deviceFrameBytes; i++) {
                r.factor = followGain(r.factor, target);
                for (int c = 0; c < sound.channels; c++)
                    f[static_cast<size_t>(i) * sound.channels + c] *= r.factor;
            }
        }
        r.index += n;
        got += n / deviceFrameBytes;
    }
    return got;
}

// The decoder has switched tracks when the other lane holds sound of a later switch:
// the fade to it starts where the playing lane is. False when there is none yet.
bool MediaPlayerImpl::startSwitchFade() {
    SoundLaneReader& cur = lanes[playLane];
    SoundLaneReader& next = lanes[playLane ^ 1];
    const int serial = soundSerial();
    for (;;) {  // what waits there from an earlier switch is dropped
        if (frameQueueRemaining(*next.frames) == 0) return false;
        const QueuedFrame* head = frameQueuePeek(*next.frames);
        if (head->serial == serial && head->generation > cur.generation) break;
        frameQueueNext(*next.frames);
    }
    next.generation = frameQueuePeek(*next.frames)->generation;
    next.index = next.size = 0;
    // What the lane's resampler still holds belongs to its last switch.
    if (next.resampler.swr) swr_init(next.resampler.swr.get());
    if (!fetchAudioFrame(next)) return false;
    next.factor = choiceGainFactor(next.track);  // the crossfade crosses the gains too
    const double nextAt = laneAt(next);
    fadeWaitFrames = 0;
    fadeFramesDone = 0;
    if (std::isnan(mixAt)) {
        finishSwitchFade();  // nothing of this serial played yet: the new sound starts as it is
        return true;
    }
    if (nextAt < mixAt) {
        // Heard already on the old track.
        readLane(next, nullptr, static_cast<int>((mixAt - nextAt) * sound.freq));
    } else {
        // The old track, or silence where it has ended, plays on until the new one has
        // sound: the clock never jumps.
        fadeWaitFrames = static_cast<int>(std::min(nextAt - mixAt, kMaxWaitSeconds) * sound.freq);
    }
    const bool curPlays =
        cur.serial == serial && (cur.index < cur.size || frameQueueRemaining(*cur.frames) > 0);
    if (!curPlays && fadeWaitFrames == 0) {
        finishSwitchFade();  // nothing to fade from: the new sound goes on from here
        return true;
    }
    if (deviceFormat != AV_SAMPLE_FMT_FLT)
        fadeFramesDone = fadeFrames(sound.freq);  // cut: no arithmetic on other formats
    return true;
}

void MediaPlayerImpl::finishSwitchFade() {
    SoundLaneReader& old = lanes[playLane];
    old.index = old.size = 0;  // its frames left are stale from now on
    playLane ^= 1;
    fadeFramesDone = -1;
    fadeWaitFrames = 0;
    mixStarting = std::isnan(mixAt);
    mixedGeneration.store(lanes[playLane].generation);
    // The decoder may hold a later press back until this switch was done.
    for (auto& q : demux.soundq) packetQueueWake(*q);
}

double MediaPlayerImpl::laneAt(const SoundLaneReader& r) const {
    return r.clock - (r.size - r.index) / (static_cast<double>(sound.freq) * deviceFrameBytes);
}

void MediaPlayerImpl::playSilence(uint8_t* dst, int frames) {
    uint8_t* planes[1] = {dst};
    av_samples_set_silence(planes, 0, frames, sound.channels, deviceFormat);
    mixAt += static_cast<double>(frames) / sound.freq;
}

// Up to frames frames of the playing lane, placed on the song's time: sound that
// starts after the time the serial starts at (a track later than the picture) has
// silence before it. How many; 0 when the lane has run dry.
int MediaPlayerImpl::playOn(uint8_t* dst, int frames) {
    SoundLaneReader& r = lanes[playLane];
    if (r.index >= r.size && !fetchAudioFrame(r)) return 0;
    const double next = laneAt(r);
    // The serial starts at its seek target, or where the clock already runs when the
    // first sound comes later.
    // A sound held back behind the picture starts behind silence; a picture held back
    // behind the sound lets the sound start where the serial does.
    if (std::isnan(mixAt))
        mixAt = std::max(r.dropBefore - std::max(soundDelay, 0.0), soundClock() + latencyInSong());
    int got = 0;
    if (mixStarting && next > mixAt + (mixLeadIn ? 0.0 : kLateSoundSeconds)) {
        mixLeadIn = true;  // once begun, the silence lasts up to the sound
        got = static_cast<int>(std::min<double>(frames, std::ceil((next - mixAt) * sound.freq)));
        playSilence(dst, got);
        if (got == frames) return got;
    }
    mixStarting = false;
    mixLeadIn = false;
    got += readLane(r, dst + static_cast<size_t>(got) * deviceFrameBytes, frames - got);
    mixAt = laneAt(r);
    return got;
}

// The song's sound as it plays now: the playing lane, or during a switch the old
// lane faded out under the new one; then the channel choice.
int MediaPlayerImpl::readSound(uint8_t* dst, int frames) {
    const int fadeLength = fadeFrames(sound.freq);
    std::vector<float>& other = fadeBuf;
    const int serial = soundSerial();
    if (mixSerial != serial) {
        mixSerial = serial;
        mixAt = NAN;
        mixStarting = true;
        mixLeadIn = false;
    }
    int got = 0;
    while (got < frames) {
        uint8_t* at = dst + static_cast<size_t>(got) * deviceFrameBytes;
        if (fadeFramesDone < 0) {
            if (startSwitchFade()) continue;
            const int want = frames - got;
            const int n = playOn(at, want);
            got += n;
            if (n < want && !startSwitchFade()) break;  // ran dry
            continue;
        }
        if (fadeWaitFrames > 0) {
            const int want = std::min(frames - got, fadeWaitFrames);
            int n = readLane(lanes[playLane], at, want);
            if (n > 0) {
                mixAt = laneAt(lanes[playLane]);
            } else {
                // The old sound has ended before the new one starts (nothing more
                // comes in its lane).
                n = want;
                playSilence(at, n);
            }
            fadeWaitFrames -= n;
            got += n;
            continue;
        }
        if (fadeFramesDone >= fadeLength) {
            finishSwitchFade();
            continue;
        }
        const int want = std::min(frames - got, fadeLength - fadeFramesDone);
        const int n = readLane(lanes[playLane ^ 1], at, want);
        if (n == 0) break;  // the new sound is not decoded yet
        other.assign(static_cast<size_t>(n) * sound.channels, 0.0f);
        readLane(lanes[playLane], reinterpret_cast<uint8_t*>(other.data()), n);  // silence where it ends
        float* mixed = reinterpret_cast<float*>(at);
        for (int i = 0; i < n; i++) {
            // Equal power: the two versions of a song are alike but not in phase.
            const double t = (fadeFramesDone + i + 0.5) / fadeLength;
            const float in = static_cast<float>(std::sin(t * M_PI / 2)),
                        out = static_cast<float>(std::cos(t * M_PI / 2));
            for (int c = 0; c < sound.channels; c++) {
                const size_t k = static_cast<size_t>(i) * sound.channels + c;
                mixed[k] = mixed[k] * in + other[k] * out;
            }
        }
        fadeFramesDone += n;
        got += n;
        mixAt = laneAt(lanes[playLane ^ 1]);
    }
    if (got > 0) applyChannels(dst, got);
    mixedTo.store(mixAt);
    return got;
}

// A single stereo track's channel choice, faded over kSoundSwitchFadeSeconds.
void MediaPlayerImpl::applyChannels(uint8_t* samples, int frames) {
    if (choiceKind != SoundChoiceKind::Channels || sound.channels < 2) return;
    const int wanted = choice.load(std::memory_order_relaxed);
    if (wanted != playedChannels && channelFadeDone < 0) {
        fadeFromChannels = playedChannels;
        playedChannels = wanted;
        channelFadeDone = deviceFormat == AV_SAMPLE_FMT_FLT ? 0 : -1;
    }
    if (deviceFormat != AV_SAMPLE_FMT_FLT) {
        // Other formats switch at once: the chosen channel's bytes on both speakers.
        if (playedChannels == kBothChannels) return;
        const int bytes = av_get_bytes_per_sample(deviceFormat);
        for (int i = 0; i < frames; i++) {
            uint8_t* frame = samples + static_cast<size_t>(i) * deviceFrameBytes;
            if (playedChannels == kLeftOnly)
                std::memcpy(frame + bytes, frame, static_cast<size_t>(bytes));
            else
                std::memcpy(frame, frame + bytes, static_cast<size_t>(bytes));
        }
        return;
    }
    float target[kChannelChoices];
    bool untouched = playedChannels == kBothChannels && channelFadeDone < 0;
    for (int m = 0; m < kChannelChoices; m++) {
        target[m] = choiceGainFactor(m);
        untouched = untouched && target[m] == 1.0f && modeFactor[m] == 1.0f;
    }
    if (untouched) return;
    const int fadeLength = fadeFrames(sound.freq);
    auto* f = reinterpret_cast<float*>(samples);
    for (int i = 0; i < frames; i++) {
        for (int m = 0; m < kChannelChoices; m++) modeFactor[m] = followGain(modeFactor[m], target[m]);
        float* frame = f + static_cast<size_t>(i) * sound.channels;
        float l = 0, r = 0;
        channelsAs(playedChannels, frame[0], frame[1], l, r);
        l *= modeFactor[playedChannels];
        r *= modeFactor[playedChannels];
        if (channelFadeDone >= 0) {
            float fromL = 0, fromR = 0;
            channelsAs(fadeFromChannels, frame[0], frame[1], fromL, fromR);
            fromL *= modeFactor[fadeFromChannels];
            fromR *= modeFactor[fadeFromChannels];
            const float t = static_cast<float>(channelFadeDone + 0.5) / fadeLength;
            l = fromL + (l - fromL) * t;
            r = fromR + (r - fromR) * t;
            if (++channelFadeDone >= fadeLength) channelFadeDone = -1;
        }
        frame[0] = l;
        frame[1] = r;
    }
}

float MediaPlayerImpl::choiceGainFactor(int c) const {
    if (!loudness) return 1.0f;
    const float start = loudness->gain(startChoice);
    return start > 0.0f ? loudness->gain(c) / start : 1.0f;
}

// One frame's step of a factor towards its target, with a time constant a third of
// the switch's crossfade: a late measurement never steps the level.
float MediaPlayerImpl::followGain(float now, float target) const {
    const float follow = 1.0f - std::exp(-3.0f / std::max(1, fadeFrames(sound.freq)));
    now += (target - now) * follow;
    return std::fabs(target - now) < 1e-4f ? target : now;
}

// The source of the sound chain: the song's sound as it plays now.
int MediaPlayerImpl::pullSamples(void* self, float* dst, int frames) {
    auto* p = static_cast<MediaPlayerImpl*>(self);
    const int got = p->readSound(reinterpret_cast<uint8_t*>(dst), frames);
    if (got == 0 && p->auddec.finished.load() == p->soundSerial()) return -1;
    return got;
}

double MediaPlayerImpl::latencyInSong() const {
    return latencySeconds * clockTempo / 100.0;
}

// Frames the host's fade in or out takes: a stop's own time, else a hold's.
int MediaPlayerImpl::hostFadeFrames() const {
    const int stopMs = stopFadeMs.load();
    const double seconds = stopMs >= 0 ? stopMs / 1000.0 : kHoldFadeSeconds;
    return std::max(1, static_cast<int>(seconds * sound.freq));
}

bool MediaPlayerImpl::hostFadingOut() const {
    return stopFadeMs.load() >= 0 || soundHeld.load();
}

int MediaPlayerImpl::hostFadeLimit(int len) {
    if (!hostFadingOut()) return len;
    if (deviceFormat != AV_SAMPLE_FMT_FLT) hostGain = 0.0f;  // cut: no arithmetic on other formats
    if (hostGain <= 0.0f) {
        hostGain = 0.0f;
        return 0;
    }
    const int left = static_cast<int>(std::ceil(hostGain * hostFadeFrames()));
    return std::min(len, left * deviceFrameBytes);
}

void MediaPlayerImpl::applyHostFade(uint8_t* out, int frames) {
    const bool fadingOut = hostFadingOut();
    if (deviceFormat != AV_SAMPLE_FMT_FLT) {
        hostGain = fadingOut ? 0.0f : 1.0f;
        return;
    }
    if (!fadingOut && hostGain >= 1.0f) return;
    const float step = 1.0f / static_cast<float>(hostFadeFrames());
    auto* f = reinterpret_cast<float*>(out);
    for (int i = 0; i < frames; i++) {
        hostGain = fadingOut ? std::max(0.0f, hostGain - step) : std::min(1.0f, hostGain + step);
        // Equal power: half way down, the sound is 3 dB under, not 6.
        const float g = std::sin(hostGain * static_cast<float>(M_PI) / 2);
        for (int c = 0; c < sound.channels; c++) f[static_cast<size_t>(i) * sound.channels + c] *= g;
    }
}

int MediaPlayerImpl::pullSound(uint8_t* out, int len) {
    const bool stopping = stopFadeMs.load() >= 0;
    if (!playing.load() && !stopping) return 0;
    len = hostFadeLimit(len);
    soundFadedOut.store(len == 0);
    if (len == 0) return 0;
    const double pullTime = videoNowSeconds();
    lastPullAt.store(pullTime);
    const int serial = soundSerial();
    // The host moved the song: nothing until the file has moved (the old place has
    // faded out), then the new place comes in without a click.
    const int movedTo = fadeInSerial.load();
    if (movedTo > 0 && !stopping) {
        if (serial < movedTo) return 0;
        fadeInSerial.store(-1);
        hostGain = 0.0f;
    }
    if (lanes[playLane].serial != serial) {
        // Sound from before a seek; a switch under way ends, the later lane goes on.
        for (SoundLaneReader& r : lanes) r.index = r.size;
        if (fadeFramesDone >= 0) finishSwitchFade();
        mixedTo.store(NAN);
        if (chainReady) chain.flush();
    }
    const int key = soundKey.load(std::memory_order_relaxed);
    const int volumeDb = soundVolumeDb.load(std::memory_order_relaxed);
    if (chainReady) chain.setTempo(soundTempo.load(std::memory_order_relaxed));
    if (chainReady && loudness) chain.setLoudnessGain(loudness->gain(startChoice));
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
        // Key 0 at full level: the sound goes out untouched; the chain only remembers
        // it, to prime the shifter when the key moves.
        const int want = len / deviceFrameBytes;
        const int got = readSound(out, want);
        if (chainReady) chain.passedThrough(reinterpret_cast<const float*>(out), got);
        written = got * deviceFrameBytes;
        ranDry = got < want;
    }
    applyHostFade(out, written / deviceFrameBytes);
    const int tempoNow = chainReady ? chain.runningTempo() : 100;
    if (tempoNow != clockTempo) {
        clockTempo = tempoNow;
        clockSetSpeed(clock, tempoNow / 100.0);
    }
    const bool decodedAll = auddec.finished.load() == serial;
    if (ranDry && decodedAll) {
        // All sound of this serial has been handed out: the clock runs on by itself.
        if (audioDrainedSerial.load() != serial) {
            audioEnd.store(std::isnan(mixAt) || mixSerial != serial ? 0.0 : mixAt);
            audioDrainedSerial.store(serial);
        }
        return written;
    }
    if (!std::isnan(mixAt) && mixSerial == serial) {
        // Frames held in the sound chain (the shifter reads ahead) are not handed out yet.
        const double held = chainReady ? static_cast<double>(chain.heldFrames()) / sound.freq : 0.0;
        clockSetAt(clock, mixAt - held - latencyInSong() + soundDelay, serial, pullTime);
    }
    return written;
}

void MediaPlayerImpl::shifterWanted() {
    if ((soundKey.load() == 0 && soundTempo.load() == 100) || !chainReady || shifterStarted) return;
    shifterStarted = true;
    threads.start(thread_roles::kShifterBuilder, "shifter builder", SongThreads::kAlwaysJoin,
                  [this] { chain.makeShifter(); });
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
