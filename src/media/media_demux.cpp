#include "media/media_demux.h"

#include "media/cdg_song.h"
#include "media/lyrics_source.h"
#include "media/media_log.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

// Consecutive read errors (not the end) after which the file counts as ended.
constexpr int kMaxReadErrors = 16;
// Demuxed bytes allowed to wait in both packet queues together: bounds memory for any file.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// A queue holding more packets than this and at least kEnoughSeconds is full enough to
// stop reading; decoding never starves on ordinary files.
constexpr int kMinPackets = 25;
constexpr double kEnoughSeconds = 1.0;
// Packet shells per stream; the reader also waits when a ring is full.
constexpr int kPacketRing = 512;
// A sound track that does not play never holds more packets than this, so it never
// fills its ring and holds the reader up (a file whose tracks lie far apart).
constexpr int kWaitingSoundPackets = kPacketRing / 2;
// How long the reader naps when there is nothing to do; seeks and the end wake it sooner.
constexpr int kReaderNapMs = 10;

// Formats that open the files they name through contexts or calls of their own, which
// never reach the song's io_open (in FFmpeg 5.1 concat opens its entries in a new
// context, dash its segments with avio_open2, imf its assets in new contexts): the
// local-file rule cannot see their entries, so a song in one of them is refused.
constexpr const char* kSelfOpeningFormats[] = {"concat", "dash", "imf"};

int interruptCallback(void* opaque) {
    const auto* guard = static_cast<const IoGuard*>(opaque);
    if (guard->abort.load() || guard->refused.load()) return 1;
    const double deadline = guard->deadline.load();
    return (deadline > 0.0 && videoNowSeconds() > deadline) || ioStalled(*guard);
}

// The song's io_open: every file FFmpeg opens for it (the song's own, a playlist's
// entries, references) passes the local-file rule first, so an entry that is a FIFO,
// a device or a URL is refused before anything opens it and can block.
int openLocalFileOnly(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    auto* guard = static_cast<IoGuard*>(s->opaque);
    // FFmpeg's file protocol drops one "file:" and opens the rest as it stands, from
    // the working directory, as the rule looks at it; any other scheme is refused.
    const char* path = url;
    av_strstart(url, "file:", &path);
    const MediaPathKind kind = guard && guard->ffmpegOpen ? classifyMediaPath(path) : MediaPathKind::OtherKind;
    if (kind != MediaPathKind::RegularFile) {
        const bool nested = s->url && std::strcmp(s->url, url) != 0;
        mediaLog(LogLevel::Warn, "video: not opened, %s: %s%s%s", mediaPathRefusal(kind), path,
                    nested ? ", named in " : "", nested ? s->url : "");
        if (guard) guard->refused.store(true);  // the song's open and reads end at once
        return AVERROR(EACCES);
    }
    BusyMark busy(*guard);  // an open that hangs (a dead share) is a stalled read
    return guard->ffmpegOpen(s, pb, url, flags, options);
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

// Every sound track whose decoder opens, up to kMaxSoundTracks; the song starts on
// the first the file marks as default, else on the first.
void openSoundTracks(AVFormatContext* ic, const char* path, int threads, OpenedMedia& m) {
    int start = -1;
    for (unsigned i = 0; i < ic->nb_streams && m.soundIndexes.size() < kMaxSoundTracks; i++) {
        AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        CodecPtr codec = openCodec(st, path, threads);
        if (!codec) continue;
        if (start < 0 && (st->disposition & AV_DISPOSITION_DEFAULT)) start = static_cast<int>(m.soundIndexes.size());
        m.soundIndexes.push_back(static_cast<int>(i));
        m.soundCodecs.push_back(std::move(codec));
    }
    if (m.soundIndexes.empty()) return;
    if (start < 0) start = 0;
    m.audioIndex = m.soundIndexes[static_cast<size_t>(start)];
    m.audioCodec = std::move(m.soundCodecs[static_cast<size_t>(start)]);
}

// The end of the last packet of the played streams at or after the stream position,
// in AV_TIME_BASE units; AV_NOPTS_VALUE when none is read.
int64_t lastPacketEnd(AVFormatContext* ic, const OpenedMedia& m) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
    int readErrors = 0;
    for (;;) {
        const int ret = av_read_frame(ic, pkt.get());
        if (ret < 0) {
            if (readHasEnded(ic, ret, readErrors)) break;
            continue;
        }
        readErrors = 0;
        const int index = pkt->stream_index;
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if ((index == m.videoIndex || index == m.audioIndex) && ts != AV_NOPTS_VALUE) {
            const AVStream* st = ic->streams[index];
            const int64_t e = av_rescale_q(ts + std::max<int64_t>(pkt->duration, 0), st->time_base, AV_TIME_BASE_Q);
            if (end == AV_NOPTS_VALUE || e > end) end = e;
        }
        av_packet_unref(pkt.get());
    }
    return end;
}

