#include "platform/video_player.h"

#include "platform/audio_out.h"
#include "platform/loudness.h"
#include "platform/media_demux.h"
#include "platform/owned_ptrs.h"
#include "platform/platform_log.h"
#include "platform/sound_chain.h"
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
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ---- Tuning --------------------------------------------------------------------------

// Decoded pictures: the one on screen plus three waiting (as few as smooth play needs).
constexpr int kPictureSlots = 4;
// Decoded sound frames waiting for the audio callback.
constexpr int kSampleSlots = 9;
// No sync correction when picture and clock are further apart than this: it is a
// timestamp jump, not drift.
constexpr double kNoSyncThreshold = 10.0;
// Frame duration assumed when the stream gives no rate.
constexpr double kFallbackFrameDuration = 1.0 / 30.0;
// Frames within this much of the seek target are kept (timestamp rounding).
constexpr double kSeekSlack = 0.001;

AVSampleFormat sampleFormatFor(SDL_AudioFormat format) {
    switch (format) {
        case AUDIO_U8: return AV_SAMPLE_FMT_U8;
        case AUDIO_S16SYS: return AV_SAMPLE_FMT_S16;
        case AUDIO_S32SYS: return AV_SAMPLE_FMT_S32;
        case AUDIO_F32SYS: return AV_SAMPLE_FMT_FLT;
        default: return AV_SAMPLE_FMT_NONE;
    }
}

// ---- Texture formats -----------------------------------------------------------------

// Pictures in these formats go into a streaming texture of the paired format as they
// are (ffplay's sdl_texture_format_map is the model). Any other picture is first
// converted by swscale into RGB32 when it has RGB or alpha components, else into
// YUV 4:2:0, and then goes in by the same table.
struct TextureFormatEntry {
    AVPixelFormat frame;
    Uint32 texture;
};
constexpr TextureFormatEntry kTextureFormatMap[] = {
    {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_RGB32, SDL_PIXELFORMAT_ARGB8888},
};

struct TextureChoice {
    Uint32 texture = SDL_PIXELFORMAT_UNKNOWN;
    AVPixelFormat upload = AV_PIX_FMT_NONE;  // the layout the texture is given
    bool convert = false;                    // upload differs from the frame's own layout
};

const TextureFormatEntry* textureFormatFor(AVPixelFormat format) {
    for (const TextureFormatEntry& e : kTextureFormatMap) {
        if (e.frame == format) return &e;
    }
    return nullptr;
}

TextureChoice chooseTexture(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Rows stored bottom up (negative line sizes) are turned by swscale.
    bool topDown = desc != nullptr;
    for (int plane = 0; desc && plane < 4 && f->data[plane]; plane++) topDown = topDown && f->linesize[plane] > 0;
    if (const TextureFormatEntry* e = textureFormatFor(format); e && topDown) return {e->texture, format, false};
    const bool rgbLike = desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA));
    const AVPixelFormat to = rgbLike ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_YUV420P;
    return {textureFormatFor(to)->texture, to, true};
}

// ---- Decoder -------------------------------------------------------------------------

// A decoder thread's state: the shared decode rule, fed from a packet queue.
struct Decoder {
    StreamDecoder rule;
    PacketQueue* queue = nullptr;
    PacketPtr pkt;
    int pktSerial = -1;
    double seekTarget = 0.0;
    bool packetPending = false;    // the decoder was full: pkt goes in again
    std::atomic<int> finished{0};  // serial whose end has been decoded, 0 while going
    std::thread thread;
};

