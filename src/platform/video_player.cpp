#include "platform/video_player.h"

#include "platform/audio_out.h"
#include "platform/owned_ptrs.h"
#include "platform/video_probe.h"
#include "platform/video_queues.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// ---- Tuning --------------------------------------------------------------------------

// Demuxed bytes allowed to wait in both packet queues together: bounds memory for any file.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// A queue holding more packets than this and at least kEnoughSeconds is full enough to
// stop reading; decoding never starves on ordinary files.
constexpr int kMinPackets = 25;
constexpr double kEnoughSeconds = 1.0;
// Packet shells per stream; the reader also waits when a ring is full.
constexpr int kPacketRing = 512;
// Decoded pictures: the one on screen plus three waiting (as few as smooth play needs).
constexpr int kPictureSlots = 4;
// Decoded sound frames waiting for the audio callback.
constexpr int kSampleSlots = 9;
// How long the reader naps when there is nothing to do; seeks and the end wake it sooner.
constexpr int kReaderNapMs = 10;
// Consecutive read errors (not the end) after which the file counts as ended.
constexpr int kMaxReadErrors = 16;
// Damaged pictures a draining decoder may still report before its end; past this many
// the stream counts as ended.
constexpr int kMaxDrainErrors = 64;
// Opening and probing a file never takes longer than this, whatever the file holds.
constexpr double kOpenTimeoutSeconds = 10.0;
// No sync correction when picture and clock are further apart than this: it is a
// timestamp jump, not drift.
constexpr double kNoSyncThreshold = 10.0;
// Frame duration assumed when the stream gives no rate.
constexpr double kFallbackFrameDuration = 1.0 / 30.0;
// Frames within this much of the seek target are kept (timestamp rounding).
constexpr double kSeekSlack = 0.001;
// A probe reads no further than this much stream time from the start, nor more than
// so many packets of one stream or of the whole file, nor longer than
// kOpenTimeoutSeconds after the open.
constexpr double kProbeSeconds = 10.0;
constexpr int kProbePacketsPerStream = 300;
constexpr int kProbePackets = 3000;
// Frames one packet may give before the probe stops looking at them.
constexpr int kProbeFramesPerPacket = 256;

// A failed read ends the file at its end, on an I/O error, or after too many
// errors in a row (counted in readErrors); other failures are retried.
bool readHasEnded(AVFormatContext* ic, int ret, int& readErrors) {
    return ret == AVERROR_EOF || avio_feof(ic->pb) || ++readErrors >= kMaxReadErrors || (ic->pb && ic->pb->error);
}

void logAvError(const char* what, const char* path, int err) {
    char text[128];
    av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "video: %s %s: %s\n", what, path, text);
}

AVSampleFormat sampleFormatFor(SDL_AudioFormat format) {
    switch (format) {
        case AUDIO_U8: return AV_SAMPLE_FMT_U8;
        case AUDIO_S16SYS: return AV_SAMPLE_FMT_S16;
        case AUDIO_S32SYS: return AV_SAMPLE_FMT_S32;
        case AUDIO_F32SYS: return AV_SAMPLE_FMT_FLT;
        default: return AV_SAMPLE_FMT_NONE;
    }
}

// ---- Decoder -------------------------------------------------------------------------

struct Decoder {
    CodecPtr ctx;
    PacketQueue* queue = nullptr;
    PacketPtr pkt;
    int pktSerial = -1;
    double seekTarget = 0.0;
    bool packetPending = false;
    bool draining = false;  // the end of this serial has been sent: no packet follows
    int drainErrors = 0;
    std::atomic<int> finished{0};  // serial whose end has been decoded, 0 while going
    std::atomic<bool> broken{false};
    std::thread thread;
};

