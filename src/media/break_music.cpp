#include "media/break_music.h"

#include "media/av_ptrs.h"
#include "media/break_music_tracks.h"
#include "media/decode_rule.h"
#include "media/io_guard.h"
#include "media/media_log.h"
#include "media/media_open.h"
#include "media/video_queues.h"  // videoNowSeconds

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum class Measured { Pending, Done, Failed };

// One track in the order it plays, measured by the meter while the one before plays.
struct BreakEntry {
    std::string path;
    std::atomic<Measured> measured{Measured::Pending};
    std::atomic<float> gain{1.0f};  // once Done: the factor to the break music's target
};

}  // namespace

struct BreakMusicShared {
    std::string folder;
    std::vector<std::string> passOver;  // tracks left out of the list (their storage stalled before)
    SoundFormat format;
    std::uint32_t seed = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> trackCount{-1};
    std::atomic<int> started{0};
    std::atomic<int> skipped{0};

    // Decoded float sound, interleaved at the device's rate and channels, the track's
    // gain applied. generation counts the cuts (the next track): what a reader decoded
    // before a cut is not taken in after it.
    std::mutex ringMutex;
    std::condition_variable ringChanged;
    std::vector<float> ring;
    std::size_t ringHead = 0;  // first sample to play
    std::size_t ringSize = 0;  // samples held
    std::uint64_t generation = 0;

    // The reads under way, for the stop.
    std::mutex ioMutex;
    std::shared_ptr<IoGuard> readIo, measureIo;
    std::string readPath;  // the track readIo reads

    // Tracks for the meter, in the order they play.
    std::mutex measureMutex;
    std::condition_variable measureWake;
    std::deque<std::shared_ptr<BreakEntry>> toMeasure;

    // Set by the main thread, read by the device's.
    std::atomic<float> levelTarget{0.0f};
    std::atomic<float> levelStep{1.0f};  // per frame
    std::atomic<float> volume{1.0f};
    std::atomic<bool> skipAsked{false};

    // The device thread's own.
    float level = 0.0f;
    float trackFade = 1.0f;  // the fade-out of a skipped track, then the next one's start
    bool skipping = false;
    float lastVolume = 1.0f;
    std::vector<float> scratch;

    void stopAll() {
        stop.store(true);
        {
            std::lock_guard<std::mutex> lock(ioMutex);
            if (readIo) readIo->abort.store(true);
            if (measureIo) measureIo->abort.store(true);
        }
        {
            std::lock_guard<std::mutex> lock(ringMutex);
            ringChanged.notify_all();
        }
        std::lock_guard<std::mutex> lock(measureMutex);
        measureWake.notify_all();
    }

    // Sleeps up to seconds; false once stopped.
    bool pause(double seconds) {
        std::unique_lock<std::mutex> lock(ringMutex);
        ringChanged.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop.load(); });
        return !stop.load();
    }

    // Appends a track's samples for as long as it is the track of generation gen;
    // false when it no longer is (a cut, or the stop).
    bool write(const float* data, std::size_t count, std::uint64_t gen) {
        std::unique_lock<std::mutex> lock(ringMutex);
        while (count > 0) {
            ringChanged.wait(lock,
                             [&] { return stop.load() || generation != gen || ringSize < ring.size(); });
            if (stop.load() || generation != gen) return false;
            const std::size_t n = std::min(count, ring.size() - ringSize);
            for (std::size_t i = 0; i < n; i++) ring[(ringHead + ringSize + i) % ring.size()] = data[i];
            ringSize += n;
            data += n;
            count -= n;
        }
        return true;
    }

    std::uint64_t currentGeneration() {
        std::lock_guard<std::mutex> lock(ringMutex);
        return generation;
    }
};

