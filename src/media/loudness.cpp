#include "media/loudness.h"

#include "media/av_ptrs.h"
#include "media/decode_rule.h"
#include "media/media_log.h"
#include "media/song_open.h"
#include "media/video_queues.h"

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
// BS.1770's gating: 400 ms blocks every 100 ms, an absolute gate at -70 LUFS and a
// relative gate 10 LU under the loudness of the blocks above it.
constexpr int kBlockSteps = 4;
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
// Loudness is 10 log10 of the weighted mean square, less this (BS.1770's K-weighting offset).
constexpr double kLoudnessOffset = -0.691;

double energyFromLufs(double lufs) {
    return std::isfinite(lufs) ? std::pow(10.0, (lufs - kLoudnessOffset) / 10.0) : 0.0;
}

struct MeterDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterDeleter>;

// Resampled float sound into one meter per channel, made on the first frame at that
// frame's rate. Each channel is K-weighted once: a channel's meter counts it twice (as
// heard alone on both speakers), which gives the left and right choices directly, and
// the two together are gated here from the same blocks the channel meters make.
struct SoundMeter {
    std::array<MeterPtr, kMeterChannels> meters;
    int rate = 0;
    int64_t blockFrames = 0;  // 100 ms of frames, as libebur128 counts them
    SoundResampler resampler;
    std::array<std::vector<float>, kMeterChannels> planes;
    int64_t frames = 0;
    // Both channels together: the energy of every 400 ms block over the absolute gate.
    std::vector<double> bothBlocks;

