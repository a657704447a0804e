#include "media/media_open.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "media/lyrics_source.h"
#include "media/media_log.h"
#include "media/media_path.h"
#include "media/video_queues.h"

namespace {

// Formats that open the files they name through contexts or calls of their own, which
// never reach the song's io_open (in FFmpeg 5.1 concat opens its entries in a new
// context, dash its segments with avio_open2, imf its assets in new contexts): the
// local-file rule cannot see their entries, so a song in one of them is refused.
constexpr const char* kSelfOpeningFormats[] = {"concat", "dash", "imf"};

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
        if (start < 0 && (st->disposition & AV_DISPOSITION_DEFAULT))
            start = static_cast<int>(m.soundIndexes.size());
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
            const int64_t e =
                av_rescale_q(ts + std::max<int64_t>(pkt->duration, 0), st->time_base, AV_TIME_BASE_Q);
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

// The format FFmpeg finds in the file's first bytes, found before the song's own open
// so that one which opens the files it names past io_open is refused before it opens
// any. Negative (an AVERROR) when none is found.
int findFormat(const std::string& url, IoGuard& guard, const AVInputFormat*& format) {
    AVFormatContext* ic = guardedSongContext(guard);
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

bool openMediaFile(const char* path, const char* formatName, bool withSound, int decoderThreads,
                   IoGuard& guard, OpenedMedia& m) {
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
            mediaLog(LogLevel::Warn,
                     "video: not opened, it is a %s list, whose entries FFmpeg opens unchecked: %s", name,
                     path);
            guard.deadline.store(0.0);
            return false;
        }
    }
    AVFormatContext* raw = ret >= 0 ? guardedSongContext(guard) : nullptr;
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
    for (const char* const* f = formatNames; format && *f; f++)
        allowed = allowed || std::strcmp(format->name, *f) == 0;
    if (!allowed) {
        guard.deadline.store(0.0);
        mediaLog(LogLevel::Warn, "video: not opened, %s is not a file of its kind (%s)", name,
                 format ? format->name : "no known format");
        return false;
    }
    AVFormatContext* raw = guardedSongContext(guard);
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
        const bool sound =
            std::find(m.soundIndexes.begin(), m.soundIndexes.end(), index) != m.soundIndexes.end();
        if (index != m.videoIndex && !sound && index != m.subtitleIndex)
            ic->streams[i]->discard = AVDISCARD_ALL;
    }

    m.startTime = ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(ic->start_time) / AV_TIME_BASE : 0.0;
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        m.length100ns = ic->duration * 10;
    } else {
        int64_t longest = -1;
        for (int index : {m.videoIndex, m.audioIndex}) {
            const AVStream* st = index >= 0 ? ic->streams[index] : nullptr;
            if (st && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
                longest =
                    std::max(longest, av_rescale_q(st->duration, st->time_base, AVRational{1, 10000000}));
            }
        }
        m.length100ns = longest;
    }
    if (m.length100ns <= 0) m.length100ns = lengthFromLastPacket(ic, m, guard);
    return true;
}