namespace {

float factorFromDb(double dB) {
    return static_cast<float>(std::pow(10.0, dB / 20.0));
}

// The meter's thread: each track queued is measured in turn, ahead of its turn to play.
void measureTracks(const std::shared_ptr<BreakMusicShared>& s) {
    while (!s->stop.load()) {
        std::shared_ptr<BreakEntry> entry;
        {
            std::unique_lock<std::mutex> lock(s->measureMutex);
            s->measureWake.wait(lock, [&] { return s->stop.load() || !s->toMeasure.empty(); });
            if (s->stop.load()) return;
            entry = s->toMeasure.front();
            s->toMeasure.pop_front();
        }
        auto io = std::make_shared<IoGuard>();
        {
            std::lock_guard<std::mutex> lock(s->ioMutex);
            s->measureIo = io;
        }
        if (s->stop.load()) return;
        const LoudnessFacts facts = measureLoudness(entry->path.c_str(), *io);
        if (facts.measured) {
            entry->gain.store(factorFromDb(loudnessGainFor(facts, kBreakMusicTargetLufs).gainDb));
            entry->measured.store(Measured::Done);
        } else {
            entry->measured.store(Measured::Failed);
        }
    }
}

std::shared_ptr<BreakEntry> queueForMeasuring(BreakMusicShared& s, const std::string& path) {
    auto entry = std::make_shared<BreakEntry>();
    entry->path = path;
    std::lock_guard<std::mutex> lock(s.measureMutex);
    s.toMeasure.push_back(entry);
    s.measureWake.notify_all();
    return entry;
}

enum class TrackEnd { Played, Cut, Failed };

// Decodes one track into the ring at its gain. The gain of a track not yet measured
// starts kBreakUnmeasuredDb under its own level and moves to its measured gain over
// kLoudnessRampSeconds, sample by sample.
TrackEnd playTrack(BreakMusicShared& s, BreakEntry& entry) {
    const std::uint64_t gen = s.currentGeneration();
    auto io = std::make_shared<IoGuard>();
    {
        std::lock_guard<std::mutex> lock(s.ioMutex);
        s.readIo = io;
        s.readPath = entry.path;
    }
    OpenedMedia m;
    if (s.stop.load()) return TrackEnd::Cut;
    if (!openMediaFile(entry.path.c_str(), nullptr, true, 1, *io, m) || m.audioIndex < 0)
        return TrackEnd::Failed;
    AVFormatContext* ic = m.ic.get();
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        if (static_cast<int>(i) != m.audioIndex) ic->streams[i]->discard = AVDISCARD_ALL;
    }
    m.videoCodec.reset();
    StreamDecoder dec;
    dec.codec = std::move(m.audioCodec);
    SoundResampler resampler;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, s.format.channels);
    const int channels = s.format.channels;
    const float rampStep = static_cast<float>(1.0 / (kLoudnessRampSeconds * std::max(1, s.format.freq)));
    float gain =
        entry.measured.load() == Measured::Done ? entry.gain.load() : factorFromDb(kBreakUnmeasuredDb);
    std::vector<float> buf;
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return TrackEnd::Failed;
    bool anySound = false;
    bool cut = false;

    auto take = [&](const uint8_t** in, int count) {
        const int outCount = swr_get_out_samples(resampler.swr.get(), count) + 256;
        if (outCount <= 0) return;
        buf.resize(static_cast<std::size_t>(outCount) * static_cast<std::size_t>(channels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        const int got = swr_convert(resampler.swr.get(), out, outCount, in, count);
        if (got <= 0) return;
        const float target = entry.measured.load() == Measured::Done ? entry.gain.load() : gain;
        for (int i = 0; i < got; i++) {
            if (gain < target) gain = std::min(target, gain + rampStep * target);
            if (gain > target) gain = std::max(target, gain - rampStep * gain);
            for (int c = 0; c < channels; c++) buf[static_cast<std::size_t>(i * channels + c)] *= gain;
        }
        anySound = true;
        if (!s.write(buf.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(channels), gen))
            cut = true;
    };
    auto decode = [&](const AVPacket* p) {
        for (bool sent = false; !sent && !cut;) {
            sent = decoderSend(dec, p);
            for (DecodeResult r;
                 !cut && (r = decoderReceive(dec, frame.get())) != DecodeResult::NeedsPacket;) {
                if (r == DecodeResult::Ended) return;
                if (decodedFrameUsable(frame.get(), false) &&
                    soundResamplerFollow(resampler, frame.get(), layout, AV_SAMPLE_FMT_FLT, s.format.freq)) {
                    take(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                }
                av_frame_unref(frame.get());
            }
        }
    };

    int readErrors = 0;
    while (!cut && !s.stop.load()) {
        int ret = 0;
        {
            BusyMark busy(*io);  // a read that hangs (a dead share) shows as stalled
            ret = av_read_frame(ic, pkt.get());
        }
        if (ret == AVERROR_EXIT) return s.stop.load() ? TrackEnd::Cut : TrackEnd::Failed;  // a stalled read
        if (ret < 0) {
            if (!readHasEnded(ic, ret, readErrors)) continue;
            decode(nullptr);
            if (resampler.swr && !cut) take(nullptr, 0);
            break;
        }
        readErrors = 0;
        if (pkt->stream_index == m.audioIndex) decode(pkt.get());
        av_packet_unref(pkt.get());
    }
    av_channel_layout_uninit(&layout);
    if (cut || s.stop.load()) return TrackEnd::Cut;
    return anySound ? TrackEnd::Played : TrackEnd::Failed;
}

// The reader's thread: lists the folder, then plays the tracks in shuffled rounds.
void readTracks(const std::shared_ptr<BreakMusicShared>& s) {
    quietFfmpegLogs();
    std::vector<std::string> tracks = listBreakTracks(s->folder.c_str());
    std::erase_if(tracks, [&](const std::string& t) {
        return std::find(s->passOver.begin(), s->passOver.end(), t) != s->passOver.end();
    });
    s->trackCount.store(static_cast<int>(tracks.size()));
    mediaLog(LogLevel::Info, "break music: %zu tracks in %s", tracks.size(), s->folder.c_str());
    if (tracks.empty()) return;
    TrackShuffle shuffle(tracks.size(), s->seed);
    std::shared_ptr<BreakEntry> playing = queueForMeasuring(*s, tracks[shuffle.next()]);
    // The first track has no track before it to be measured under: it is measured
    // first (the logo gives it the time), so it too starts at its own gain.
    for (double waited = 0.0;
         waited < kBreakFirstMeasureWaitSeconds && playing->measured.load() == Measured::Pending;
         waited += kBreakFirstMeasurePollSeconds) {
        if (!s->pause(kBreakFirstMeasurePollSeconds)) return;
    }
    std::size_t failedInARow = 0;
    while (!s->stop.load()) {
        // Measured while this one plays, so it starts at its own gain.
        std::shared_ptr<BreakEntry> next = queueForMeasuring(*s, tracks[shuffle.next()]);
        s->started.fetch_add(1);
        const TrackEnd end = playTrack(*s, *playing);
        if (end == TrackEnd::Failed && !s->stop.load()) {
            s->skipped.fetch_add(1);
            mediaLog(LogLevel::Warn, "break music: %s does not open, decode or read, skipped",
                     playing->path.c_str());
            if (++failedInARow >= tracks.size()) {
                failedInARow = 0;
                if (!s->pause(kBreakAllFailedPauseSeconds)) return;
            }
        } else {
            failedInARow = 0;
        }
        playing = std::move(next);
    }
}

void toDevice(const float* in, std::uint8_t* out, std::size_t samples, SampleFormat format) {
    switch (format) {
        case SampleFormat::F32:
            std::memcpy(out, in, samples * sizeof(float));
            break;
        case SampleFormat::S16:
            for (std::size_t i = 0; i < samples; i++) {
                const auto v = static_cast<int16_t>(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
                std::memcpy(out + i * 2, &v, 2);
            }
            break;
        case SampleFormat::S32:
            for (std::size_t i = 0; i < samples; i++) {
                const auto v =
                    static_cast<int32_t>(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 2147483520.0f));
                std::memcpy(out + i * 4, &v, 4);
            }
            break;
        case SampleFormat::U8:
            for (std::size_t i = 0; i < samples; i++) {
                out[i] = static_cast<std::uint8_t>(128 + std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 127.0f));
            }
            break;
    }
}

int bytesPerSample(SampleFormat f) {
    switch (f) {
        case SampleFormat::U8:
            return 1;
        case SampleFormat::S16:
            return 2;
        case SampleFormat::S32:
            return 4;
        case SampleFormat::F32:
            return 4;
    }
    return 4;
}

}  // namespace