// The length of a file whose container gives none (a WebM recorded by a browser, a
// Matroska file written to a pipe): the end of its last packet. The reader first
// jumps to the last few megabytes; when nothing is found there the whole file is
// read. Demuxing only, within kOpenTimeoutSeconds; the file is back at its start
// afterwards. -1 when no packet has a time.
int64_t lengthFromLastPacket(AVFormatContext* ic, const OpenedMedia& m, IoGuard& guard) {
    constexpr int64_t kTailBytes = 4 * 1024 * 1024;
    const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    guard.deadline.store(videoNowSeconds() + kOpenTimeoutSeconds);
    int64_t end = AV_NOPTS_VALUE;
    const int64_t size = ic->pb ? avio_size(ic->pb) : -1;
    if (size > kTailBytes && !(ic->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
        av_seek_frame(ic, -1, size - kTailBytes, AVSEEK_FLAG_BYTE) >= 0) {
        end = lastPacketEnd(ic, m);
    }
    if (end == AV_NOPTS_VALUE && av_seek_frame(ic, -1, start, AVSEEK_FLAG_BACKWARD) >= 0) {
        end = lastPacketEnd(ic, m);
    }
    guard.deadline.store(0.0);
    int ret = av_seek_frame(ic, -1, start, AVSEEK_FLAG_BACKWARD);
    if (ret < 0) ret = avformat_seek_file(ic, -1, INT64_MIN, start, INT64_MAX, 0);
    if (ret < 0) logAvError("cannot go back to the start of", ic->url, ret);
    if (end == AV_NOPTS_VALUE || end <= start) return -1;
    return av_rescale(end - start, 10000000, AV_TIME_BASE);
}

// A context for a song's file: its reads end by guard, and every file it opens passes
// the local-file rule. Null when out of memory.
AVFormatContext* songContext(IoGuard& guard) {
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) return nullptr;
    ic->interrupt_callback.callback = &interruptCallback;
    ic->interrupt_callback.opaque = &guard;
    guard.ffmpegOpen = ic->io_open;
    ic->opaque = &guard;
    ic->io_open = &openLocalFileOnly;
    // The whitelist holds for every nested open too (an HLS playlist's entries).
    ic->protocol_whitelist = av_strdup("file");
    if (!ic->protocol_whitelist) {
        avformat_free_context(ic);
        return nullptr;
    }
    return ic;
}

// The format FFmpeg finds in the file's first bytes, found before the song's own open
// so that one which opens the files it names past io_open is refused before it opens
// any. Negative (an AVERROR) when none is found.
int findFormat(const std::string& url, IoGuard& guard, const AVInputFormat*& format) {
    AVFormatContext* ic = songContext(guard);
    if (!ic) return AVERROR(ENOMEM);
    ic->url = av_strdup(url.c_str());  // FFmpeg's own io_open compares the url with it
    AVIOContext* pb = nullptr;
    int ret = ic->url ? ic->io_open(ic, &pb, url.c_str(), AVIO_FLAG_READ, nullptr) : AVERROR(ENOMEM);
    if (ret >= 0) {
        ret = av_probe_input_buffer2(pb, &format, url.c_str(), ic, 0, 0);
        avio_closep(&pb);
    }
    avformat_free_context(ic);
    return ret >= 0 && !format ? AVERROR_INVALIDDATA : ret;
}

}  // namespace

BusyMark::BusyMark(IoGuard& g) : guard(g), outer(g.busySince.load() == 0.0) {
    if (outer) guard.busySince.store(videoNowSeconds());
}

