#include "media/lyrics_player.h"

#include "media/av_ptrs.h"
#include "media/lyrics_text.h"
#include "media/media_log.h"
#include "media/media_path.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The lyrics' thread may be looking up a side-car on a stalled share, or in a long
// libass render, when the song ends: it is let go after this long.
constexpr int kLyricsEndWaitMs = 500;
// Track packets waiting for the thread; a reader far ahead of it drops the rest.
constexpr size_t kMaxPendingPackets = 1024;
// Fonts attached to a file, all together: more is not a font collection.
constexpr size_t kMaxAttachedFontBytes = 64 * 1024 * 1024;
// The family libass falls back to when a script names a font the machine lacks;
// fontconfig then finds glyphs (Japanese too) by coverage.
constexpr const char* kLyricsDefaultFamily = "sans-serif";
// libass's bitmap cache per song: plenty for a karaoke screen, bounded song by song.
constexpr int kBitmapCacheMb = 32;
// Renders slower than this, this many in a row, and the song plays on without lyrics:
// they could no longer follow the song.
constexpr int kSlowRenderMs = 250;
constexpr int kSlowRendersToGiveUp = 8;
// One render past either of these and the lyrics are given up at once: the lines
// within the drawing budget take a few milliseconds and megabytes at full HD, a few
// hundred at the very most; past these the next render may take the machine.
constexpr int kGiveUpRenderMs = 1000;
constexpr long kGiveUpRenderMb = 1024;
// Lines left out for their size named one by one in the log, at most.
constexpr size_t kLargeLinesLogged = 5;

// A font attached to the file; its bytes are taken over from the stream, not copied.
struct AttachedFont {
    std::string name;
    AvBytesPtr data;
    int size = 0;
};

}  // namespace

struct LyricsShared {
    std::mutex mutex;
    std::condition_variable cond;
    bool cancelled = false;

    // What the open found (mediaOpened / mediaFailed).
    bool opened = false;
    bool openFailed = false;
    CodecParametersPtr trackPar;
    AVRational trackTimeBase{1, 1000};
    double startTime = 0.0;
    int videoWidth = 0;
    int videoHeight = 0;
    std::vector<AttachedFont> fonts;

    // The track's packets, taken until the thread knows it uses a side-car instead.
    bool acceptPackets = true;
    std::deque<PacketPtr> packets;
    bool packetsDropped = false;

    // The frame's latest request.
    int wantWidth = 0;
    int wantHeight = 0;
    int wantMs = 0;
    uint64_t wantSerial = 0;

    // The thread's latest picture, taken by the frame when fresh.
    LyricsImage ready;
    bool readyFresh = false;
    uint64_t latestNumber = 0;  // the picture valid at latestMs
    int latestMs = 0;
    bool rendered = false;  // something has been rendered at all
    bool ended = false;     // the thread has ended: the song has no lyrics (or gave them up)
};

namespace {

bool waitForOpen(LyricsShared& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.cond.wait(lock, [&] { return s.cancelled || s.opened; });
    return !s.cancelled && !s.openFailed;
}

void stopTakingPackets(LyricsShared& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.acceptPackets = false;
    s.packets.clear();
}

// A track's events come again after a seek, with new read orders: the same line is
// known by what follows its read order and by its times.
std::string chunkKey(const LyricsChunk& c) {
    const size_t comma = c.text.find(',');
    return std::to_string(c.startMs) + "/" + std::to_string(c.durationMs) + "/" +
           (comma == std::string::npos ? c.text : c.text.substr(comma + 1));
}

struct TrackFeed {
    SubtitleEvents events;
    std::set<std::string> seen;
    std::vector<LyricsChunk> chunks;
    ShownLines shown;
    std::vector<LargeLyricsLine> tooLarge;
    size_t largeLogged = 0;
    bool limitLogged = false;
    bool crowdLogged = false;
};

void logLargeLines(const std::string& where, const std::vector<LargeLyricsLine>& lines, size_t& logged) {
    for (; logged < lines.size() && logged < kLargeLinesLogged; logged++) {
        mediaLog(LogLevel::Warn, "lyrics: %s: %s; it is left out", where.c_str(),
                 describeLargeLine(lines[logged]).c_str());
    }
    if (logged == kLargeLinesLogged && lines.size() > logged) {
        mediaLog(LogLevel::Warn, "lyrics: %s: more lines draw too large; they are left out too",
                 where.c_str());
        logged++;
    }
}

// The process's resident and peak resident memory in kB (Linux), 0 when unknown.
struct ResidentKb {
    long now = 0, peak = 0;
};
ResidentKb residentKb() {
    ResidentKb r;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return r;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) r.peak = std::atol(line + 6);
        if (std::strncmp(line, "VmRSS:", 6) == 0) r.now = std::atol(line + 6);
    }
    std::fclose(f);
    return r;
}

