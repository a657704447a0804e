#include "media/lyrics_track.h"

#include "media/lyrics_text.h"
#include "media/media_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// libass's own levels: 0 fatal .. 7 debug; errors and worse go to the log.
constexpr int kAssLogLevel = 1;

void assMessage(int level, const char* fmt, va_list args, void*) {
    if (level > kAssLogLevel) return;
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    mediaLog(LogLevel::Warn, "lyrics: libass: %s", line);
}

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

}  // namespace

AssLibraryPtr newLyricsLibrary() {
    AssLibraryPtr lib(ass_library_init());
    if (lib) ass_set_message_cb(lib.get(), &assMessage, nullptr);
    return lib;
}

int limitLyricsEvents(ASS_Track* track) {
    if (!track || track->n_events <= kMaxLyricsEvents) return 0;
    const int dropped = track->n_events - kMaxLyricsEvents;
    for (int i = track->n_events - 1; i >= kMaxLyricsEvents; i--) ass_free_event(track, i);
    track->n_events = kMaxLyricsEvents;
    return dropped;
}

AssTrackPtr loadLyricsTrack(ASS_Library* library, LyricsScript& script, std::string& why) {
    AssTrackPtr track;
    if (!script.fromChunks) {
        // libass reads the whole script; it keeps no pointer into the buffer.
        track.reset(ass_read_memory(library, script.script.data(), script.script.size(), nullptr));
        if (!track) return why = "libass cannot read it as a subtitle script", nullptr;
        script.dropped += limitLyricsEvents(track.get());
    } else {
        track.reset(ass_new_track(library));
        if (!track) return why = "out of memory", nullptr;
        if (!script.script.empty()) {
            ass_process_codec_private(track.get(), script.script.data(), static_cast<int>(script.script.size()));
        }
        for (LyricsChunk& c : script.chunks) {
            ass_process_chunk(track.get(), c.text.data(), static_cast<int>(c.text.size()), c.startMs, c.durationMs);
        }
    }
    if (track->n_events == 0) return why = "no lyrics line in it", nullptr;
    return track;
}

int64_t lyricsEndMs(const ASS_Track* track) {
    int64_t end = 0;
    for (int i = 0; track && i < track->n_events; i++) {
        end = std::max<int64_t>(end, track->events[i].Start + track->events[i].Duration);
    }
    return end;
}

void composeLyricsImage(const ASS_Image* images, int frameWidth, int frameHeight, LyricsImage& image) {
    image.frameWidth = frameWidth;
    image.frameHeight = frameHeight;
    int x0 = frameWidth, y0 = frameHeight, x1 = 0, y1 = 0;
    for (const ASS_Image* i = images; i; i = i->next) {
        if (i->w <= 0 || i->h <= 0) continue;
        x0 = std::min(x0, i->dst_x);
        y0 = std::min(y0, i->dst_y);
        x1 = std::max(x1, i->dst_x + i->w);
        y1 = std::max(y1, i->dst_y + i->h);
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, frameWidth);
    y1 = std::min(y1, frameHeight);
    if (x1 <= x0 || y1 <= y0) {
        image.x = image.y = image.width = image.height = 0;
        return;
    }
    image.x = x0;
    image.y = y0;
    image.width = x1 - x0;
    image.height = y1 - y0;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    image.pixels.assign(count, 0);

    // Blended premultiplied ("over", in libass's order), then turned into straight alpha.
    for (const ASS_Image* i = images; i; i = i->next) {
        const uint32_t opacity = 255 - (i->color & 0xFF);
        if (opacity == 0) continue;
        const uint32_t r = i->color >> 24, g = i->color >> 16 & 0xFF, b = i->color >> 8 & 0xFF;
        const int fromX = std::max(i->dst_x, x0), toX = std::min(i->dst_x + i->w, x1);
        const int fromY = std::max(i->dst_y, y0), toY = std::min(i->dst_y + i->h, y1);
        for (int y = fromY; y < toY; y++) {
            const unsigned char* src = i->bitmap + static_cast<size_t>(y - i->dst_y) * i->stride;
            uint32_t* row = image.pixels.data() + static_cast<size_t>(y - y0) * image.width;
            for (int x = fromX; x < toX; x++) {
                const uint32_t v = src[x - i->dst_x];
                if (v == 0) continue;
                const uint32_t a = div255(v * opacity);
                uint32_t& out = row[x - x0];
                const uint32_t d = out;
                const uint32_t keep = 255 - a;
                const uint32_t da = a + div255((d >> 24) * keep);
                const uint32_t dr = div255(r * a) + div255((d >> 16 & 0xFF) * keep);
                const uint32_t dg = div255(g * a) + div255((d >> 8 & 0xFF) * keep);
                const uint32_t db = div255(b * a) + div255((d & 0xFF) * keep);
                out = std::min(da, 255u) << 24 | std::min(dr, 255u) << 16 | std::min(dg, 255u) << 8 |
                         std::min(db, 255u);
            }
        }
    }
    for (uint32_t& p : image.pixels) {
        const uint32_t a = p >> 24;
        if (a == 0 || a == 255) continue;
        const uint32_t r = std::min((p >> 16 & 0xFF) * 255 / a, 255u);
        const uint32_t g = std::min((p >> 8 & 0xFF) * 255 / a, 255u);
        const uint32_t b = std::min((p & 0xFF) * 255 / a, 255u);
        p = a << 24 | r << 16 | g << 8 | b;
    }
}