BusyMark::~BusyMark() {
    if (outer) guard.busySince.store(0.0);
}

bool ioStalled(const IoGuard& guard) {
    const double since = guard.busySince.load();
    return since > 0.0 && videoNowSeconds() - since > kReadStallSeconds;
}

std::shared_ptr<PendingOpen> openMediaInBackground(std::string path, bool withSound, int decoderThreads,
                                                  SongThreads& threads, int letGoAfterMs,
                                                  std::shared_ptr<SharedZipSong> zip) {
    auto pending = std::make_shared<PendingOpen>();
    // The thread holds its own share: let go while stuck, it frees what it opened itself.
    threads.start(
        "open", letGoAfterMs,
        [pending, path = std::move(path), withSound, decoderThreads, zip = std::move(zip)] {
            SongThreads::lowerThisThread(SongThreads::kPictureNice);
            pending->ok =
                openMedia(path.c_str(), withSound, decoderThreads, *pending->io, pending->media, zip.get());
            pending->done.store(true);
        },
        [io = pending->io] { io->abort.store(true); });
    return pending;
}

void quietFfmpegLogs() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

void logAvError(const char* what, const char* path, int err) {
    char text[128];
    av_strerror(err, text, sizeof text);
    mediaLog(LogLevel::Warn, "video: %s %s: %s", what, path, text);
}

bool readHasEnded(AVFormatContext* ic, int ret, int& readErrors) {
    return ret == AVERROR_EOF || avio_feof(ic->pb) || ++readErrors >= kMaxReadErrors || (ic->pb && ic->pb->error);
}

bool openMedia(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m,
               SharedZipSong* zip) {
    const std::string opened = mediaPathToOpen(path);  // the catalogue's CP932 path as named on disk
    const SongFiles files = songFilesAt(opened);
    if (files.kind != SongFileKind::Plain) {
        return openCdgSong(opened, files, withSound, decoderThreads, guard, zip, m);
    }
    return openMediaFile(path ? opened.c_str() : nullptr, nullptr, withSound, decoderThreads, guard, m);
}

bool openMediaFile(const char* path, const char* formatName, bool withSound, int decoderThreads, IoGuard& guard,
                   OpenedMedia& m) {
    const MediaPathKind kind = classifyMediaPath(path);
    if (kind != MediaPathKind::RegularFile) {
        mediaLog(LogLevel::Warn, "video: not opened, %s: %s", mediaPathRefusal(kind), path ? path : "(none)");
        return false;
    }
    guard.deadline.store(videoNowSeconds() + kOpenTimeoutSeconds);
    // "file:" keeps FFmpeg from reading a protocol into the path.
    const std::string url = std::string("file:") + path;
    const AVInputFormat* format = formatName ? av_find_input_format(formatName) : nullptr;
    int ret = format ? 0 : findFormat(url, guard, format);
    for (const char* name : kSelfOpeningFormats) {
        if (ret >= 0 && std::strcmp(format->name, name) == 0) {
            mediaLog(LogLevel::Warn, "video: not opened, it is a %s list, whose entries FFmpeg opens unchecked: %s",
                        name, path);
            guard.deadline.store(0.0);
            return false;
        }
    }
    AVFormatContext* raw = ret >= 0 ? songContext(guard) : nullptr;
    if (ret >= 0) ret = raw ? avformat_open_input(&raw, url.c_str(), format, nullptr) : AVERROR(ENOMEM);
    if (ret < 0) {  // a failed avformat_open_input frees raw
        guard.deadline.store(0.0);
        logAvError("cannot open", path, ret);
        return false;
    }
    m.ic.reset(raw);
    return chooseStreams(path, withSound, decoderThreads, guard, m);
}