BreakMusic::BreakMusic(const char* folder, const SoundFormat& device, std::uint32_t seed,
                       std::vector<std::string> passOver)
    : s_(std::make_shared<BreakMusicShared>()) {
    s_->folder = folder ? folder : "";
    s_->passOver = std::move(passOver);
    s_->format = device;
    s_->format.channels = std::max(1, device.channels);
    s_->seed = seed;
    const double frames = kBreakMusicBufferSeconds * std::max(1, device.freq);
    s_->ring.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(s_->format.channels));
    s_->scratch.resize(static_cast<std::size_t>(std::max(1024, device.bufferFrames * 4)) *
                       static_cast<std::size_t>(s_->format.channels));
    std::shared_ptr<BreakMusicShared> s = s_;
    threads_.start(
        thread_roles::kBreakMusicReader, "break music", kBreakMusicReleaseWaitMs, [s] { readTracks(s); },
        [s] { s->stopAll(); });
    threads_.start(
        thread_roles::kBreakMusicMeter, "break meter", kBreakMusicReleaseWaitMs, [s] { measureTracks(s); },
        [s] { s->stopAll(); });
}

BreakMusic::~BreakMusic() {
    threads_.end();
}

void BreakMusic::setLevel(bool on, double fadeSeconds) {
    const double frames = fadeSeconds * std::max(1, s_->format.freq);
    s_->levelStep.store(frames >= 1.0 ? static_cast<float>(1.0 / frames) : 1.0f);
    s_->levelTarget.store(on ? 1.0f : 0.0f);
}