// One decoded frame into frame: 1 got one, 0 this serial has ended, -1 aborted.
int decoderDecodeFrame(Decoder& d, AVFrame* frame) {
    for (;;) {
        if (d.queue->serial.load() == d.pktSerial && !d.rule.broken) {
            const DecodeResult got = decoderReceive(d.rule, frame);
            if (got == DecodeResult::Frame) return 1;
            if (got == DecodeResult::Ended) {
                d.finished.store(d.pktSerial);
                return 0;
            }
        }
        int serial = 0;
        if (d.packetPending) {
            d.packetPending = false;
            serial = d.pktSerial;
        } else {
            double target = 0.0;
            if (packetQueueGet(*d.queue, d.pkt.get(), &serial, &target, true) < 0) return -1;
            if (serial != d.pktSerial) {
                decoderFlush(d.rule);
                d.finished.store(0);
                d.pktSerial = serial;
                d.seekTarget = target;
            }
        }
        if (serial != d.queue->serial.load()) {
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (d.rule.broken) {
            // Nothing more comes out of a broken decoder; the drain packet marks the end.
            if (d.pkt->data == nullptr) d.finished.store(d.pktSerial);
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (decoderSend(d.rule, d.pkt.get())) {
            av_packet_unref(d.pkt.get());
        } else {
            d.packetPending = true;  // the decoder has frames to give first
        }
    }
}

// Hands a decoded frame to its queue. Decoding forward to a seek target, frames that
// end before it are dropped here. False when the queue has been closed.
bool queueDecodedFrame(const Decoder& d, FrameQueue& q, AVFrame* frame, double pts, double duration) {
    if (pts + duration <= d.seekTarget + kSeekSlack && d.seekTarget > 0.0) {
        av_frame_unref(frame);
        return true;
    }
    QueuedFrame* slot = frameQueuePeekWritable(q);
    if (!slot) return false;
    slot->serial = d.pktSerial;
    slot->pts = pts;
    slot->duration = duration;
    slot->dropBefore = d.seekTarget;
    av_frame_move_ref(slot->frame.get(), frame);
    frameQueuePush(q);
    return true;
}

}  // namespace

// ---- The player ----------------------------------------------------------------------

struct VideoPlayerImpl : AudioSource {
    ~VideoPlayerImpl() override;

    bool open(const char* path, AudioOut* audio);
    bool adopt(OpenedMedia& m, AudioOut* audio);  // a file openMedia has opened
    void finishOpening();                          // main thread, once the background open is done
    void startThreads();
    void videoLoop();
    void audioLoop();
    void mixInto(Uint8* stream, int len) override;
    void keyChosen(int semitones) override;
    bool fetchAudioFrame();
    static int pullSamples(void* self, float* dst, int frames);

    double masterClock() const { return clockGet(clock); }
    void advance();         // main thread, once per frame: take the picture due, notice the end
    void refreshPicture();
    bool playedToEnd();
    bool upload(SDL_Renderer* renderer, const QueuedFrame& vp);

    // An open still running in the background (openInBackground); null once done.
    std::shared_ptr<PendingOpen> pending;
    AudioOut* pendingAudio = nullptr;
    int deviceLosses = 0;  // AudioOut::losses() when the open chose its streams

    // Sound whose device went away (main thread): the player takes it from mixInto
    // itself, as fast as the device would, so the clock and the end run on as before.
    void pullWithoutDevice();
    bool soundLost = false;
    double pulledUpTo = 0.0;  // on videoNowSeconds(): the sound is taken up to here
    std::vector<Uint8> silentBuf;
    std::atomic<double> lastMixAt{0.0};  // when mixInto last handed sound out

    // File, streams, and the reader filling the packet queues. Shared with the reader,
    // which may outlive the player when a read is stuck.
    std::shared_ptr<Demuxer> demuxShare = std::make_shared<Demuxer>();
    Demuxer& demux = *demuxShare;
    AVStream* videoSt = nullptr;
    AVStream* audioSt = nullptr;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
    double frameDuration = kFallbackFrameDuration;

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
    SoundResampler resampler;
    uint8_t* audioBuf = nullptr;
    unsigned int audioBufCapacity = 0;
    int audioBufSize = 0;
    int audioBufIndex = 0;
    int audioBufSerial = -1;
    double audioClock = NAN;  // time just after the last sample in audioBuf
    std::atomic<int> audioDrainedSerial{0};
    std::atomic<double> audioEnd{0.0};
    // Pitch shift and gain after the resampler (packed float devices only).
    SoundChain chain;
    bool chainReady = false;
    std::thread shifterMaker;  // makes the chain's stretcher once a key is chosen (main thread starts it)
    std::vector<float> chainOut;
    // The song's loudness, measured in the background from the open on (when the
    // device's sources play at one loudness); its gain goes into the chain.
    std::unique_ptr<BackgroundLoudness> loudness;

    // Playback state and the clock every picture follows.
    std::atomic<bool> playing{false};
    std::atomic<bool> failed{false};
    Clock clock;
    int seekSerial = 1;  // the serial the latest seek started (main thread)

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

// A device being looked for counts: the open takes up what the search found before
// it adopts the sound (finishOpening).
bool openWithSound(AudioOut* audio) {
    return audio && (audio->device() != 0 || audio->searching()) &&
           sampleFormatFor(audio->spec().format) != AV_SAMPLE_FMT_NONE;
}

bool VideoPlayerImpl::open(const char* path, AudioOut* audio) {
    deviceLosses = audio ? audio->losses() : 0;
    OpenedMedia m;
    if (!openMedia(path, openWithSound(audio), 0, *demux.io, m)) return false;
    return adopt(m, audio);
}

void VideoPlayerImpl::finishOpening() {
    if (!pending || !pending->done.load()) return;
    if (pendingAudio && pendingAudio->searching()) return;  // the sound goes to the device it finds
    std::shared_ptr<PendingOpen> done = std::move(pending);
    demux.io = done->io;  // the guard the opened context calls back
    if (done->ok && adopt(done->media, pendingAudio)) {
        startThreads();
    } else {
        failed.store(true);
    }
}

bool VideoPlayerImpl::adopt(OpenedMedia& m, AudioOut* audio) {
    viddec.rule.codec = std::move(m.videoCodec);
    auddec.rule.codec = std::move(m.audioCodec);
    startTime = m.startTime;
    length100ns = m.length100ns;
    if (!demuxerInit(demux, m)) return false;
    AVFormatContext* ic = demux.ic.get();
    if (demux.videoIndex >= 0) {
        videoSt = ic->streams[demux.videoIndex];
        const AVRational rate = av_guess_frame_rate(ic, videoSt, nullptr);
        if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    }
    if (demux.audioIndex >= 0) audioSt = ic->streams[demux.audioIndex];

    if (!frameQueueInit(pictq, kPictureSlots, true) || !frameQueueInit(sampq, kSampleSlots, false)) return false;
    viddec.queue = &demux.videoq;
    auddec.queue = &demux.audioq;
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
        if (deviceFormat == AV_SAMPLE_FMT_FLT) {
            chain.init(deviceSpec.freq, deviceSpec.channels);
            chainReady = true;
            chainOut.assign(static_cast<size_t>(std::max<int>(deviceSpec.samples, 1024)) * deviceSpec.channels, 0.0f);
        }
    }
    return true;
}

void VideoPlayerImpl::startThreads() {
    demuxerStart(demuxShare);
    if (videoSt) viddec.thread = std::thread([this] { videoLoop(); });
    if (audioSt) {
        auddec.thread = std::thread([this] { audioLoop(); });
        keyChosen(audioOut->soundKey());  // a key chosen before the video opened
        audioOut->addSource(this);
    }
}

void VideoPlayerImpl::keyChosen(int semitones) {
    if (semitones == 0 || !chainReady || shifterMaker.joinable()) return;
    shifterMaker = std::thread([this] { chain.makeShifter(); });
}

VideoPlayerImpl::~VideoPlayerImpl() {
    // An open still under way is given up; its thread frees what it opened.
    if (pending) pending->io->abort.store(true);
    demuxerAbort(demux);
    // From here the audio callback no longer looks at this player.
    if (audioOut) audioOut->removeSource(this);
    frameQueueAbort(pictq);
    frameQueueAbort(sampq);
    demuxerRelease(demux);
    if (viddec.thread.joinable()) viddec.thread.join();
    if (auddec.thread.joinable()) auddec.thread.join();
    if (shifterMaker.joinable()) shifterMaker.join();
    frameQueueDestroy(pictq);
    frameQueueDestroy(sampq);
    av_freep(&audioBuf);
    av_freep(&convData[0]);
    av_channel_layout_uninit(&deviceLayout);
}

// ---- Decoder threads -----------------------------------------------------------------

void VideoPlayerImpl::videoLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const double tb = av_q2d(videoSt->time_base);
    double nextPts = 0.0;
    for (;;) {
        const int got = decoderDecodeFrame(viddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;
        framesDecoded.fetch_add(1);
        if (!decodedFrameUsable(frame.get(), true)) {
            av_frame_unref(frame.get());
            continue;
        }
        double pts = nextPts;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = frame->best_effort_timestamp * tb - startTime;
        }
        double duration = frameDuration;
        if (frame->pkt_duration > 0) duration = frame->pkt_duration * tb;
        nextPts = pts + duration;
        if (!queueDecodedFrame(viddec, pictq, frame.get(), pts, duration)) break;
    }
}