// One decoded frame into frame: 1 got one, 0 this serial has ended, -1 aborted.
int decoder_decode_frame(Decoder& d, AVFrame* frame) {
    for (;;) {
        if (d.queue->serial.load() == d.pktSerial && !d.broken.load()) {
            for (;;) {
                const int ret = avcodec_receive_frame(d.ctx.get(), frame);
                if (ret >= 0) return 1;
                if (ret == AVERROR_EOF) {
                    d.finished.store(d.pktSerial);
                    d.draining = false;
                    avcodec_flush_buffers(d.ctx.get());
                    return 0;
                }
                if (ret == AVERROR(ENOMEM) || ret == AVERROR_BUG) {
                    // Nothing more will come out of it: this stream is over for good.
                    d.broken.store(true);
                    d.finished.store(d.pktSerial);
                    return 0;
                }
                if (d.draining) {
                    // No packet follows the end: a damaged picture among the last ones is
                    // skipped by asking again, never by waiting for input that will not come.
                    if (ret != AVERROR(EAGAIN) && ++d.drainErrors <= kMaxDrainErrors) continue;
                    d.finished.store(d.pktSerial);
                    d.draining = false;
                    avcodec_flush_buffers(d.ctx.get());
                    return 0;
                }
                break;  // wants more input, or a damaged picture: go on with the next packet
            }
        }
        int serial = 0;
        if (d.packetPending) {
            d.packetPending = false;
            serial = d.pktSerial;
        } else {
            double target = 0.0;
            if (packet_queue_get(*d.queue, d.pkt.get(), &serial, &target, true) < 0) return -1;
            if (serial != d.pktSerial) {
                avcodec_flush_buffers(d.ctx.get());
                d.draining = false;
                d.finished.store(0);
                d.pktSerial = serial;
                d.seekTarget = target;
            }
        }
        if (serial != d.queue->serial.load()) {
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (d.broken.load()) {
            // Nothing more comes out of a broken decoder; the drain packet marks the end.
            if (d.pkt->data == nullptr) d.finished.store(d.pktSerial);
            av_packet_unref(d.pkt.get());
            continue;
        }
        const bool drain = d.pkt->data == nullptr;
        const int ret = avcodec_send_packet(d.ctx.get(), drain ? nullptr : d.pkt.get());
        if (ret == AVERROR(EAGAIN)) {
            d.packetPending = true;  // the decoder has frames to give first
        } else {
            // An error here may belong to a picture decoded earlier; the end is taken
            // all the same.
            if (drain) {
                d.draining = true;
                d.drainErrors = 0;
            }
            av_packet_unref(d.pkt.get());
        }
    }
}

CodecPtr openCodec(AVStream* st, const char* path, int threads) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    const int ret = avcodec_open2(ctx.get(), codec, nullptr);
    if (ret < 0) {
        logAvError("cannot open decoder for", path, ret);
        return nullptr;
    }
    return ctx;
}

// Hands a decoded frame to its queue. Decoding forward to a seek target, frames that
// end before it are dropped here. False when the queue has been closed.
bool queue_decoded_frame(const Decoder& d, FrameQueue& q, AVFrame* frame, double pts, double duration) {
    if (pts + duration <= d.seekTarget + kSeekSlack && d.seekTarget > 0.0) {
        av_frame_unref(frame);
        return true;
    }
    QueuedFrame* slot = frame_queue_peek_writable(q);
    if (!slot) return false;
    slot->serial = d.pktSerial;
    slot->pts = pts;
    slot->duration = duration;
    slot->dropBefore = d.seekTarget;
    av_frame_move_ref(slot->frame.get(), frame);
    frame_queue_push(q);
    return true;
}

// ---- Opening a file ------------------------------------------------------------------

void quietLogs() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

// What ends FFmpeg's blocking reads: the player being released, or an open (or a
// probe) running past its deadline. Outlives the format context it is given to.
struct IoGuard {
    std::atomic<bool> abort{false};
    std::atomic<double> deadline{0.0};  // on video_now_seconds(); 0 for none
};

int interruptCallback(void* opaque) {
    const auto* guard = static_cast<const IoGuard*>(opaque);
    if (guard->abort.load()) return 1;
    const double deadline = guard->deadline.load();
    return deadline > 0.0 && video_now_seconds() > deadline;
}

// A file as the engine opens it: the streams it plays, their decoders, its length.
struct OpenedMedia {
    FormatPtr ic;
    int videoIndex = -1;  // -1: none to play
    int audioIndex = -1;
    CodecPtr videoCodec;
    CodecPtr audioCodec;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
};

