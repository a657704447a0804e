#include "media/loudness.h"

#include "media/media_demux.h"
#include "media/av_ptrs.h"
#include "media/media_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The sound is measured in the layout the device plays it in (AudioOut asks for
// stereo), converted by the same resampler defaults as the player's, so a mono song
// is measured as the two equal channels that are heard.
constexpr int kMeterChannels = 2;
// The channel choices of a single stereo track, as the player numbers them.
constexpr int kMeterBothChannels = 0;
constexpr int kMeterLeftOnly = 1;
constexpr int kMeterRightOnly = 2;
// The measuring thread runs at this nice level: it only ever takes time the frame
// loop and the playing song's decoders leave over.
constexpr int kMeasureNice = 10;

struct MeterDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterDeleter>;

// Resampled float sound into the meter, made on the first frame at that frame's rate.
// A meter of one channel choice measures that channel on both speakers.
struct SoundMeter {
    MeterPtr meter;
    int rate = 0;
    int channels = kMeterBothChannels;
    SoundResampler resampler;
    std::vector<float> buf;
    int64_t frames = 0;

    bool start(int sampleRate) {
        rate = sampleRate;
        // Histogram mode: the integrated loudness in fixed memory, however long the song.
        meter.reset(ebur128_init(kMeterChannels, static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
        return meter != nullptr;
    }

    // A frame the resampler cannot take is skipped, as the player skips it.
    void add(AVFrame* f) {
        if (!meter && !start(f->sample_rate)) return;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (!soundResamplerFollow(resampler, f, stereo, AV_SAMPLE_FMT_FLT, rate)) return;
        convert(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    }

    // What the resampler still holds.
    void flush() {
        if (resampler.swr) convert(nullptr, 0);
    }

    void convert(const uint8_t** in, int count) {
        const int outCount = swr_get_out_samples(resampler.swr.get(), count) + 256;
        if (outCount <= 0) return;
        buf.resize(static_cast<size_t>(outCount) * kMeterChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        const int got = swr_convert(resampler.swr.get(), out, outCount, in, count);
        if (got <= 0) return;
        for (int i = 0; channels != kMeterBothChannels && i < got; i++) {
            float* frame = &buf[static_cast<size_t>(i) * kMeterChannels];
            frame[0] = frame[1] = frame[channels == kMeterLeftOnly ? 0 : 1];
        }
        ebur128_add_frames_float(meter.get(), buf.data(), static_cast<size_t>(got));
        frames += got;
    }

    LoudnessFacts facts() const {
        LoudnessFacts f;
        if (!meter || frames == 0) return f;
        double lufs = 0.0;
        if (ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS) return f;
        f.measured = true;
        f.seconds = static_cast<double>(frames) / rate;
        if (!std::isfinite(lufs)) {  // every block below the absolute gate
            f.silent = true;
            return f;
        }
        double peak = 0.0;
        for (unsigned c = 0; c < kMeterChannels; ++c) {
            double channelPeak = 0.0;
            if (ebur128_true_peak(meter.get(), c, &channelPeak) == EBUR128_SUCCESS) peak = std::max(peak, channelPeak);
        }
        f.integratedLufs = lufs;
        f.truePeakDbtp = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
        return f;
    }
};

// One sound track as the measurement decodes it, with its meters: one, or one per
// channel choice for a file's single stereo track.
struct MeasuredTrack {
    int streamIndex = -1;
    StreamDecoder dec;
    std::deque<SoundMeter> meters;
    bool ended = false;
};

bool stopped(const IoGuard& io) {
    const double deadline = io.deadline.load();
    return io.abort.load() || (deadline > 0.0 && videoNowSeconds() > deadline);
}

// Sends pkt (null: the end) to the track's decoder and meters what comes out.
void decodeInto(MeasuredTrack& t, const AVPacket* pkt, AVFrame* frame) {
    // A full decoder refuses the packet: take its frames out, then send it again.
    for (bool sent = false; !sent && !t.ended;) {
        sent = decoderSend(t.dec, pkt);
        for (DecodeResult r; (r = decoderReceive(t.dec, frame)) != DecodeResult::NeedsPacket;) {
            if (r == DecodeResult::Ended) {
                t.ended = true;
                break;
            }
            if (decodedFrameUsable(frame, false)) {
                for (SoundMeter& m : t.meters) m.add(frame);
            }
            av_frame_unref(frame);
        }
    }
}

// Decodes every sound track into its meters. io ends it early (release, deadline).
LoudnessChoices measureWithGuard(const char* path, IoGuard& io, SharedZipSong* zip) {
    quietFfmpegLogs();
    OpenedMedia m;
    if (!openMedia(path, true, 1, io, m, zip) || m.audioIndex < 0) return {};
    // The picture is never decoded: its packets are skipped by the demuxer.
    m.videoCodec.reset();
    if (m.videoIndex >= 0) m.ic->streams[m.videoIndex]->discard = AVDISCARD_ALL;
    io.deadline.store(videoNowSeconds() + kMeasureTimeoutSeconds);

    AVFormatContext* ic = m.ic.get();
    std::deque<MeasuredTrack> tracks;
    LoudnessChoices result;
    for (size_t i = 0; i < m.soundIndexes.size(); i++) {
        MeasuredTrack& t = tracks.emplace_back();
        t.streamIndex = m.soundIndexes[i];
        const bool starting = t.streamIndex == m.audioIndex;
        t.dec.codec = std::move(starting ? m.audioCodec : m.soundCodecs[i]);
        if (starting) result.start = static_cast<int>(i);
        t.meters.emplace_back();
    }
    // One stereo track: its channel choices are measured as they are heard.
    if (tracks.size() == 1 && ic->streams[m.audioIndex]->codecpar->ch_layout.nb_channels >= 2) {
        tracks[0].meters.emplace_back().channels = kMeterLeftOnly;
        tracks[0].meters.emplace_back().channels = kMeterRightOnly;
    }
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return {};
    int readErrors = 0;
    for (;;) {
        if (stopped(io)) return {};
        const int ret = av_read_frame(ic, pkt.get());
        if (ret < 0) {
            if (!readHasEnded(ic, ret, readErrors)) continue;
            for (MeasuredTrack& t : tracks) decodeInto(t, nullptr, frame.get());
            break;
        }
        readErrors = 0;
        for (MeasuredTrack& t : tracks) {
            if (pkt->stream_index == t.streamIndex) decodeInto(t, pkt.get(), frame.get());
        }
        av_packet_unref(pkt.get());
    }
    // An end forced by a release or the deadline is no measurement.
    if (stopped(io)) return {};
    io.deadline.store(0.0);
    for (MeasuredTrack& t : tracks) {
        for (SoundMeter& meter : t.meters) {
            meter.flush();
            result.choices.push_back(meter.facts());
        }
    }
    return result;
}

}  // namespace

LoudnessGain loudnessGainFor(const LoudnessFacts& facts) {
    LoudnessGain g;
    if (!facts.measured) return g;  // Unmeasured, unity
    if (facts.silent) {
        // Nothing reaches the gate: any boost would only raise noise, and silence
        // stays silence at unity.
        g.limit = GainLimit::Silent;
        return g;
    }
    g.gainDb = kLoudnessTargetLufs - facts.integratedLufs;
    g.limit = GainLimit::None;
    const double peakRoom = kTruePeakCeilingDbtp - facts.truePeakDbtp;
    if (g.gainDb > kMaxLoudnessBoostDb) {
        g.gainDb = kMaxLoudnessBoostDb;
        g.limit = GainLimit::BoostCap;
    }
    if (g.gainDb > peakRoom) {
        g.gainDb = peakRoom;
        g.limit = GainLimit::PeakCap;
    }
    return g;
}

float gainFactorFromDb(double dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

LoudnessChoices measureLoudnessOfChoices(const char* path, SharedZipSong* zip) {
    IoGuard io;
    return measureWithGuard(path, io, zip);
}

LoudnessFacts measureLoudness(const char* path, SharedZipSong* zip) {
    return measureLoudnessOfChoices(path, zip).started();
}

// ---- BackgroundLoudness ------------------------------------------------------------------

struct LoudnessJob {
    IoGuard io;
    std::string path;
    std::shared_ptr<SharedZipSong> zip;  // a zipped song's members, as the open takes them
    std::array<std::atomic<float>, kMaxSoundTracks> gains;  // per sound choice
    std::atomic<bool> done{false};
    LoudnessFacts facts;  // written before done is set, read only after
};

BackgroundLoudness::BackgroundLoudness(const char* path, SongThreads& threads,
                                       std::shared_ptr<SharedZipSong> zip)
    : job_(std::make_shared<LoudnessJob>()) {
    job_->path = path ? path : "";
    job_->zip = std::move(zip);
    for (auto& g : job_->gains) g.store(1.0f);
    std::shared_ptr<LoudnessJob> job = job_;  // the thread's own reference: it may outlive this
    // Cancelled, the thread ends after the packet it is on; only a read stuck in the
    // kernel keeps it longer, and then it is let go and ends on its own.
    threads.start(
        "loudness meter", kLoudnessReleaseWaitMs,
        [job] {
            SongThreads::lowerThisThread(kMeasureNice);
            const LoudnessChoices measured = measureWithGuard(job->path.c_str(), job->io, job->zip.get());
            if (!job->io.abort.load()) {
                const LoudnessFacts facts = measured.started();
                for (size_t i = 0; i < measured.choices.size() && i < job->gains.size(); i++) {
                    job->gains[i].store(gainFactorFromDb(loudnessGainFor(measured.choices[i]).gainDb));
                }
                job->facts = facts;
                job->done.store(true);
                if (!facts.measured) mediaLog(LogLevel::Info, "loudness: %s not measured, plays as recorded",
                                              job->path.c_str());
            }
        },
        [job] { job->io.abort.store(true); });
}

BackgroundLoudness::~BackgroundLoudness() = default;

bool BackgroundLoudness::done() const { return job_->done.load(); }

float BackgroundLoudness::gain(int choice) const {
    if (choice < 0 || choice >= static_cast<int>(job_->gains.size())) return 1.0f;
    return job_->gains[static_cast<size_t>(choice)].load(std::memory_order_relaxed);
}

LoudnessFacts BackgroundLoudness::facts() const { return job_->done.load() ? job_->facts : LoudnessFacts{}; }