void VideoPlayerImpl::audioLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const double tb = av_q2d(audioSt->time_base);
    double nextPts = 0.0;
    for (;;) {
        const int got = decoderDecodeFrame(auddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;
        framesDecoded.fetch_add(1);
        if (!decodedFrameUsable(frame.get(), false)) {
            av_frame_unref(frame.get());
            continue;
        }
        double pts = nextPts;
        if (frame->pts != AV_NOPTS_VALUE) pts = frame->pts * tb - startTime;
        const double duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        nextPts = pts + duration;
        if (!queueDecodedFrame(auddec, sampq, frame.get(), pts, duration)) break;
    }
}

// ---- Sound (audio thread) ------------------------------------------------------------

// Resamples the next frame of the current serial into audioBuf. False when none waits.
bool VideoPlayerImpl::fetchAudioFrame() {
    for (;;) {
        if (frameQueueRemaining(sampq) == 0) return false;
        QueuedFrame* af = frameQueuePeek(sampq);
        if (af->serial != demux.audioq.serial.load()) {
            frameQueueNext(sampq);
            continue;
        }
        AVFrame* f = af->frame.get();
        if (!soundResamplerFollow(resampler, f, deviceLayout, deviceFormat, deviceSpec.freq)) {
            frameQueueNext(sampq);  // a frame this device cannot take is skipped
            continue;
        }
        SwrContext* swr = resampler.swr.get();
        const int outCount = swr_get_out_samples(swr, f->nb_samples) + 256;
        const int outBytes = av_samples_get_buffer_size(nullptr, deviceSpec.channels, outCount, deviceFormat, 1);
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
            const int skip = static_cast<int>((af->dropBefore - af->pts) * deviceSpec.freq) * deviceFrameBytes;
            audioBufIndex = std::min(skip, audioBufSize);
        }
        frameQueueNext(sampq);
        return true;
    }
}