    bool start(int sampleRate) {
        rate = sampleRate;
        blockFrames = (rate + 5) / 10;
        for (MeterPtr& m : meters) {
            // Histogram mode: each channel's integrated loudness in fixed memory, however long the song.
            m.reset(ebur128_init(1, static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
            if (!m || ebur128_set_channel(m.get(), 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS) {
                meters = {};
                return false;
            }
        }
        return true;
    }

    // A frame the resampler cannot take is skipped, as the player skips it.
    void add(AVFrame* f) {
        if (!meters[0] && !start(f->sample_rate)) return;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (!soundResamplerFollow(resampler, f, stereo, AV_SAMPLE_FMT_FLTP, rate)) return;
        convert(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    }

    // What the resampler still holds.
    void flush() {
        if (resampler.swr) convert(nullptr, 0);
    }

    void convert(const uint8_t** in, int count) {
        const int outCount = swr_get_out_samples(resampler.swr.get(), count) + 256;
        if (outCount <= 0) return;
        uint8_t* out[kMeterChannels];
        for (int c = 0; c < kMeterChannels; c++) {
            planes[c].resize(static_cast<size_t>(outCount));
            out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
        }
        const int got = swr_convert(resampler.swr.get(), out, outCount, in, count);
        for (int done = 0; done < got;) {
            // Up to the next 100 ms step, where both meters have just closed a block.
            const int64_t toStep = blockFrames - frames % blockFrames;
            const int n = static_cast<int>(std::min<int64_t>(toStep, got - done));
            for (int c = 0; c < kMeterChannels; c++) {
                ebur128_add_frames_float(meters[c].get(), planes[c].data() + done, static_cast<size_t>(n));
            }
            done += n;
            frames += n;
            if (frames % blockFrames == 0 && frames >= kBlockSteps * blockFrames) addBothBlock();
        }
    }

    // The block the meters closed, as the stereo sum: each channel's meter holds twice its energy.
    void addBothBlock() {
        double energy = 0.0;
        for (const MeterPtr& m : meters) {
            double lufs = 0.0;
            if (ebur128_loudness_momentary(m.get(), &lufs) != EBUR128_SUCCESS) return;
            energy += energyFromLufs(lufs) / 2.0;
        }
        if (energy >= energyFromLufs(kAbsoluteGateLufs)) bothBlocks.push_back(energy);
    }

    // Both channels' integrated loudness from their gated blocks; -HUGE_VAL when none passes.
    double bothLufs() const {
        if (bothBlocks.empty()) return -HUGE_VAL;
        double sum = 0.0;
        for (double e : bothBlocks) sum += e;
        const double mean = sum / static_cast<double>(bothBlocks.size());
        const double relativeGate = mean * std::pow(10.0, kRelativeGateLu / 10.0);
        double gated = 0.0;
        size_t count = 0;
        for (double e : bothBlocks) {
            if (e < relativeGate) continue;
            gated += e;
            count++;
        }
        return 10.0 * std::log10(gated / static_cast<double>(count)) + kLoudnessOffset;
    }

    double channelPeak(int c) const {
        double peak = 0.0;
        return ebur128_true_peak(meters[c].get(), 0, &peak) == EBUR128_SUCCESS ? peak : 0.0;
    }

    // One choice: kMeterBothChannels, kMeterLeftOnly or kMeterRightOnly.
    LoudnessFacts facts(int choice) const {
        LoudnessFacts f;
        if (!meters[0] || frames == 0) return f;
        double lufs = 0.0;
        double peak = 0.0;
        if (choice == kMeterBothChannels) {
            lufs = bothLufs();
            peak = std::max(channelPeak(0), channelPeak(1));
        } else {
            if (choice != kMeterLeftOnly && choice != kMeterRightOnly) return f;
            const int c = choice == kMeterLeftOnly ? 0 : 1;
            if (ebur128_loudness_global(meters[c].get(), &lufs) != EBUR128_SUCCESS) return f;
            peak = channelPeak(c);
        }
        f.measured = true;
        f.seconds = static_cast<double>(frames) / rate;
        if (!std::isfinite(lufs)) {  // every block below the absolute gate
            f.silent = true;
            return f;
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
    SoundMeter meter;
    int choices = 1;  // both channels; 3 adds the left alone and the right alone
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
                t.meter.add(frame);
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
    }
    // One stereo track: its channel choices are measured as they are heard.
    if (tracks.size() == 1 && ic->streams[m.audioIndex]->codecpar->ch_layout.nb_channels >= 2) {
        tracks[0].choices = 3;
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
        t.meter.flush();
        for (int choice = 0; choice < t.choices; choice++) result.choices.push_back(t.meter.facts(choice));
    }
    return result;
}

}  // namespace

LoudnessGain loudnessGainFor(const LoudnessFacts& facts) {
    return loudnessGainFor(facts, kLoudnessTargetLufs);
}

LoudnessGain loudnessGainFor(const LoudnessFacts& facts, double targetLufs) {
    LoudnessGain g;
    if (!facts.measured) return g;  // Unmeasured, unity
    if (facts.silent) {
        // Nothing reaches the gate: any boost would only raise noise, and silence
        // stays silence at unity.
        g.limit = GainLimit::Silent;
        return g;
    }
    g.gainDb = targetLufs - facts.integratedLufs;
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

float gainFactorFromDb(double dB) {
    return static_cast<float>(std::pow(10.0, dB / 20.0));
}

LoudnessChoices measureLoudnessOfChoices(const char* path, SharedZipSong* zip) {
    IoGuard io;
    return measureWithGuard(path, io, zip);
}

LoudnessFacts measureLoudness(const char* path, SharedZipSong* zip) {
    return measureLoudnessOfChoices(path, zip).started();
}

LoudnessFacts measureLoudness(const char* path, IoGuard& io) {
    return measureWithGuard(path, io, nullptr).started();
}

// ---- BackgroundLoudness ------------------------------------------------------------------

struct LoudnessJob {
    IoGuard io;
    std::string path;
    std::shared_ptr<SharedZipSong> zip;                     // a zipped song's members, as the open takes them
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
        thread_roles::kLoudnessMeter, "loudness meter", kLoudnessReleaseWaitMs,
        [job] {
            const LoudnessChoices measured = measureWithGuard(job->path.c_str(), job->io, job->zip.get());
            if (!job->io.abort.load()) {
                const LoudnessFacts facts = measured.started();
                for (size_t i = 0; i < measured.choices.size() && i < job->gains.size(); i++) {
                    job->gains[i].store(gainFactorFromDb(loudnessGainFor(measured.choices[i]).gainDb));
                }
                job->facts = facts;
                job->done.store(true);
                if (!facts.measured)
                    mediaLog(LogLevel::Info, "loudness: %s not measured, plays as recorded",
                             job->path.c_str());
            }
        },
        [job] { job->io.abort.store(true); });
}

BackgroundLoudness::~BackgroundLoudness() = default;

bool BackgroundLoudness::done() const {
    return job_->done.load();
}

float BackgroundLoudness::gain(int choice) const {
    if (choice < 0 || choice >= static_cast<int>(job_->gains.size())) return 1.0f;
    return job_->gains[static_cast<size_t>(choice)].load(std::memory_order_relaxed);
}

LoudnessFacts BackgroundLoudness::facts() const {
    return job_->done.load() ? job_->facts : LoudnessFacts{};
}