// Opens path within kOpenTimeoutSeconds, chooses the best picture stream (cover art
// excluded) and, when withSound, the sound stream that belongs to it, opens their
// decoders with decoderThreads threads (0: as many as the machine has) and measures
// the length. Every other stream is discarded. False when the file cannot be opened
// or holds no stream to play. Playback and the probe both open files through here.
bool openMedia(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    raw->interrupt_callback.callback = &interruptCallback;
    raw->interrupt_callback.opaque = &guard;
    guard.deadline.store(video_now_seconds() + kOpenTimeoutSeconds);
    int ret = avformat_open_input(&raw, path, nullptr, nullptr);
    if (ret < 0) {  // raw is freed by the failed open
        guard.deadline.store(0.0);
        logAvError("cannot open", path, ret);
        return false;
    }
    m.ic.reset(raw);
    AVFormatContext* ic = m.ic.get();
    ret = avformat_find_stream_info(ic, nullptr);
    guard.deadline.store(0.0);
    if (ret < 0) {
        logAvError("cannot read stream info of", path, ret);
        return false;
    }

    m.videoIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.videoIndex >= 0 && (ic->streams[m.videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        m.videoIndex = -1;  // cover art of a sound file: nothing to play
    }
    m.audioIndex = withSound ? av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, m.videoIndex, nullptr, 0) : -1;
    if (m.videoIndex >= 0) {
        m.videoCodec = openCodec(ic->streams[m.videoIndex], path, decoderThreads);
        if (!m.videoCodec) m.videoIndex = -1;
    }
    if (m.audioIndex >= 0) {
        m.audioCodec = openCodec(ic->streams[m.audioIndex], path, decoderThreads);
        if (!m.audioCodec) m.audioIndex = -1;
    }
    if (m.videoIndex < 0 && m.audioIndex < 0) {
        std::fprintf(stderr, "video: no stream to play in %s\n", path);
        return false;
    }
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        if (static_cast<int>(i) != m.videoIndex && static_cast<int>(i) != m.audioIndex) {
            ic->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    m.startTime = ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(ic->start_time) / AV_TIME_BASE : 0.0;
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        m.length100ns = ic->duration * 10;
    } else {
        int64_t longest = -1;
        for (int index : {m.videoIndex, m.audioIndex}) {
            const AVStream* st = index >= 0 ? ic->streams[index] : nullptr;
            if (st && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
                longest = std::max(longest, av_rescale_q(st->duration, st->time_base, AVRational{1, 10000000}));
            }
        }
        m.length100ns = longest;
    }
    return true;
}

}  // namespace

// ---- The player ----------------------------------------------------------------------

struct VideoPlayerImpl : AudioSource {
    ~VideoPlayerImpl() override;

    bool open(const char* path, AudioOut* audio);
    void startThreads();
    void readerLoop();
    void videoLoop();
    void audioLoop();
    void mixInto(Uint8* stream, int len) override;
    bool fetchAudioFrame();

    double masterClock() const { return clock_get(clock); }
    void update();          // main thread: take the picture due, notice the end
    void refreshPicture();
    bool playedToEnd();
    bool upload(SDL_Renderer* renderer, const QueuedFrame& vp);

    // File and streams.
    IoGuard io;  // before ic: it outlives the format context
    FormatPtr ic;
    AVStream* videoSt = nullptr;
    AVStream* audioSt = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
    double frameDuration = kFallbackFrameDuration;

    // Demux.
    PacketQueue videoq;
    PacketQueue audioq;
    std::thread reader;
    std::mutex readerMutex;
    std::condition_variable readerCond;
    bool seekRequest = false;   // guarded by readerMutex
    int seekRequestMs = 0;
    std::atomic<bool> seekPending{false};
    std::atomic<bool> readerEof{false};

    // Decode.
    Decoder viddec;
    Decoder auddec;
    FrameQueue pictq;
    FrameQueue sampq;
    std::atomic<int64_t> framesDecoded{0};

    // Sound, touched only by the audio callback (after open).
    AudioOut* audioOut = nullptr;
    SDL_AudioSpec deviceSpec{};
    AVSampleFormat deviceFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout deviceLayout{};
    int deviceFrameBytes = 0;
    double latencySeconds = 0.0;
    SwrPtr swr;
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrInLayout{};
    int swrInRate = 0;
    uint8_t* audioBuf = nullptr;
    unsigned int audioBufCapacity = 0;
    int audioBufSize = 0;
    int audioBufIndex = 0;
    int audioBufSerial = -1;
    double audioClock = NAN;  // time just after the last sample in audioBuf
    std::atomic<int> audioDrainedSerial{0};
    std::atomic<double> audioEnd{0.0};

    // Playback state and the clock every picture follows.
    std::atomic<bool> playing{false};
    std::atomic<bool> failed{false};
    Clock clock;

    // Picture on screen (main thread).
    int shownSerial = -1;
    double shownPts = 0.0;
    double shownDuration = 0.0;
    double shownAt = 0.0;
    bool uploaded = false;
    double lastAvOffset = 0.0;
    SDL_Renderer* textureRenderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    Uint32 textureFormat = 0;
    int textureW = 0;
    int textureH = 0;
    SwsPtr sws;
    uint8_t* convData[4] = {nullptr, nullptr, nullptr, nullptr};
    int convLinesize[4] = {0, 0, 0, 0};
    int convW = 0;
    int convH = 0;
    AVPixelFormat convFormat = AV_PIX_FMT_NONE;
};

