/*
 * Finds the lyrics file beside a video, reads it whole and turns it into what libass takes, and
 * decodes subtitle packets into timed ASS events. findLyricsSideCar gives a path and a kind;
 * readLyricsSideCar turns the bytes into UTF-8 and branches on the kind: ASS and SSA stay as text,
 * LRC goes through lrcToAss, and SRT is demuxed from memory. Packets need subtitleEventsOpen
 * first, since the header and each decoded event come from the SubtitleEvents it fills, whose time
 * base and start time place them on the player's clock.
 */
#include "media/lyrics_source.h"

#include "media/lyrics_text.h"
#include "media/media_log.h"
#include "media/media_path.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The extension is a dot and three lower-case letters: findLyricsSideCar changes the case of
// exactly the last three characters.
struct SideCarExtension {
    const char* lower;
    LyricsFileKind kind;
};
// In the order they are taken when a video has more than one.
constexpr SideCarExtension kSideCarExtensions[] = {{".ass", LyricsFileKind::Ass},
                                                   {".ssa", LyricsFileKind::Ssa},
                                                   {".srt", LyricsFileKind::Srt},
                                                   {".lrc", LyricsFileKind::Lrc}};

// An event without an end time shows this long.
constexpr int64_t kUntimedEventMs = 5000;

// The order the letter cases of a three-letter extension are tried in: lower, upper,
// then the mixed ones (bit i set: letter i upper).
constexpr int kCaseOrder[] = {0, 7, 1, 2, 3, 4, 5, 6};

}  // namespace

bool findLyricsSideCar(const std::string& videoPath, LyricsSideCar& found) {
    // Each name is looked up by itself rather than by listing the folder: a venue's
    // folder may hold thousands of songs, and the checker looks for every one.
    const fs::path video(videoPath);
    // Only the last extension goes: "song.v2.mp4" looks for "song.v2.ass", not "song.ass".
    const std::string stem = (video.parent_path() / video.stem()).string();
    for (const SideCarExtension& e : kSideCarExtensions) {
        // All eight spellings of one extension are tried before the next extension, so "x.ASS"
        // wins over "x.srt". Mask 5 has bits 0 and 2 set and gives ".AsS".
        for (int mask : kCaseOrder) {
            std::string name = stem + e.lower;
            for (int i = 0; i < 3; i++) {
                char& c = name[name.size() - 3 + static_cast<size_t>(i)];
                if (mask & (1 << i)) c = static_cast<char>(c - 'a' + 'A');
            }
            // A path that itself ends in a lyrics extension must not be taken as its own side-car.
            if (name == videoPath) continue;
            const MediaPathKind kind = classifyMediaPath(name.c_str());
            if (kind == MediaPathKind::Missing) continue;
            if (kind != MediaPathKind::RegularFile) {
                mediaLog(LogLevel::Warn, "lyrics: not read, %s: %s", mediaPathRefusal(kind), name.c_str());
                continue;
            }
            found.path = name;
            found.kind = e.kind;
            return true;
        }
    }
    return false;
}

// The bitmap subtitle codecs fall to the default: they carry no text to draw.
bool isLyricsCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_ASS:
        case AV_CODEC_ID_SSA:
        case AV_CODEC_ID_SUBRIP:
        case AV_CODEC_ID_SRT:
        case AV_CODEC_ID_MOV_TEXT:
        case AV_CODEC_ID_WEBVTT:
            return true;
        default:
            return false;
    }
}

bool subtitleEventsOpen(SubtitleEvents& s, const AVCodecParameters* par, AVRational timeBase,
                        double startTime) {
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        mediaLog(LogLevel::Warn, "lyrics: no decoder for the subtitle codec %s",
                 avcodec_get_name(par->codec_id));
        return false;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return false;
    // The codec parameters do not carry the packets' time base, and FFmpeg needs it to turn a
    // packet's duration into a display time.
    ctx->pkt_timebase = timeBase;
    const int ret = avcodec_open2(ctx.get(), codec, nullptr);
    if (ret < 0) {
        char text[128];
        av_strerror(ret, text, sizeof text);
        mediaLog(LogLevel::Warn, "lyrics: cannot open the %s decoder: %s", codec->name, text);
        return false;
    }
    // s changes only here, after every step has succeeded, so a failed open leaves it as it was.
    s.codec = std::move(ctx);
    s.timeBase = timeBase;
    s.startTime = startTime;
    return true;
}

// The decoder fills the header when it opens, so before subtitleEventsOpen the result is empty.
// The copy goes by the stored size, not by a terminating NUL.
std::string subtitleEventsHeader(const SubtitleEvents& s) {
    const AVCodecContext* c = s.codec.get();
    if (!c || !c->subtitle_header || c->subtitle_header_size <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(c->subtitle_header),
                       static_cast<size_t>(c->subtitle_header_size));
}