// The source of the sound chain: resampled frames out of audioBuf.
int VideoPlayerImpl::pullSamples(void* self, float* dst, int frames) {
    auto* p = static_cast<VideoPlayerImpl*>(self);
    int got = 0;
    while (got < frames) {
        if (p->audioBufIndex >= p->audioBufSize && !p->fetchAudioFrame()) break;
        const int n = std::min((frames - got) * p->deviceFrameBytes, p->audioBufSize - p->audioBufIndex);
        std::memcpy(dst + static_cast<size_t>(got) * p->deviceSpec.channels, p->audioBuf + p->audioBufIndex,
                    static_cast<size_t>(n));
        p->audioBufIndex += n;
        got += n / p->deviceFrameBytes;
    }
    if (got == 0 && p->auddec.finished.load() == p->demux.audioq.serial.load()) return -1;
    return got;
}

void VideoPlayerImpl::mixInto(Uint8* stream, int len) {
    if (!playing.load()) return;
    const double callbackTime = videoNowSeconds();
    lastMixAt.store(callbackTime);
    const int serial = demux.audioq.serial.load();
    if (audioBufSerial != serial) {
        audioBufIndex = audioBufSize;  // sound from before a seek
        if (chainReady) chain.flush();
    }
    const int key = audioOut->soundKey();
    const int volumeDb = audioOut->soundVolumeDb();
    if (chainReady && loudness) chain.setLoudnessGain(loudness->gain());
    int written = 0;
    bool ranDry = false;
    if (chainReady && !chain.bypassed(key, volumeDb)) {
        const int capacity = static_cast<int>(chainOut.size()) / deviceSpec.channels;
        while (written < len) {
            const int want = std::min(capacity, (len - written) / deviceFrameBytes);
            if (want <= 0) break;
            const int got = chain.render(chainOut.data(), want, key, volumeDb, &pullSamples, this);
            SDL_MixAudioFormat(stream + written, reinterpret_cast<const Uint8*>(chainOut.data()), deviceSpec.format,
                               static_cast<Uint32>(got * deviceFrameBytes), SDL_MIX_MAXVOLUME);
            written += got * deviceFrameBytes;
            if (got < want) {
                ranDry = true;
                break;
            }
        }
    } else {
        // Key 0 at full level: the resampled sound goes to the device untouched; the
        // chain only remembers it, to prime the shifter when the key moves.
        while (written < len) {
            if (audioBufIndex >= audioBufSize && !fetchAudioFrame()) {
                ranDry = true;
                break;
            }
            const int n = std::min(len - written, audioBufSize - audioBufIndex);
            SDL_MixAudioFormat(stream + written, audioBuf + audioBufIndex, deviceSpec.format, static_cast<Uint32>(n),
                               SDL_MIX_MAXVOLUME);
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
        return;
    }
    if (!std::isnan(audioClock)) {
        const double bytesPerSecond = static_cast<double>(deviceSpec.freq) * deviceFrameBytes;
        // Frames held in the sound chain (the shifter reads ahead) are not handed out yet.
        const double held = chainReady ? static_cast<double>(chain.heldFrames()) / deviceSpec.freq : 0.0;
        const double lastHandedOut = audioClock - (audioBufSize - audioBufIndex) / bytesPerSecond - held;
        clockSetAt(clock, lastHandedOut - latencySeconds, audioBufSerial, callbackTime);
    }
}

// ---- Pictures (main thread) ----------------------------------------------------------

void VideoPlayerImpl::refreshPicture() {
    if (!videoSt) return;
    const int serial = demux.videoq.serial.load();
    for (;;) {
        if (frameQueueRemaining(pictq) == 0) break;
        QueuedFrame* vp = frameQueuePeek(pictq);
        if (vp->serial != serial) {
            // Stale since a seek. The texture keeps the picture shown before until
            // a picture of the current serial is taken.
            frameQueueNext(pictq);
            continue;
        }
        bool take = false;
        if (shownSerial != serial) {
            take = true;  // the first picture after opening or a seek is shown at once
        } else if (!playing.load()) {
            break;
        } else {
            const double now = videoNowSeconds();
            const double diff = vp->pts - masterClock();
            if (std::fabs(diff) > kNoSyncThreshold) {
                // A jump in the timestamps: follow the pictures at their own pace.
                if (!audioSt) {
                    clockSetAt(clock, vp->pts, vp->serial, now);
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
        shownAt = videoNowSeconds();
        uploaded = false;
        frameQueueNext(pictq);
    }
}

bool VideoPlayerImpl::playedToEnd() {
    if (!demuxerReadAll(demux)) return false;
    const double now = masterClock();
    if (videoSt) {
        const int serial = demux.videoq.serial.load();
        if (viddec.finished.load() != serial || frameQueueRemaining(pictq) > 0) return false;
        if (shownSerial == serial && now < shownPts + shownDuration) return false;
    }
    if (audioSt) {
        const int serial = demux.audioq.serial.load();
        if (audioDrainedSerial.load() != serial || now < audioEnd.load()) return false;
    }
    return true;
}

void VideoPlayerImpl::pullWithoutDevice() {
    if (!audioSt || !audioOut) return;
    const double now = videoNowSeconds();
    if (!soundLost) {
        // No device at all: a search found none after the open chose the sound.
        if (audioOut->losses() == deviceLosses && audioOut->device() != 0) return;
        audioOut->removeSource(this);
        soundLost = true;
        // Taken on from the last hand-out, so the clock goes on without a step (unless
        // that was long ago: a pause, a device that stopped calling before it went).
        constexpr double kCatchUpSeconds = 0.5;
        const double last = lastMixAt.load();
        pulledUpTo = playing.load() && now - last < kCatchUpSeconds ? last : now;
        platformLog(LogLevel::Info, "video: its sound device is gone; %s plays on without sound",
                    demux.ic ? demux.ic->url : "?");
    }
    if (!playing.load()) {
        pulledUpTo = now;  // a pause takes nothing
        return;
    }
    const int frames = static_cast<int>((now - pulledUpTo) * deviceSpec.freq);
    if (frames <= 0 || deviceFrameBytes <= 0) return;
    const int len = frames * deviceFrameBytes;
    silentBuf.assign(static_cast<size_t>(len), deviceSpec.silence);
    mixInto(silentBuf.data(), len);
    pulledUpTo += static_cast<double>(frames) / deviceSpec.freq;
}

void VideoPlayerImpl::advance() {
    if (pending) {
        finishOpening();
        return;
    }
    if (!failed.load() && demuxerStalled(demux)) {
        // The file stopped giving data (a dead share): the song ends as a failed video.
        platformLog(LogLevel::Warn, "video: a read of %s has stalled for %.0f s; the video ends",
                    demux.ic ? demux.ic->url : "?", kReadStallSeconds);
        failed.store(true);
        playing.store(false);
        clockPause(clock);
        return;
    }
    pullWithoutDevice();
    refreshPicture();
    if (playing.load() && playedToEnd()) {
        playing.store(false);
        clockPause(clock);
        if (framesDecoded.load() == 0) failed.store(true);  // nothing in it could be decoded
    }
}

bool VideoPlayerImpl::upload(SDL_Renderer* renderer, const QueuedFrame& vp) {
    const AVFrame* f = vp.frame.get();
    if (f->width <= 0 || f->height <= 0) return false;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const TextureChoice choice = chooseTexture(f);

    if (!texture || textureRenderer != renderer || textureFormat != choice.texture || textureW != f->width ||
        textureH != f->height) {
        texture.reset(SDL_CreateTexture(renderer, choice.texture, SDL_TEXTUREACCESS_STREAMING, f->width, f->height));
        if (!texture) {
            platformLog(LogLevel::Warn, "video: cannot create a %dx%d texture: %s", f->width, f->height,
                        SDL_GetError());
            textureRenderer = nullptr;
            return false;
        }
        // Every video is drawn opaque: an alpha channel in the picture is ignored.
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
        textureRenderer = renderer;
        textureFormat = choice.texture;
        textureW = f->width;
        textureH = f->height;
    }

    if (choice.texture == SDL_PIXELFORMAT_IYUV) {
        // The YUV to RGB conversion of the texture follows the picture's own matrix and range.
        SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
        if (format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG) {
            mode = SDL_YUV_CONVERSION_JPEG;
        } else if (f->colorspace == AVCOL_SPC_BT709) {
            mode = SDL_YUV_CONVERSION_BT709;
        }
        SDL_SetYUVConversionMode(mode);
    }

    const uint8_t* const* planes = f->data;
    const int* linesizes = f->linesize;
    if (choice.convert) {
        // Converted by swscale into a buffer kept for the next picture.
        if (!convData[0] || convW != f->width || convH != f->height || convFormat != choice.upload) {
            av_freep(&convData[0]);
            if (av_image_alloc(convData, convLinesize, f->width, f->height, choice.upload, 32) < 0) {
                convData[0] = nullptr;
                return false;
            }
            convW = f->width;
            convH = f->height;
            convFormat = choice.upload;
        }
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, format, f->width, f->height, choice.upload,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws) return false;
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, convData, convLinesize);
        planes = convData;
        linesizes = convLinesize;
    }
    if (choice.texture == SDL_PIXELFORMAT_IYUV) {
        return SDL_UpdateYUVTexture(texture.get(), nullptr, planes[0], linesizes[0], planes[1], linesizes[1],
                                    planes[2], linesizes[2]) == 0;
    }
    return SDL_UpdateTexture(texture.get(), nullptr, planes[0], linesizes[0]) == 0;
}

// ---- VideoPlayer ---------------------------------------------------------------------

std::unique_ptr<VideoPlayer> VideoPlayer::open(const char* path, AudioOut* audio) {
    quietFfmpegLogs();
    if (!path) return nullptr;
    auto impl = std::make_unique<VideoPlayerImpl>();
    if (audio) {
        audio->reopenIfLost();  // a device gone or missing at start-up may be back
        audio->finishSearch();  // this open blocks anyway
    }
    if (!impl->open(path, audio)) return nullptr;
    if (audio && audio->loudnessMatched()) impl->loudness = std::make_unique<BackgroundLoudness>(path);
    impl->startThreads();
    return std::unique_ptr<VideoPlayer>(new VideoPlayer(std::move(impl)));
}

std::unique_ptr<VideoPlayer> VideoPlayer::openInBackground(const char* path, AudioOut* audio) {
    quietFfmpegLogs();
    if (!path || namesProtocol(path)) return nullptr;
    auto impl = std::make_unique<VideoPlayerImpl>();
    impl->pendingAudio = audio;
    if (audio) audio->reopenIfLost();  // a device gone or missing at start-up may be back; never waits
    impl->deviceLosses = audio ? audio->losses() : 0;
    impl->pending = openMediaInBackground(path, openWithSound(audio), 0);
    // Measured while the NEXT card stands; a song that starts first plays at unity
    // until the gain is known, then fades to it.
    if (audio && audio->loudnessMatched()) impl->loudness = std::make_unique<BackgroundLoudness>(path);
    return std::unique_ptr<VideoPlayer>(new VideoPlayer(std::move(impl)));
}

VideoPlayer::VideoPlayer(std::unique_ptr<VideoPlayerImpl> impl) : impl_(std::move(impl)) {}
VideoPlayer::~VideoPlayer() = default;

int64_t VideoPlayer::length100ns() const { return impl_->length100ns; }

void VideoPlayer::play() {
    VideoPlayerImpl& p = *impl_;
    if (p.pending || p.failed.load() || p.playing.load()) return;
    p.shownAt = videoNowSeconds();
    clockResume(p.clock);
    p.playing.store(true);
}

void VideoPlayer::pause() {
    VideoPlayerImpl& p = *impl_;
    if (!p.playing.load()) return;
    p.playing.store(false);
    clockPause(p.clock);
}

void VideoPlayer::seekMs(int ms) {
    VideoPlayerImpl& p = *impl_;
    if (p.pending) return;
    pause();
    ms = std::max(ms, 0);
    const int serial = ++p.seekSerial;
    demuxerRequestSeek(p.demux, ms, serial);
    // Past the end the video stands at its end: a 3 s song moved to 5 s reads 3 s.
    if (p.length100ns > 0) ms = static_cast<int>(std::min<int64_t>(ms, p.length100ns / 10000));
    clockSetPausedAt(p.clock, ms / 1000.0, serial);
}

void VideoPlayer::advance() { impl_->advance(); }

int VideoPlayer::status() const {
    if (impl_->pending) return kOpening;
    if (impl_->failed.load()) return -1;
    return impl_->playing.load() ? 1 : 0;
}

int VideoPlayer::positionMs() const {
    if (impl_->pending || !impl_->demux.ic) return -1;  // not (or never) opened
    const double seconds = impl_->masterClock();
    if (!(seconds > 0.0)) return 0;
    return static_cast<int>(std::min(seconds * 1000.0, 2147483647.0));
}

void VideoPlayer::draw(SDL_Renderer* renderer, const SDL_Rect& dst) {
    VideoPlayerImpl& p = *impl_;
    if (!renderer || !p.videoSt || p.shownSerial < 0) return;  // nothing taken yet
    const QueuedFrame* vp = frameQueuePeekLast(p.pictq);
    if (!p.uploaded || p.textureRenderer != renderer) {
        p.uploaded = p.upload(renderer, *vp);
        if (!p.uploaded) return;
    }
    p.lastAvOffset = p.audioSt ? p.shownPts - p.masterClock() : 0.0;
    SDL_RenderCopy(renderer, p.texture.get(), nullptr, &dst);
}

double VideoPlayer::lastAvOffsetSeconds() const { return impl_->lastAvOffset; }

bool VideoPlayer::loudnessMeasured() const { return impl_->loudness && impl_->loudness->done(); }