bool VideoPlayerImpl::open(const char* path, AudioOut* audio) {
    const bool withSound =
        audio && audio->device() != 0 && sampleFormatFor(audio->spec().format) != AV_SAMPLE_FMT_NONE;
    OpenedMedia m;
    if (!openMedia(path, withSound, 0, io, m)) return false;
    ic = std::move(m.ic);
    videoIndex = m.videoIndex;
    audioIndex = m.audioIndex;
    viddec.ctx = std::move(m.videoCodec);
    auddec.ctx = std::move(m.audioCodec);
    startTime = m.startTime;
    length100ns = m.length100ns;
    if (videoIndex >= 0) {
        videoSt = ic->streams[videoIndex];
        const AVRational rate = av_guess_frame_rate(ic.get(), videoSt, nullptr);
        if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    }
    if (audioIndex >= 0) audioSt = ic->streams[audioIndex];

    if (!packet_queue_init(videoq, kPacketRing) || !packet_queue_init(audioq, kPacketRing) ||
        !frame_queue_init(pictq, kPictureSlots, true) || !frame_queue_init(sampq, kSampleSlots, false)) {
        return false;
    }
    viddec.queue = &videoq;
    auddec.queue = &audioq;
    viddec.pkt.reset(av_packet_alloc());
    auddec.pkt.reset(av_packet_alloc());
    if (!viddec.pkt || !auddec.pkt) return false;

    if (audioSt) {
        audioOut = audio;
        deviceSpec = audio->spec();
        deviceFormat = sampleFormatFor(deviceSpec.format);
        av_channel_layout_default(&deviceLayout, deviceSpec.channels);
        deviceFrameBytes = av_get_bytes_per_sample(deviceFormat) * deviceSpec.channels;
        latencySeconds = audio->hardwareLatencySeconds();
    }
    return true;
}

void VideoPlayerImpl::startThreads() {
    reader = std::thread([this] { readerLoop(); });
    if (videoSt) viddec.thread = std::thread([this] { videoLoop(); });
    if (audioSt) {
        auddec.thread = std::thread([this] { audioLoop(); });
        audioOut->addSource(this);
    }
}

VideoPlayerImpl::~VideoPlayerImpl() {
    io.abort.store(true);
    // From here the audio callback no longer looks at this player.
    if (audioOut) audioOut->removeSource(this);
    packet_queue_abort(videoq);
    packet_queue_abort(audioq);
    frame_queue_abort(pictq);
    frame_queue_abort(sampq);
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        readerCond.notify_all();
    }
    if (reader.joinable()) reader.join();
    if (viddec.thread.joinable()) viddec.thread.join();
    if (auddec.thread.joinable()) auddec.thread.join();
    frame_queue_destroy(pictq);
    frame_queue_destroy(sampq);
    packet_queue_destroy(videoq);
    packet_queue_destroy(audioq);
    av_freep(&audioBuf);
    av_freep(&convData[0]);
    av_channel_layout_uninit(&deviceLayout);
    av_channel_layout_uninit(&swrInLayout);
}

// ---- Reader thread -------------------------------------------------------------------

void VideoPlayerImpl::readerLoop() {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return;
    int readErrors = 0;
    bool eof = false;
    auto enough = [](AVStream* st, int count, int64_t duration) {
        return !st || (count > kMinPackets && (duration == 0 || av_q2d(st->time_base) * duration > kEnoughSeconds));
    };
    while (!io.abort.load()) {
        bool seek = false;
        int seekMs = 0;
        {
            std::unique_lock<std::mutex> lock(readerMutex);
            if (seekRequest) {
                seek = true;
                seekMs = seekRequestMs;
                seekRequest = false;
            }
        }
        if (seek) {
            const int64_t target = (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) +
                                   static_cast<int64_t>(seekMs) * (AV_TIME_BASE / 1000);
            int ret = av_seek_frame(ic.get(), -1, target, AVSEEK_FLAG_BACKWARD);
            if (ret < 0) ret = avformat_seek_file(ic.get(), -1, INT64_MIN, target, INT64_MAX, 0);
            if (ret < 0) logAvError("cannot seek in", ic->url, ret);
            const double targetSeconds = seekMs / 1000.0;
            packet_queue_flush(videoq, targetSeconds);
            packet_queue_flush(audioq, targetSeconds);
            eof = false;
            readErrors = 0;
            readerEof.store(false);
            seekPending.store(false);
        }

        int vc = 0, ac = 0;
        int64_t vb = 0, ab = 0, vd = 0, ad = 0;
        packet_queue_sizes(videoq, &vc, &vb, &vd);
        packet_queue_sizes(audioq, &ac, &ab, &ad);
        const bool full = vb + ab > kMaxQueueBytes || vc >= kPacketRing || ac >= kPacketRing ||
                          (enough(videoSt, vc, vd) && enough(audioSt, ac, ad));
        if (full || eof) {
            std::unique_lock<std::mutex> lock(readerMutex);
            readerCond.wait_for(lock, std::chrono::milliseconds(kReaderNapMs),
                                [&] { return io.abort.load() || seekRequest; });
            continue;
        }

        const int ret = av_read_frame(ic.get(), pkt.get());
        if (ret < 0) {
            if (readHasEnded(ic.get(), ret, readErrors)) {
                if (videoSt) packet_queue_put_drain(videoq, videoIndex);
                if (audioSt) packet_queue_put_drain(audioq, audioIndex);
                eof = true;
                if (!seekPending.load()) readerEof.store(true);
            }
            continue;
        }
        readErrors = 0;
        if (pkt->data == nullptr) {
            // An empty packet in the queue means the end of the stream to the decoder.
            av_packet_unref(pkt.get());
            continue;
        }
        if (pkt->stream_index == videoIndex) {
            packet_queue_put(videoq, pkt.get());
        } else if (pkt->stream_index == audioIndex) {
            packet_queue_put(audioq, pkt.get());
        } else {
            av_packet_unref(pkt.get());
        }
    }
}