bool openMediaMemory(std::shared_ptr<MemoryInput> memory, const char* name, const char* const* formatNames,
                     bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m) {
    guard.deadline.store(videoNowSeconds() + kOpenTimeoutSeconds);
    const AVInputFormat* format =
        formatNames[0] && !formatNames[1] ? av_find_input_format(formatNames[0]) : memoryFormat(*memory);
    bool allowed = false;
    for (const char* const* f = formatNames; format && *f; f++) allowed = allowed || std::strcmp(format->name, *f) == 0;
    if (!allowed) {
        guard.deadline.store(0.0);
        mediaLog(LogLevel::Warn, "video: not opened, %s is not a file of its kind (%s)", name,
                 format ? format->name : "no known format");
        return false;
    }
    AVFormatContext* raw = songContext(guard);
    int ret = AVERROR(ENOMEM);
    if (raw) {
        raw->pb = memory->pb;  // the context never frees a pb it was given
        ret = avformat_open_input(&raw, name, format, nullptr);
    }
    if (ret < 0) {
        guard.deadline.store(0.0);
        logAvError("cannot open", name, ret);
        return false;
    }
    m.memory = std::move(memory);
    m.ic.reset(raw);
    return chooseStreams(name, withSound, decoderThreads, guard, m);
}

bool chooseStreams(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m) {
    AVFormatContext* ic = m.ic.get();
    int ret = avformat_find_stream_info(ic, nullptr);
    guard.deadline.store(0.0);
    if (ret < 0) {
        logAvError("cannot read stream info of", path, ret);
        return false;
    }

    m.videoIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.videoIndex >= 0 && (ic->streams[m.videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        m.videoIndex = -1;  // cover art of a sound file: nothing to play
    }
    if (m.videoIndex >= 0) {
        m.videoCodec = openCodec(ic->streams[m.videoIndex], path, decoderThreads);
        if (!m.videoCodec) m.videoIndex = -1;
    }
    if (withSound) openSoundTracks(ic, path, decoderThreads, m);
    if (m.videoIndex < 0 && m.audioIndex < 0) {
        mediaLog(LogLevel::Warn, "video: no stream to play in %s", path);
        return false;
    }
    for (unsigned i = 0; i < ic->nb_streams && m.subtitleIndex < 0; i++) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && isLyricsCodec(par->codec_id)) {
            m.subtitleIndex = static_cast<int>(i);
        }
    }
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        const int index = static_cast<int>(i);
        const bool sound = std::find(m.soundIndexes.begin(), m.soundIndexes.end(), index) != m.soundIndexes.end();
        if (index != m.videoIndex && !sound && index != m.subtitleIndex) ic->streams[i]->discard = AVDISCARD_ALL;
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
    if (m.length100ns <= 0) m.length100ns = lengthFromLastPacket(ic, m, guard);
    return true;
}

// ---- The decode rule -------------------------------------------------------------------

bool decoderSend(StreamDecoder& d, const AVPacket* pkt) {
    const bool drain = pkt == nullptr || pkt->data == nullptr;
    const int ret = avcodec_send_packet(d.codec.get(), drain ? nullptr : pkt);
    if (ret == AVERROR(EAGAIN)) return false;
    // An error here may belong to a picture decoded earlier; the end is taken all the same.
    if (drain) {
        d.draining = true;
        d.drainErrors = 0;
    }
    return true;
}

DecodeResult decoderReceive(StreamDecoder& d, AVFrame* frame) {
    if (d.broken) return DecodeResult::Ended;
    for (;;) {
        const int ret = avcodec_receive_frame(d.codec.get(), frame);
        if (ret >= 0) return DecodeResult::Frame;
        if (ret == AVERROR(ENOMEM) || ret == AVERROR_BUG) {
            d.broken = true;
            return DecodeResult::Ended;
        }
        if (ret != AVERROR_EOF && !d.draining) return DecodeResult::NeedsPacket;
        if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN) && ++d.drainErrors <= kMaxDrainErrors) continue;
        decoderFlush(d);
        return DecodeResult::Ended;
    }
}

void decoderFlush(StreamDecoder& d) {
    avcodec_flush_buffers(d.codec.get());
    d.draining = false;
}

bool decodedFrameUsable(const AVFrame* frame, bool picture) {
    return picture ? frame->width > 0 && frame->height > 0 : frame->nb_samples > 0 && frame->sample_rate > 0;
}