void feedTrack(TrackFeed& feed, ASS_Track* track, std::deque<PacketPtr>& packets, const std::string& path) {
    for (auto& pkt : packets) {
        feed.chunks.clear();
        subtitleEventsDecode(feed.events, pkt.get(), feed.chunks);
        for (LyricsChunk& c : feed.chunks) {
            if (track->n_events >= kMaxLyricsEvents) {
                if (!feed.limitLogged) {
                    mediaLog(LogLevel::Warn,
                             "lyrics: the track has more than %d lines; the rest are left out",
                             kMaxLyricsEvents);
                }
                feed.limitLogged = true;
                break;
            }
            if (!feed.seen.insert(chunkKey(c)).second) continue;
            if (!lyricsLineFits(track, c.startMs)) {
                if (!feed.crowdLogged) {
                    mediaLog(LogLevel::Warn,
                             "lyrics: the track shows more than %d lines at once; the rest are left out",
                             kMaxSimultaneousLines);
                }
                feed.crowdLogged = true;
                continue;
            }
            const int before = track->n_events;
            ass_process_chunk(track, c.text.data(), static_cast<int>(c.text.size()), c.startMs, c.durationMs);
            if (track->n_events > before) admitLastLyricsLine(track, feed.shown, feed.tooLarge);
        }
    }
    packets.clear();
    logLargeLines("the track of " + path, feed.tooLarge, feed.largeLogged);
}