// ---- Decoder threads -----------------------------------------------------------------

void VideoPlayerImpl::videoLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const double tb = av_q2d(videoSt->time_base);
    double nextPts = 0.0;
    for (;;) {
        const int got = decoder_decode_frame(viddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;
        framesDecoded.fetch_add(1);
        double pts = nextPts;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = frame->best_effort_timestamp * tb - startTime;
        }
        double duration = frameDuration;
        if (frame->pkt_duration > 0) duration = frame->pkt_duration * tb;
        nextPts = pts + duration;
        if (!queue_decoded_frame(viddec, pictq, frame.get(), pts, duration)) break;
    }
}

void VideoPlayerImpl::audioLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const double tb = av_q2d(audioSt->time_base);
    double nextPts = 0.0;
    for (;;) {
        const int got = decoder_decode_frame(auddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;
        framesDecoded.fetch_add(1);
        if (frame->sample_rate <= 0 || frame->nb_samples <= 0) {
            av_frame_unref(frame.get());
            continue;
        }
        double pts = nextPts;
        if (frame->pts != AV_NOPTS_VALUE) pts = frame->pts * tb - startTime;
        const double duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        nextPts = pts + duration;
        if (!queue_decoded_frame(auddec, sampq, frame.get(), pts, duration)) break;
    }
}

// ---- Sound (audio thread) ------------------------------------------------------------

