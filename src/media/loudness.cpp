#include "media/loudness.h"

#include "media/media_demux.h"
#include "media/av_ptrs.h"
#include "media/media_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <ebur128.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The sound is measured in the layout the device plays it in (AudioOut asks for
// stereo), converted by the same resampler defaults as the player's, so a mono song
// is measured as the two equal channels that are heard.
constexpr int kMeterChannels = 2;
// The measuring thread runs at this nice level: it only ever takes time the frame
// loop and the playing song's decoders leave over.
constexpr int kMeasureNice = 10;

struct MeterDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterDeleter>;

// Resampled float sound into the meter, made on the first frame at that frame's rate.
struct SoundMeter {
    MeterPtr meter;
    int rate = 0;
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

bool stopped(const IoGuard& io) {
    const double deadline = io.deadline.load();
    return io.abort.load() || (deadline > 0.0 && videoNowSeconds() > deadline);
}

// Decodes the sound stream alone into the meter. io ends it early (release, deadline).
LoudnessFacts measureWithGuard(const char* path, IoGuard& io) {
    quietFfmpegLogs();
    OpenedMedia m;
    if (!openMedia(path, true, 1, io, m) || m.audioIndex < 0) return {};
    // The picture is never decoded: its packets are skipped by the demuxer.
    m.videoCodec.reset();
    if (m.videoIndex >= 0) m.ic->streams[m.videoIndex]->discard = AVDISCARD_ALL;
    io.deadline.store(videoNowSeconds() + kMeasureTimeoutSeconds);

    AVFormatContext* ic = m.ic.get();
    StreamDecoder dec;
    dec.codec = std::move(m.audioCodec);
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return {};
    SoundMeter meter;
    int readErrors = 0;
    bool ended = false;
    while (!ended) {
        if (stopped(io)) return {};
        const int ret = av_read_frame(ic, pkt.get());
        bool drain = false;
        if (ret < 0) {
            if (!readHasEnded(ic, ret, readErrors)) continue;
            drain = true;
        } else if (pkt->stream_index != m.audioIndex) {
            av_packet_unref(pkt.get());
            continue;
        } else {
            readErrors = 0;
        }
        // A full decoder refuses the packet: take its frames out, then send it again.
        for (bool sent = false; !sent && !ended;) {
            sent = decoderSend(dec, drain ? nullptr : pkt.get());
            for (DecodeResult r; (r = decoderReceive(dec, frame.get())) != DecodeResult::NeedsPacket;) {
                if (r == DecodeResult::Ended) {
                    ended = true;
                    break;
                }
                if (decodedFrameUsable(frame.get(), false)) meter.add(frame.get());
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(pkt.get());
    }
    // An end forced by a release or the deadline is no measurement.
    if (stopped(io)) return {};
    io.deadline.store(0.0);
    meter.flush();
    return meter.facts();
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

LoudnessFacts measureLoudness(const char* path) {
    IoGuard io;
    return measureWithGuard(path, io);
}

// ---- BackgroundLoudness ------------------------------------------------------------------

struct LoudnessJob {
    IoGuard io;
    std::string path;
    std::atomic<float> gain{1.0f};
    std::atomic<bool> done{false};
    LoudnessFacts facts;  // written before done is set, read only after
};

BackgroundLoudness::BackgroundLoudness(const char* path, SongThreads& threads)
    : job_(std::make_shared<LoudnessJob>()) {
    job_->path = path ? path : "";
    std::shared_ptr<LoudnessJob> job = job_;  // the thread's own reference: it may outlive this
    // Cancelled, the thread ends after the packet it is on; only a read stuck in the
    // kernel keeps it longer, and then it is let go and ends on its own.
    threads.start(
        "loudness meter", kLoudnessReleaseWaitMs,
        [job] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kMeasureNice);
            const LoudnessFacts facts = measureWithGuard(job->path.c_str(), job->io);
            if (!job->io.abort.load()) {
                const LoudnessGain g = loudnessGainFor(facts);
                job->facts = facts;
                job->gain.store(gainFactorFromDb(g.gainDb));
                job->done.store(true);
                if (!facts.measured) mediaLog(LogLevel::Info, "loudness: %s not measured, plays as recorded",
                                              job->path.c_str());
            }
        },
        [job] { job->io.abort.store(true); });
}

BackgroundLoudness::~BackgroundLoudness() = default;

bool BackgroundLoudness::done() const { return job_->done.load(); }

float BackgroundLoudness::gain() const { return job_->gain.load(std::memory_order_relaxed); }

LoudnessFacts BackgroundLoudness::facts() const { return job_->done.load() ? job_->facts : LoudnessFacts{}; }