void lyricsWork(const std::shared_ptr<LyricsShared>& shared, const std::string& cataloguePath) {
    LyricsShared& s = *shared;
    const std::string path = mediaPathToOpen(cataloguePath.c_str());

    AssLibraryPtr library = newLyricsLibrary();
    if (!library) {
        mediaLog(LogLevel::Warn, "lyrics: libass cannot start; %s plays without lyrics", path.c_str());
        stopTakingPackets(s);
        return;
    }
    // A side-car that cannot be read or holds no line gives way to the file's own track.
    AssTrackPtr track;
    LyricsSideCar car;
    if (findLyricsSideCar(path, car)) {
        LyricsScript script;
        std::string why;
        if (readLyricsSideCar(car, script, why)) track = loadLyricsTrack(library.get(), script, why);
        if (!script.refusedOffset.empty()) {
            mediaLog(LogLevel::Warn, "lyrics: %s, %s: an offset past %lld hours is not obeyed",
                     car.path.c_str(), script.refusedOffset.c_str(), kMaxLrcOffsetMs / 3600000);
        }
        if (track) {
            stopTakingPackets(s);
            mediaLog(LogLevel::Info, "lyrics: %s, %d lines", car.path.c_str(), track->n_events);
            if (script.dropped > 0) {
                mediaLog(LogLevel::Warn,
                         "lyrics: %s has %d lines past %d in all or %d at once; they are left out",
                         car.path.c_str(), script.dropped, kMaxLyricsEvents, kMaxSimultaneousLines);
            }
            size_t logged = 0;
            logLargeLines(car.path, script.tooLarge, logged);
        } else {
            size_t logged = 0;
            logLargeLines(car.path, script.tooLarge, logged);
            mediaLog(LogLevel::Warn, "lyrics: %s not used, %s", car.path.c_str(), why.c_str());
        }
    }
    if (!waitForOpen(s)) return;
    {
        // Fonts go into the library before the renderer is made: it takes them up then.
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const AttachedFont& f : s.fonts) {
            ass_add_font(library.get(), f.name.c_str(), reinterpret_cast<const char*>(f.data.get()), f.size);
        }
    }

    TrackFeed feed;
    if (!track) {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (!s.trackPar) {
            s.acceptPackets = false;
            s.packets.clear();
            return;  // a video without lyrics
        }
        const bool opened = subtitleEventsOpen(feed.events, s.trackPar.get(), s.trackTimeBase, s.startTime);
        const AVCodecID codec = s.trackPar->codec_id;
        lock.unlock();
        if (opened) track.reset(ass_new_track(library.get()));
        if (!track) {
            stopTakingPackets(s);
            return;
        }
        std::string header = subtitleEventsHeader(feed.events);
        if (!header.empty()) {
            ass_process_codec_private(track.get(), header.data(), static_cast<int>(header.size()));
            limitLyricsEvents(track.get(), &feed.tooLarge);  // a header may carry lines of its own
        }
        ass_set_check_readorder(track.get(), 0);  // duplicates are told apart by chunkKey
        mediaLog(LogLevel::Info, "lyrics: the %s track of %s", avcodec_get_name(codec), path.c_str());
    }

    AssRendererPtr renderer(ass_renderer_init(library.get()));
    if (!renderer) {
        mediaLog(LogLevel::Warn, "lyrics: libass cannot make a renderer; %s plays without lyrics",
                 path.c_str());
        stopTakingPackets(s);
        return;
    }
    // fontconfig's fonts, with its cache as it stands; a script's missing font falls
    // back to the default family.
    ass_set_fonts(renderer.get(), nullptr, kLyricsDefaultFamily, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    ass_set_cache_limits(renderer.get(), 0, kBitmapCacheMb);

    LyricsImage back;
    uint64_t numbers = 0;
    int frameWidth = 0, frameHeight = 0;
    uint64_t doneSerial = 0;
    int slowRenders = 0;
    std::deque<PacketPtr> packets;
    for (;;) {
        int width = 0, height = 0, ms = 0;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.cond.wait(lock,
                        [&] { return s.cancelled || !s.packets.empty() || s.wantSerial != doneSerial; });
            if (s.cancelled) return;
            packets.swap(s.packets);
            width = s.wantWidth;
            height = s.wantHeight;
            ms = s.wantMs;
            doneSerial = s.wantSerial;
        }
        if (!packets.empty()) feedTrack(feed, track.get(), packets, path);
        if (width <= 0 || height <= 0) continue;

        const bool resized = width != frameWidth || height != frameHeight;
        if (resized) {
            frameWidth = width;
            frameHeight = height;
            ass_set_frame_size(renderer.get(), width, height);
            ass_set_storage_size(renderer.get(), s.videoWidth > 0 ? s.videoWidth : width,
                                 s.videoHeight > 0 ? s.videoHeight : height);
        }
        const ResidentKb before = residentKb();
        const auto began = std::chrono::steady_clock::now();
        int change = 0;
        const ASS_Image* images = ass_render_frame(renderer.get(), track.get(), ms, &change);
        const bool compose = change != 0 || resized || numbers == 0;
        if (compose) {
            composeLyricsImage(images, width, height, back);
            back.number = ++numbers;
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (compose) {
                std::swap(back, s.ready);
                s.readyFresh = true;
                s.latestNumber = s.ready.number;
            }
            s.latestMs = ms;
            s.rendered = true;
        }
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                .count();
        // What the render took beyond what the process held before it: seen only when
        // it set a new peak, which one that large does.
        const ResidentKb after = residentKb();
        const long grewMb = after.peak > before.peak ? (after.peak - before.now) / 1024 : 0;
        slowRenders = tookMs > kSlowRenderMs ? slowRenders + 1 : 0;
        const char* why = nullptr;
        char text[160];
        if (tookMs > kGiveUpRenderMs) {
            std::snprintf(text, sizeof text, "a picture took libass %lld ms to render, over %d",
                          static_cast<long long>(tookMs), kGiveUpRenderMs);
            why = text;
        } else if (grewMb > kGiveUpRenderMb) {
            std::snprintf(text, sizeof text, "a picture took libass %ld MB to render, over %ld", grewMb,
                          kGiveUpRenderMb);
            why = text;
        } else if (slowRenders >= kSlowRendersToGiveUp) {
            std::snprintf(text, sizeof text, "a picture takes libass %lld ms to render",
                          static_cast<long long>(tookMs));
            why = text;
        }
        if (why) {
            mediaLog(LogLevel::Warn, "lyrics: %s; %s plays on without lyrics", why, path.c_str());
            std::lock_guard<std::mutex> lock(s.mutex);
            s.rendered = false;
            s.acceptPackets = false;
            s.packets.clear();
            return;
        }
    }
}