// Resamples the next frame of the current serial into audioBuf. False when none waits.
bool VideoPlayerImpl::fetchAudioFrame() {
    for (;;) {
        if (frame_queue_nb_remaining(sampq) == 0) return false;
        QueuedFrame* af = frame_queue_peek(sampq);
        if (af->serial != audioq.serial.load()) {
            frame_queue_next(sampq);
            continue;
        }
        AVFrame* f = af->frame.get();
        const auto inFormat = static_cast<AVSampleFormat>(f->format);
        if (!swr || inFormat != swrInFormat || f->sample_rate != swrInRate ||
            av_channel_layout_compare(&f->ch_layout, &swrInLayout) != 0) {
            SwrContext* raw = nullptr;
            const int ret = swr_alloc_set_opts2(&raw, &deviceLayout, deviceFormat, deviceSpec.freq, &f->ch_layout,
                                                inFormat, f->sample_rate, 0, nullptr);
            swr.reset(raw);
            if (ret < 0 || swr_init(swr.get()) < 0) {
                swr.reset();
                frame_queue_next(sampq);  // a frame this device cannot take is skipped
                continue;
            }
            swrInFormat = inFormat;
            swrInRate = f->sample_rate;
            av_channel_layout_uninit(&swrInLayout);
            av_channel_layout_copy(&swrInLayout, &f->ch_layout);
        }
        const int outCount = swr_get_out_samples(swr.get(), f->nb_samples) + 256;
        const int outBytes = av_samples_get_buffer_size(nullptr, deviceSpec.channels, outCount, deviceFormat, 1);
        if (outBytes < 0) {
            frame_queue_next(sampq);
            continue;
        }
        av_fast_malloc(&audioBuf, &audioBufCapacity, static_cast<size_t>(outBytes));
        if (!audioBuf) {
            audioBufCapacity = 0;
            frame_queue_next(sampq);
            continue;
        }
        uint8_t* out[1] = {audioBuf};
        const int converted =
            swr_convert(swr.get(), out, outCount, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        audioBufSize = converted > 0 ? converted * deviceFrameBytes : 0;
        audioBufIndex = 0;
        audioBufSerial = af->serial;
        audioClock = af->pts + af->duration;
        if (af->pts < af->dropBefore) {
            // The frame that straddles a seek target starts playing at the target.
            const int skip = static_cast<int>((af->dropBefore - af->pts) * deviceSpec.freq) * deviceFrameBytes;
            audioBufIndex = std::min(skip, audioBufSize);
        }
        frame_queue_next(sampq);
        return true;
    }
}

void VideoPlayerImpl::mixInto(Uint8* stream, int len) {
    if (!playing.load()) return;
    const double callbackTime = video_now_seconds();
    const int serial = audioq.serial.load();
    if (audioBufSerial != serial) audioBufIndex = audioBufSize;  // sound from before a seek
    int written = 0;
    bool ranDry = false;
    while (written < len) {
        if (audioBufIndex >= audioBufSize && !fetchAudioFrame()) {
            ranDry = true;
            break;
        }
        const int n = std::min(len - written, audioBufSize - audioBufIndex);
        SDL_MixAudioFormat(stream + written, audioBuf + audioBufIndex, deviceSpec.format, static_cast<Uint32>(n),
                           SDL_MIX_MAXVOLUME);
        written += n;
        audioBufIndex += n;
    }
    const bool decodedAll = auddec.finished.load() == serial;
    if (ranDry && decodedAll) {
        // All sound of this serial has been handed out: the clock runs on by itself.
        if (audioDrainedSerial.load() != serial) {
            audioEnd.store(std::isnan(audioClock) || audioBufSerial != serial ? 0.0 : audioClock);
            audioDrainedSerial.store(serial);
        }
        return;
    }
    if (audioBufSerial == serial && !std::isnan(audioClock)) {
        const double bytesPerSecond = static_cast<double>(deviceSpec.freq) * deviceFrameBytes;
        const double lastHandedOut = audioClock - (audioBufSize - audioBufIndex) / bytesPerSecond;
        clock_set_at(clock, lastHandedOut - latencySeconds, callbackTime);
    }
}

// ---- Pictures (main thread) ----------------------------------------------------------

void VideoPlayerImpl::refreshPicture() {
    if (!videoSt) return;
    const int serial = videoq.serial.load();
    for (;;) {
        if (frame_queue_nb_remaining(pictq) == 0) break;
        QueuedFrame* vp = frame_queue_peek(pictq);
        if (vp->serial != serial) {
            // Stale since a seek. The texture keeps the picture shown before until
            // a picture of the current serial is taken.
            frame_queue_next(pictq);
            continue;
        }
        bool take = false;
        if (shownSerial != serial) {
            take = true;  // the first picture after opening or a seek is shown at once
        } else if (!playing.load()) {
            break;
        } else {
            const double now = video_now_seconds();
            const double diff = vp->pts - masterClock();
            if (std::fabs(diff) > kNoSyncThreshold) {
                // A jump in the timestamps: follow the pictures at their own pace.
                if (!audioSt) {
                    clock_set_at(clock, vp->pts, now);
                    take = true;
                } else {
                    take = diff < 0.0 || now - shownAt >= shownDuration;
                }
            } else {
                // Shown from half a frame before its time, so the picture on screen is
                // always the one nearest the clock; later pictures already due win.
                take = diff <= vp->duration * 0.5;
            }
        }
        if (!take) break;
        shownSerial = vp->serial;
        shownPts = vp->pts;
        shownDuration = vp->duration;
        shownAt = video_now_seconds();
        uploaded = false;
        frame_queue_next(pictq);
    }
}

bool VideoPlayerImpl::playedToEnd() {
    if (!readerEof.load() || seekPending.load()) return false;
    const double now = masterClock();
    if (videoSt) {
        const int serial = videoq.serial.load();
        if (viddec.finished.load() != serial || frame_queue_nb_remaining(pictq) > 0) return false;
        if (shownSerial == serial && now < shownPts + shownDuration) return false;
    }
    if (audioSt) {
        const int serial = audioq.serial.load();
        if (audioDrainedSerial.load() != serial || now < audioEnd.load()) return false;
    }
    return true;
}

void VideoPlayerImpl::update() {
    refreshPicture();
    if (playing.load() && playedToEnd()) {
        playing.store(false);
        clock_pause(clock);
        if (framesDecoded.load() == 0) failed.store(true);  // nothing in it could be decoded
    }
}

bool VideoPlayerImpl::upload(SDL_Renderer* renderer, const QueuedFrame& vp) {
    const AVFrame* f = vp.frame.get();
    if (f->width <= 0 || f->height <= 0) return false;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const bool planar420 = (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) &&
                           f->linesize[0] > 0 && f->linesize[1] > 0 && f->linesize[2] > 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool rgbLike = desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA));
    const Uint32 wantFormat = planar420 || !rgbLike ? SDL_PIXELFORMAT_IYUV : SDL_PIXELFORMAT_ARGB8888;

    if (!texture || textureRenderer != renderer || textureFormat != wantFormat || textureW != f->width ||
        textureH != f->height) {
        texture.reset(SDL_CreateTexture(renderer, wantFormat, SDL_TEXTUREACCESS_STREAMING, f->width, f->height));
        if (!texture) {
            std::fprintf(stderr, "video: cannot create a %dx%d texture: %s\n", f->width, f->height, SDL_GetError());
            textureRenderer = nullptr;
            return false;
        }
        textureRenderer = renderer;
        textureFormat = wantFormat;
        textureW = f->width;
        textureH = f->height;
    }

    if (wantFormat == SDL_PIXELFORMAT_IYUV) {
        // The YUV to RGB conversion of the texture follows the picture's own matrix and range.
        SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
        if (format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG) {
            mode = SDL_YUV_CONVERSION_JPEG;
        } else if (f->colorspace == AVCOL_SPC_BT709) {
            mode = SDL_YUV_CONVERSION_BT709;
        }
        SDL_SetYUVConversionMode(mode);
    }

    if (planar420) {
        return SDL_UpdateYUVTexture(texture.get(), nullptr, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                                    f->data[2], f->linesize[2]) == 0;
    }

    // Any other layout goes through swscale into a buffer kept for the next picture.
    const AVPixelFormat dstFormat = wantFormat == SDL_PIXELFORMAT_IYUV ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB32;
    if (!convData[0] || convW != f->width || convH != f->height || convFormat != dstFormat) {
        av_freep(&convData[0]);
        if (av_image_alloc(convData, convLinesize, f->width, f->height, dstFormat, 32) < 0) {
            convData[0] = nullptr;
            return false;
        }
        convW = f->width;
        convH = f->height;
        convFormat = dstFormat;
    }
    sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, format, f->width, f->height, dstFormat,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) return false;
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, convData, convLinesize);
    if (dstFormat == AV_PIX_FMT_YUV420P) {
        return SDL_UpdateYUVTexture(texture.get(), nullptr, convData[0], convLinesize[0], convData[1], convLinesize[1],
                                    convData[2], convLinesize[2]) == 0;
    }
    return SDL_UpdateTexture(texture.get(), nullptr, convData[0], convLinesize[0]) == 0;
}