bool soundResamplerFollow(SoundResampler& r, const AVFrame* f, const AVChannelLayout& outLayout,
                          AVSampleFormat outFormat, int outRate) {
    const auto inFormat = static_cast<AVSampleFormat>(f->format);
    if (r.swr && inFormat == r.inFormat && f->sample_rate == r.inRate &&
        av_channel_layout_compare(&f->ch_layout, &r.inLayout) == 0) {
        return true;
    }
    SwrContext* raw = nullptr;
    // FFmpeg 5.1 takes the layouts through non-const pointers; it only reads them.
    const int ret = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                        const_cast<AVChannelLayout*>(&f->ch_layout), inFormat, f->sample_rate, 0,
                                        nullptr);
    r.swr.reset(raw);
    if (ret < 0 || swr_init(r.swr.get()) < 0) {
        r.swr.reset();
        return false;
    }
    r.inFormat = inFormat;
    r.inRate = f->sample_rate;
    av_channel_layout_uninit(&r.inLayout);
    av_channel_layout_copy(&r.inLayout, &f->ch_layout);
    return true;
}

// ---- Demuxer ---------------------------------------------------------------------------

namespace {

// The queue of a sound stream; -1 for a stream that is not a sound track.
int soundQueueOf(const Demuxer& d, int streamIndex) {
    for (size_t i = 0; i < d.soundIndexes.size(); i++) {
        if (d.soundIndexes[i] == streamIndex) return static_cast<int>(i);
    }
    return -1;
}

// The tracks that do not play keep only their last kSoundBacklogSeconds behind the
// playing one, and never fill their ring: they never hold the reader up.
void trimWaitingSound(Demuxer& d, int playing) {
    const double takenAt = d.soundTakenAt.load();
    const double start = d.ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(d.ic->start_time) / AV_TIME_BASE : 0.0;
    for (size_t i = 0; i < d.soundq.size(); i++) {
        if (static_cast<int>(i) == playing) continue;
        int64_t endBefore = INT64_MIN;
        if (!std::isnan(takenAt)) {
            const AVStream* st = d.ic->streams[d.soundIndexes[i]];
            endBefore = static_cast<int64_t>((takenAt - kSoundBacklogSeconds + start) / av_q2d(st->time_base));
        }
        packetQueueDropOlder(*d.soundq[i], endBefore, kWaitingSoundPackets);
    }
}

void readerLoop(Demuxer& d) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return;
    IoGuard& io = *d.io;
    AVFormatContext* ic = d.ic.get();
    const AVStream* videoSt = d.videoIndex >= 0 ? ic->streams[d.videoIndex] : nullptr;
    int readErrors = 0;
    bool eof = false;
    auto enough = [](const AVStream* st, int count, int64_t duration) {
        return !st || (count > kMinPackets && (duration == 0 || av_q2d(st->time_base) * duration > kEnoughSeconds));
    };
    while (!io.abort.load()) {
        bool seek = false;
        int seekMs = 0;
        int seekSerial = 0;
        {
            std::unique_lock<std::mutex> lock(d.mutex);
            if (d.seekRequest) {
                seek = true;
                seekMs = d.seekRequestMs;
                seekSerial = d.seekRequestSerial;
                d.seekRequest = false;
            }
        }
        if (seek) {
            const int64_t target = (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) +
                                   (d.seekFromStart ? 0 : static_cast<int64_t>(seekMs) * (AV_TIME_BASE / 1000));
            int ret = 0;
            {
                BusyMark busy(io);
                ret = av_seek_frame(ic, -1, target, AVSEEK_FLAG_BACKWARD);
                if (ret < 0) ret = avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, 0);
            }
            if (ret < 0) logAvError("cannot seek in", ic->url, ret);
            const double targetSeconds = seekMs / 1000.0;
            packetQueueFlush(d.videoq, targetSeconds, seekSerial);
            for (auto& q : d.soundq) packetQueueFlush(*q, targetSeconds, seekSerial);
            d.soundTakenAt.store(NAN);
            eof = false;
            readErrors = 0;
            d.eof.store(false);
            d.seekPending.store(false);
        }