void BreakMusic::setVolume(float factor) {
    s_->volume.store(std::max(0.0f, factor));
}

void BreakMusic::nextTrack() {
    s_->skipAsked.store(true);
}

std::string BreakMusic::stalledTrack() const {
    std::lock_guard<std::mutex> lock(s_->ioMutex);
    return s_->readIo && ioStalled(*s_->readIo) ? s_->readPath : std::string();
}

void BreakMusic::stop() {
    s_->stopAll();
}

int BreakMusic::trackCount() const {
    return s_->trackCount.load();
}
int BreakMusic::tracksStarted() const {
    return s_->started.load();
}
int BreakMusic::tracksSkipped() const {
    return s_->skipped.load();
}

int BreakMusic::pull(std::uint8_t* out, int len) {
    BreakMusicShared& s = *s_;
    const int channels = s.format.channels;
    const int frameBytes = bytesPerSample(s.format.format) * channels;
    const float target = s.levelTarget.load();
    const float step = s.levelStep.load();
    if (s.skipAsked.exchange(false)) s.skipping = true;
    // At rest at silence: nothing is taken, the track waits where it stood.
    if (s.level == 0.0f && target == 0.0f && !s.skipping) return 0;
    const float rate = static_cast<float>(std::max(1, s.format.freq));
    const float skipStep = 1.0f / static_cast<float>(kBreakTrackSkipFadeSeconds * rate);
    const float startStep = 1.0f / static_cast<float>(kBreakTrackStartFadeSeconds * rate);
    const float volume = s.volume.load();

    int written = 0;
    while (written + frameBytes <= len) {
        const std::size_t wantFrames =
            std::min(static_cast<std::size_t>((len - written) / frameBytes), s.scratch.size() / channels);
        std::size_t frames = 0;
        {
            std::lock_guard<std::mutex> lock(s.ringMutex);
            frames = std::min(wantFrames, s.ringSize / static_cast<std::size_t>(channels));
            for (std::size_t i = 0; i < frames * channels; i++)
                s.scratch[i] = s.ring[(s.ringHead + i) % s.ring.size()];
            s.ringHead = (s.ringHead + frames * channels) % s.ring.size();
            s.ringSize -= frames * channels;
            s.ringChanged.notify_all();
        }
        if (frames == 0) break;  // the reader is behind (a slow read, the folder's end): the rest is silent
        bool cutNow = false;
        std::size_t made = 0;
        for (; made < frames && !cutNow; made++) {
            if (s.level < target) s.level = std::min(target, s.level + step);
            if (s.level > target) s.level = std::max(target, s.level - step);
            if (s.skipping) {
                s.trackFade = std::max(0.0f, s.trackFade - skipStep);
                if (s.trackFade == 0.0f) cutNow = true;
            } else if (s.trackFade < 1.0f) {
                s.trackFade = std::min(1.0f, s.trackFade + startStep);
            }
            // The host's volume moves over the buffer, never in a step.
            const float t = static_cast<float>(made + 1) / static_cast<float>(frames);
            const float v = s.lastVolume + (volume - s.lastVolume) * t;
            const float g = s.level * s.trackFade * v;
            for (int c = 0; c < channels; c++) s.scratch[made * channels + c] *= g;
        }
        s.lastVolume = volume;
        toDevice(s.scratch.data(), out + written, made * static_cast<std::size_t>(channels), s.format.format);
        written += static_cast<int>(made) * frameBytes;
        if (cutNow) {
            // The skipped track is gone: what is left of it is dropped and the reader moves on.
            std::lock_guard<std::mutex> lock(s.ringMutex);
            s.ringSize = 0;
            s.generation++;
            s.ringChanged.notify_all();
            s.skipping = false;
        }
        if (s.level == 0.0f && target == 0.0f) break;
    }
    return written;
}