// ---- VideoPlayer ---------------------------------------------------------------------

std::unique_ptr<VideoPlayer> VideoPlayer::open(const char* path, AudioOut* audio) {
    quietLogs();
    if (!path) return nullptr;
    auto impl = std::make_unique<VideoPlayerImpl>();
    if (!impl->open(path, audio)) return nullptr;
    impl->startThreads();
    return std::unique_ptr<VideoPlayer>(new VideoPlayer(std::move(impl)));
}

VideoPlayer::VideoPlayer(std::unique_ptr<VideoPlayerImpl> impl) : impl_(std::move(impl)) {}
VideoPlayer::~VideoPlayer() = default;

int64_t VideoPlayer::length100ns() const { return impl_->length100ns; }

void VideoPlayer::play() {
    VideoPlayerImpl& p = *impl_;
    if (p.failed.load() || p.playing.load()) return;
    p.shownAt = video_now_seconds();
    clock_resume(p.clock);
    p.playing.store(true);
}

void VideoPlayer::pause() {
    VideoPlayerImpl& p = *impl_;
    if (!p.playing.load()) return;
    p.playing.store(false);
    clock_pause(p.clock);
}

void VideoPlayer::seekMs(int ms) {
    VideoPlayerImpl& p = *impl_;
    pause();
    ms = std::max(ms, 0);
    {
        std::lock_guard<std::mutex> lock(p.readerMutex);
        p.seekRequest = true;
        p.seekRequestMs = ms;
        p.seekPending.store(true);
        p.readerEof.store(false);
        p.readerCond.notify_all();
    }
    // Past the end the video stands at its end: a 3 s song moved to 5 s reads 3 s.
    if (p.length100ns > 0) ms = static_cast<int>(std::min<int64_t>(ms, p.length100ns / 10000));
    clock_set_paused_at(p.clock, ms / 1000.0);
}

int VideoPlayer::status() const {
    impl_->update();
    if (impl_->failed.load()) return -1;
    return impl_->playing.load() ? 1 : 0;
}

int VideoPlayer::positionMs() const {
    impl_->update();
    const double seconds = impl_->masterClock();
    if (!(seconds > 0.0)) return 0;
    return static_cast<int>(std::min(seconds * 1000.0, 2147483647.0));
}