        // The playing sound track and the picture decide when the reader rests; the
        // waiting tracks only count towards the bytes.
        const int playing = d.soundPlaying.load();
        trimWaitingSound(d, playing);
        int vc = 0, ac = 0;
        int64_t vb = 0, vd = 0, ad = 0;
        packetQueueSizes(d.videoq, &vc, &vb, &vd);
        int64_t soundBytes = 0;
        for (size_t i = 0; i < d.soundq.size(); i++) {
            int c = 0;
            int64_t b = 0, du = 0;
            packetQueueSizes(*d.soundq[i], &c, &b, &du);
            soundBytes += b;
            if (static_cast<int>(i) == playing) ac = c, ad = du;
        }
        const AVStream* audioSt = d.soundq.empty() ? nullptr : ic->streams[d.soundIndexes[static_cast<size_t>(playing)]];
        const bool full = vb + soundBytes > kMaxQueueBytes || vc >= kPacketRing || ac >= kPacketRing ||
                          (enough(videoSt, vc, vd) && enough(audioSt, ac, ad));
        if (full || eof) {
            std::unique_lock<std::mutex> lock(d.mutex);
            d.cond.wait_for(lock, std::chrono::milliseconds(kReaderNapMs),
                            [&] { return io.abort.load() || d.seekRequest; });
            continue;
        }

        int ret = 0;
        {
            BusyMark busy(io);
            ret = av_read_frame(ic, pkt.get());
        }
        if (ret < 0) {
            if (readHasEnded(ic, ret, readErrors)) {
                if (videoSt) packetQueuePutDrain(d.videoq, d.videoIndex);
                for (size_t i = 0; i < d.soundq.size(); i++) packetQueuePutDrain(*d.soundq[i], d.soundIndexes[i]);
                eof = true;
                if (!d.seekPending.load()) d.eof.store(true);
            }
            continue;
        }
        readErrors = 0;
        if (pkt->data == nullptr) {
            // An empty packet in the queue means the end of the stream to the decoder.
            av_packet_unref(pkt.get());
            continue;
        }
        const int sound = soundQueueOf(d, pkt->stream_index);
        if (pkt->stream_index == d.videoIndex) {
            packetQueuePut(d.videoq, pkt.get());
        } else if (sound >= 0) {
            packetQueuePut(*d.soundq[static_cast<size_t>(sound)], pkt.get());
        } else if (pkt->stream_index == d.subtitleIndex && d.subtitleSink) {
            d.subtitleSink(pkt.get());
            av_packet_unref(pkt.get());
        } else {
            av_packet_unref(pkt.get());
        }
    }
}

}  // namespace

bool demuxerInit(Demuxer& d, OpenedMedia& m) {
    d.memory = std::move(m.memory);
    d.ic = std::move(m.ic);
    auto* openedUnder = static_cast<IoGuard*>(d.ic->opaque);
    if (openedUnder && openedUnder != d.io.get()) {
        d.io->ffmpegOpen = openedUnder->ffmpegOpen;
        d.ic->opaque = d.io.get();
        d.ic->interrupt_callback.opaque = d.io.get();
    }
    d.videoIndex = m.videoIndex;
    d.audioIndex = m.audioIndex;
    d.subtitleIndex = m.subtitleIndex;
    d.soundIndexes = m.soundIndexes;
    if (!packetQueueInit(d.videoq, kPacketRing)) return false;
    for (size_t i = 0; i < d.soundIndexes.size(); i++) {
        d.soundq.push_back(std::make_unique<PacketQueue>());
        if (!packetQueueInit(*d.soundq.back(), kPacketRing)) return false;
        if (d.soundIndexes[i] == d.audioIndex) d.soundPlaying.store(static_cast<int>(i));
    }
    return true;
}

void demuxerRun(Demuxer& d) { readerLoop(d); }

void demuxerRequestSeek(Demuxer& d, int ms, int serial) {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.seekRequest = true;
    d.seekRequestMs = ms;
    d.seekRequestSerial = serial;
    d.seekPending.store(true);
    d.eof.store(false);
    d.cond.notify_all();
}

bool demuxerReadAll(const Demuxer& d) { return d.eof.load() && !d.seekPending.load(); }

bool demuxerStalled(const Demuxer& d) { return ioStalled(*d.io); }

void demuxerAbort(Demuxer& d) {
    d.io->abort.store(true);
    packetQueueAbort(d.videoq);
    for (auto& q : d.soundq) packetQueueAbort(*q);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.cond.notify_all();
}