bool isFontAttachment(const AVStream* st) {
    if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !st->codecpar->extradata ||
        st->codecpar->extradata_size <= 0) {
        return false;
    }
    if (st->codecpar->codec_id == AV_CODEC_ID_TTF || st->codecpar->codec_id == AV_CODEC_ID_OTF) return true;
    const AVDictionaryEntry* mime = av_dict_get(st->metadata, "mimetype", nullptr, 0);
    return mime && mime->value && std::strstr(mime->value, "font");
}

}  // namespace

SongLyrics::SongLyrics(const char* cataloguePath, SongThreads& threads)
    : s_(std::make_shared<LyricsShared>()) {
    // The thread holds its own share: let go while stuck, it frees what it made itself.
    threads.start(
        thread_roles::kLyrics, "lyrics", kLyricsEndWaitMs,
        [s = s_, path = std::string(cataloguePath ? cataloguePath : "")] {
            lyricsWork(s, path);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->ended = true;  // every way out of the work leaves the song without lyrics
        },
        [s = s_] {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->cancelled = true;
            s->cond.notify_all();
        });
}

SongLyrics::~SongLyrics() {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->cancelled = true;
    s_->cond.notify_all();
}

void SongLyrics::mediaOpened(AVFormatContext* ic, int subtitleIndex, double startTime, int videoWidth,
                             int videoHeight) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->opened = true;
    s_->startTime = startTime;
    s_->videoWidth = videoWidth;
    s_->videoHeight = videoHeight;
    if (ic && subtitleIndex >= 0 && subtitleIndex < static_cast<int>(ic->nb_streams)) {
        const AVStream* st = ic->streams[subtitleIndex];
        CodecParametersPtr par(avcodec_parameters_alloc());
        if (par && avcodec_parameters_copy(par.get(), st->codecpar) >= 0) {
            s_->trackPar = std::move(par);
            s_->trackTimeBase = st->time_base;
        }
    }
    // The attachments' bytes move to the lyrics (the streams themselves are never read
    // again), so a file with megabytes of fonts costs the frame that opens it nothing.
    size_t fontBytes = 0;
    for (unsigned i = 0; ic && i < ic->nb_streams; i++) {
        AVStream* st = ic->streams[i];
        if (!isFontAttachment(st)) continue;
        const int size = st->codecpar->extradata_size;
        if (fontBytes + static_cast<size_t>(size) > kMaxAttachedFontBytes) break;
        fontBytes += static_cast<size_t>(size);
        const AVDictionaryEntry* name = av_dict_get(st->metadata, "filename", nullptr, 0);
        AttachedFont font{name && name->value ? name->value : "attached font",
                          AvBytesPtr(st->codecpar->extradata), size};
        st->codecpar->extradata = nullptr;
        st->codecpar->extradata_size = 0;
        s_->fonts.push_back(std::move(font));
    }
    s_->cond.notify_all();
}

void SongLyrics::mediaFailed() {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->opened = true;
    s_->openFailed = true;
    s_->cond.notify_all();
}

std::function<void(const AVPacket*)> SongLyrics::packetSink() const {
    return [s = s_](const AVPacket* pkt) {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->acceptPackets) return;
        if (s->packets.size() >= kMaxPendingPackets) {
            if (!s->packetsDropped)
                mediaLog(LogLevel::Warn, "lyrics: the subtitle track runs ahead; lines are lost");
            s->packetsDropped = true;
            return;
        }
        PacketPtr copy(av_packet_clone(pkt));
        if (!copy) return;
        s->packets.push_back(std::move(copy));
        s->cond.notify_all();
    };
}

bool SongLyrics::mayHaveLyrics() const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return !s_->ended;
}

const LyricsImage* SongLyrics::image(int width, int height, int clockMs, bool playing) {
    const int wantMs = clockMs + (playing ? kLyricsLeadMs : 0);
    LyricsShared& s = *s_;
    bool valid = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.wantWidth != width || s.wantHeight != height || s.wantMs != wantMs) {
            s.wantWidth = width;
            s.wantHeight = height;
            s.wantMs = wantMs;
            s.wantSerial++;
            s.cond.notify_all();
        }
        if (s.readyFresh) {
            std::swap(front_, s.ready);
            s.readyFresh = false;
        }
        valid =
            s.rendered && front_.number == s.latestNumber && std::abs(s.latestMs - wantMs) <= kLyricsStaleMs;
    }
    if (!valid || front_.width <= 0 || front_.frameWidth != width || front_.frameHeight != height)
        return nullptr;
    return &front_;
}