void VideoPlayer::draw(SDL_Renderer* renderer, const SDL_Rect& dst) {
    VideoPlayerImpl& p = *impl_;
    p.update();
    if (!renderer || !p.videoSt || p.shownSerial < 0) return;  // nothing taken yet
    const QueuedFrame* vp = frame_queue_peek_last(p.pictq);
    if (!p.uploaded || p.textureRenderer != renderer) {
        p.uploaded = p.upload(renderer, *vp);
        if (!p.uploaded) return;
    }
    p.lastAvOffset = p.audioSt ? p.shownPts - p.masterClock() : 0.0;
    SDL_RenderCopy(renderer, p.texture.get(), nullptr, &dst);
}

double VideoPlayer::lastAvOffsetSeconds() const { return impl_->lastAvOffset; }

// ---- Probe ---------------------------------------------------------------------------

namespace {

// One stream the probe decodes until a usable frame comes out.
struct ProbeStream {
    int index = -1;
    AVCodecContext* codec = nullptr;
    bool picture = false;
    int packets = 0;
    bool done = true;  // a frame came out, or the probe gave up on it
    bool* decoded = nullptr;
};

// Sends pkt (null: the end of the stream) and takes frames out until a usable one
// comes, as the player's decoder threads would have it. True when one came.
bool probeDecode(ProbeStream& s, const AVPacket* pkt, AVFrame* frame) {
    const bool drain = pkt == nullptr;
    int errors = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        // The decoder is emptied after every packet, so a packet it refuses as full
        // is sent again once its frames have been taken.
        const bool sent = avcodec_send_packet(s.codec, pkt) != AVERROR(EAGAIN);
        for (int frames = 0; frames < kProbeFramesPerPacket;) {
            const int ret = avcodec_receive_frame(s.codec, frame);
            if (ret >= 0) {
                frames++;
                const bool usable = s.picture ? frame->width > 0 && frame->height > 0
                                              : frame->nb_samples > 0 && frame->sample_rate > 0;
                av_frame_unref(frame);
                if (usable) return true;
                continue;
            }
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF || ret == AVERROR(ENOMEM) || ret == AVERROR_BUG) break;
            // A damaged frame: draining, the next one is asked for; otherwise the
            // next packet goes on.
            if (!drain || ++errors > kMaxDrainErrors) break;
        }
        if (sent) break;
    }
    return false;
}

}  // namespace

VideoFacts probeVideo(const char* path) {
    VideoFacts facts;
    if (!path) return facts;
    quietLogs();
    IoGuard guard;  // before m: it outlives the format context
    OpenedMedia m;
    if (!openMedia(path, true, 1, guard, m)) return facts;
    facts.opened = true;
    facts.length100ns = m.length100ns;
    facts.hasPictureStream = m.videoIndex >= 0;
    facts.hasSoundStream = m.audioIndex >= 0;
    if (m.videoCodec) {
        facts.width = std::max(m.videoCodec->width, 0);
        facts.height = std::max(m.videoCodec->height, 0);
    }

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return facts;
    ProbeStream streams[2];
    streams[0] = {m.videoIndex, m.videoCodec.get(), true, 0, m.videoIndex < 0, &facts.pictureDecoded};
    streams[1] = {m.audioIndex, m.audioCodec.get(), false, 0, m.audioIndex < 0, &facts.soundDecoded};
    auto pending = [&streams] { return !streams[0].done || !streams[1].done; };

    AVFormatContext* ic = m.ic.get();
    const double deadline = video_now_seconds() + kOpenTimeoutSeconds;
    guard.deadline.store(deadline);
    int readErrors = 0;
    for (int read = 0; pending() && read < kProbePackets && video_now_seconds() < deadline; read++) {
        const int ret = av_read_frame(ic, pkt.get());
        if (ret < 0) {
            if (readHasEnded(ic, ret, readErrors)) break;
            continue;
        }
        readErrors = 0;
        ProbeStream* s = nullptr;
        for (ProbeStream& candidate : streams) {
            if (candidate.index >= 0 && candidate.index == pkt->stream_index) s = &candidate;
        }
        if (!s || pkt->data == nullptr) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE && ts * av_q2d(ic->streams[s->index]->time_base) - m.startTime > kProbeSeconds) {
            av_packet_unref(pkt.get());
            break;
        }
        if (!s->done) {
            s->packets++;
            if (probeDecode(*s, pkt.get(), frame.get())) {
                *s->decoded = true;
                s->done = true;
            } else if (s->packets >= kProbePacketsPerStream) {
                s->done = true;
            }
        }
        av_packet_unref(pkt.get());
    }
    // What the decoders still hold comes out at the end.
    for (ProbeStream& s : streams) {
        if (s.codec && !*s.decoded && s.packets > 0 && probeDecode(s, nullptr, frame.get())) *s.decoded = true;
    }
    return facts;
}