void subtitleEventsDecode(SubtitleEvents& s, const AVPacket* pkt, std::vector<LyricsChunk>& out) {
    if (!s.codec || !pkt || !pkt->data || pkt->pts == AV_NOPTS_VALUE) return;
    AVSubtitle sub{};
    int got = 0;
    // FFmpeg 5.1 takes the packet through a non-const pointer; it only reads it.
    const int ret = avcodec_decode_subtitle2(s.codec.get(), &sub, &got, const_cast<AVPacket*>(pkt));
    if (ret < 0 || !got) return;
    // With a time base of 1/90000, a pts of 900000 and a start time of 1.5 s, this is (10 - 1.5) *
    // 1000 = 8500 ms.
    const double packetMs = (pkt->pts * av_q2d(s.timeBase) - s.startTime) * 1000.0;
    const int64_t startMs = static_cast<int64_t>(packetMs) + sub.start_display_time;
    // An end of UINT32_MAX means the decoder does not know it. The duration then comes from the
    // packet, and failing that from kUntimedEventMs, so an event pushed below has a length above
    // zero.
    int64_t durationMs = sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX
                             ? int64_t(sub.end_display_time) - sub.start_display_time
                             : 0;
    if (durationMs <= 0 && pkt->duration > 0)
        durationMs = static_cast<int64_t>(pkt->duration * av_q2d(s.timeBase) * 1000.0);
    if (durationMs <= 0) durationMs = kUntimedEventMs;
    for (unsigned i = 0; i < sub.num_rects; i++) {
        const AVSubtitleRect* r = sub.rects[i];
        // The rectangles of one packet share its times. The text is copied into the chunk, which
        // must happen before avsubtitle_free releases it.
        if (r->type == SUBTITLE_ASS && r->ass && *r->ass) out.push_back({r->ass, startMs, durationMs});
    }
    avsubtitle_free(&sub);
}

namespace {

// Bytes in memory read by an FFmpeg demuxer.
struct MemoryReader {
    const std::string* bytes;
    size_t at = 0;
};

// FFmpeg's read callback: it gives at most size bytes and moves on by what it gave. at never
// passes the end, so the subtraction cannot wrap, and the end must be told as AVERROR_EOF rather
// than as 0 bytes.
int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const size_t left = r->bytes->size() - r->at;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// SubRip text (UTF-8) through FFmpeg's srt demuxer and subrip decoder.
bool srtToChunks(const std::string& utf8, LyricsScript& out, std::string& why) {
    constexpr int kIoBuffer = 4096;
    // Holds a pointer to utf8 and is itself pointed to by the I/O context, so both must outlive
    // the demuxer.
    MemoryReader reader{&utf8};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer) return why = "out of memory", false;
    // Declared before ic, so it is destroyed after it: the demuxer closes while its I/O context
    // still exists.
    AvioPtr pb(avio_alloc_context(buffer, kIoBuffer, 0, &reader, &readMemory, nullptr, nullptr));
    if (!pb) {
        // The context takes over the buffer only when it is made, so here it is still ours to
        // free.
        av_free(buffer);
        return why = "out of memory", false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return why = "out of memory", false;
    raw->pb = pb.get();
    // Tells FFmpeg that pb belongs to the caller; closing the input then leaves it to AvioPtr.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, av_find_input_format("srt"), nullptr) < 0) {
        return why = "not readable as SubRip", false;  // a failed open frees raw
    }
    FormatPtr ic(raw);
    if (ic->nb_streams < 1) return why = "no subtitle stream in it", false;
    const AVStream* st = ic->streams[0];
    SubtitleEvents events;
    // The start time is 0 because the times in an SRT already count from the start of the song.
    if (!subtitleEventsOpen(events, st->codecpar, st->time_base, 0.0))
        return why = "no SubRip decoder", false;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return why = "out of memory", false;
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        // The limit is checked before decoding, and reading goes on past it so that dropped counts
        // every packet left out.
        if (static_cast<int>(out.chunks.size()) < kMaxLyricsEvents) {
            subtitleEventsDecode(events, pkt.get(), out.chunks);
        } else {
            out.dropped++;
        }
        av_packet_unref(pkt.get());
    }
    out.script = subtitleEventsHeader(events);
    out.fromChunks = true;
    if (out.chunks.empty()) return why = "no subtitle line in it", false;
    return true;
}

}  // namespace

bool readLyricsSideCar(const LyricsSideCar& file, LyricsScript& out, std::string& why) {
    std::error_code ec;
    const auto size = fs::file_size(file.path, ec);
    if (ec) return why = "cannot be read: " + ec.message(), false;
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (size > kLyricsFileLimit) {
        why = "it is " + std::to_string(size / (1024 * 1024)) + " MB, over the " +
              std::to_string(kLyricsFileLimit / (1024 * 1024)) + " MB a lyrics file may have";
        return false;
    }
    std::ifstream in(file.path, std::ios::binary);
    if (!in) return why = "cannot be opened", false;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // Catches a file that became shorter after its size was taken.
    if (in.gcount() != static_cast<std::streamsize>(size)) return why = "cannot be read whole", false;
    const std::string utf8 = lyricsTextToUtf8(bytes);
    // Clears what an earlier song left in out. The failures above return before this and leave out
    // untouched.
    out = LyricsScript{};
    switch (file.kind) {
        case LyricsFileKind::Ass:
        case LyricsFileKind::Ssa:
            out.script = utf8;
            // Only these two spellings of the section name are accepted.
            if (out.script.find("[Events]") == std::string::npos &&
                out.script.find("[events]") == std::string::npos) {
                return why = "no [Events] section in it", false;
            }
            return true;
        case LyricsFileKind::Srt:
            return srtToChunks(utf8, out, why);
        case LyricsFileKind::Lrc: {
            LrcConversion lrc = lrcToAss(utf8);
            // Counts the lines written, not the time tags found: a file whose timed lines are all
            // blank fails here too.
            if (lrc.lines == 0) return why = "no timed line in it", false;
            out.script = std::move(lrc.ass);
            out.dropped = lrc.dropped;
            // A refused offset does not fail the file: its lines keep their own times and the
            // offset line is passed on to be reported.
            out.refusedOffset = std::move(lrc.refusedOffset);
            return true;
        }
    }
    // Reached only by a kind outside the four values of the enum, as each case returns.
    return why = "unknown kind", false;
}
