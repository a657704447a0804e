/*
 * Turns a LyricsScript into a libass track held within the drawing limits, and blends the images
 * libass renders into one straight-alpha picture. loadLyricsTrack has two paths: a whole script is
 * parsed and then cut by limitLyricsEvents, while chunks are added one at a time, with
 * lyricsLineFits asked before each and admitLastLyricsLine after it. Lines left out for their
 * number are counted in dropped, those left out for their drawing are listed in tooLarge.
 * composeLyricsImage needs no track: it works on the image list alone.
 */
#include "media/lyrics_track.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <numeric>
#include <queue>

#include "media/lyrics_text.h"
#include "media/media_log.h"

namespace {

// libass's own levels: 0 fatal .. 7 debug; errors and worse go to the log.
constexpr int kAssLogLevel = 1;

// libass numbers its levels from the worst up, so larger values are dropped. A message longer than
// the buffer is cut at 511 characters.
void assMessage(int level, const char* fmt, va_list args, void*) {
    if (level > kAssLogLevel) return;
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    mediaLog(LogLevel::Warn, "lyrics: libass: %s", line);
}

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) {
    // Gives the rounded quotient without a division: 20000 becomes 20128, 20128 >> 8 is 78, and
    // (20128 + 78) >> 8 is 78, as 20000 / 255 = 78.43.
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

// Each 8-bit channel of p times k / 255, rounded down (so a blend never passes 255),
// two channels to a multiplication.
inline uint32_t scalePixel(uint32_t p, uint32_t k) {
    // Red and blue sit 16 bits apart, so each product, at most 255 * 255, stays in its own half.
    // For a channel of 200 and k = 100: 20000 + 78 + 1 = 20079, and 20079 >> 8 = 78.
    uint32_t rb = (p & 0x00FF00FFu) * k;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00010001u) >> 8) & 0x00FF00FFu;
    uint32_t ag = (p >> 8 & 0x00FF00FFu) * k;
    // Alpha and green were shifted down for the multiplication; their results already lie in the
    // upper byte of each half, where the pixel wants them, so there is no shift back.
    ag = (ag + ((ag >> 8) & 0x00FF00FFu) + 0x00010001u) & 0xFF00FF00u;
    return rb | ag;
}

// 255 / a in 16.16 fixed point: a premultiplied channel times it is the straight one.
struct UnpremultiplyTable {
    // Entry 0 stays 0, as there is no colour to recover at alpha 0. The largest product, 255 *
    // k[1] = 4261478400, still leaves room in 32 bits for the rounding term.
    uint32_t k[256]{};
    constexpr UnpremultiplyTable() {
        for (uint32_t a = 1; a < 256; a++) k[a] = ((255u << 16) + a / 2) / a;
    }
    constexpr uint32_t operator[](uint32_t a) const { return k[a]; }
};
constexpr UnpremultiplyTable kUnpremultiply;

}  // namespace

AssLibraryPtr newLyricsLibrary() {
    AssLibraryPtr lib(ass_library_init());
    // Set before the library is used for anything else, so that messages from parsing already
    // reach the log.
    if (lib) ass_set_message_cb(lib.get(), &assMessage, nullptr);
    return lib;
}

// Cuts the track in two passes: first by the total number of events, then by walking the rest in
// order of start with a running sum of what is on screen. Returns the number left out by count;
// lines over the drawing budget go to tooLarge instead and are not in that number. A null tooLarge
// only loses the list, the lines are still removed.
int limitLyricsEvents(ASS_Track* track, std::vector<LargeLyricsLine>* tooLarge) {
    if (!track) return 0;
    int dropped = 0;
    if (track->n_events > kMaxLyricsEvents) {
        dropped = track->n_events - kMaxLyricsEvents;
        // These are the last in the array, whatever their start times. ass_free_event frees what
        // an event holds but does not lower n_events, so the count is set by hand.
        for (int i = track->n_events - 1; i >= kMaxLyricsEvents; i--) ass_free_event(track, i);
        track->n_events = kMaxLyricsEvents;
    }
    // In order of their start, each line is kept while fewer than the limit show then
    // and what they draw together stays within the budget.
    const int n = track->n_events;
    // Indices are sorted rather than the events, so the track keeps its own order; lines with the
    // same start are judged in that order.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return track->events[a].Start < track->events[b].Start; });
    std::vector<char> keep(static_cast<size_t>(n), 1);
    using Showing = std::pair<long long, double>;  // its end, its drawing
    // The earliest end is on top, so the lines that are over can be taken off one by one.
    std::priority_queue<Showing, std::vector<Showing>, std::greater<>> ends;
    double shown = 0;
    bool leftOut = false;
    for (int i : order) {
        const ASS_Event& e = track->events[i];
        // An end is exclusive: a line that ends at 3000 ms makes room for one that starts at 3000
        // ms.
        while (!ends.empty() && ends.top().first <= e.Start) {
            shown -= ends.top().second;
            ends.pop();
        }
        if (ends.empty()) shown = 0;  // no drift from the sums
        if (static_cast<int>(ends.size()) >= kMaxSimultaneousLines) {
            keep[static_cast<size_t>(i)] = 0;
            leftOut = true;
            dropped++;
            // A line left out enters neither ends nor shown, so it takes no room from the lines
            // after it.
            continue;
        }
        const double screens = lyricsLineScreens(track, e);
        if (screens > kMaxLineScreens || shown + screens > kMaxShownScreens) {
            keep[static_cast<size_t>(i)] = 0;
            leftOut = true;
            // The last argument is true when the line is within the limit by itself and only the
            // sum with the lines already showing is too much.
            if (tooLarge) tooLarge->push_back(largeLyricsLine(e, screens, screens <= kMaxLineScreens));
            continue;
        }
        shown += screens;
        ends.push({e.Start + e.Duration, screens});
    }
    if (!leftOut) return dropped;
    // Closes the gaps in place. kept never passes i, so a move only overwrites a slot that was
    // freed or already moved.
    int kept = 0;
    for (int i = 0; i < n; i++) {
        if (!keep[static_cast<size_t>(i)]) {
            ass_free_event(track, i);
        } else {
            if (kept != i) track->events[kept] = track->events[i];
            kept++;
        }
    }
    track->n_events = kept;
    if (tooLarge) {
        // The list may already hold lines from before this call; the sort puts them all in one
        // order by start.
        std::stable_sort(
            tooLarge->begin(), tooLarge->end(),
            [](const LargeLyricsLine& a, const LargeLyricsLine& b) { return a.startMs < b.startMs; });
    }
    return dropped;
}

// Looks only at the moment startMs, and the line asked about must not be in the track yet. A line
// is counted from its start up to, not including, its end.
bool lyricsLineFits(const ASS_Track* track, long long startMs) {
    int showing = 0;
    for (int i = 0; i < track->n_events; i++) {
        const ASS_Event& e = track->events[i];
        if (e.Start <= startMs && startMs < e.Start + e.Duration && ++showing >= kMaxSimultaneousLines)
            return false;
    }
    return true;
}

// Judges the event just added at the end of the track and removes it again if it is over the
// budget. shown.screens[i] must belong to track->events[i]: an accepted line adds its entry, a
// refused one takes its event away, so both stay the same length.
bool admitLastLyricsLine(ASS_Track* track, ShownLines& shown, std::vector<LargeLyricsLine>& tooLarge) {
    const int last = track->n_events - 1;
    if (last < 0) return true;
    // Lines the track had before its chunks (judged by limitLyricsEvents) are counted in.
    for (size_t i = shown.screens.size(); i < static_cast<size_t>(last); i++)
        shown.screens.push_back(lyricsLineScreens(track, track->events[i]));
    const ASS_Event& e = track->events[last];
    const double screens = lyricsLineScreens(track, e);
    // Every kept line it overlaps counts, whether or not they overlap one another.
    double beside = 0;
    // Chunks need not come in order of time, so every earlier event is compared. With C from 1 to
    // 4 s, A from 0 to 2 s and B from 3 to 5 s both count, while one that starts at 4 s does not.
    for (int i = 0; i < last && screens <= kMaxLineScreens; i++) {
        const ASS_Event& o = track->events[i];
        if (o.Start < e.Start + e.Duration && e.Start < o.Start + o.Duration) beside += shown.screens[i];
    }
    if (screens <= kMaxLineScreens && beside + screens <= kMaxShownScreens) {
        shown.screens.push_back(screens);
        return true;
    }
    tooLarge.push_back(largeLyricsLine(e, screens, screens <= kMaxLineScreens));
    ass_free_event(track, last);
    // Without this the freed event would still count as a line of the track.
    track->n_events = last;
    return false;
}

AssTrackPtr loadLyricsTrack(ASS_Library* library, LyricsScript& script, std::string& why) {
    AssTrackPtr track;
    if (!script.fromChunks) {
        // libass reads the whole script; it keeps no pointer into the buffer.
        track.reset(ass_read_memory(library, script.script.data(), script.script.size(), nullptr));
        if (!track) return why = "libass cannot read it as a subtitle script", nullptr;
        script.dropped += limitLyricsEvents(track.get(), &script.tooLarge);
    } else {
        track.reset(ass_new_track(library));
        if (!track) return why = "out of memory", nullptr;
        if (!script.script.empty()) {
            ass_process_codec_private(track.get(), script.script.data(),
                                      static_cast<int>(script.script.size()));
            // The header may bring events of its own; they are limited before the chunks are added
            // on top.
            script.dropped += limitLyricsEvents(track.get(), &script.tooLarge);
        }
        ShownLines shown;
        for (LyricsChunk& c : script.chunks) {
            if (!lyricsLineFits(track.get(), c.startMs)) {
                script.dropped++;
                continue;
            }
            // libass may add nothing for a chunk, for instance when its ReadOrder was seen before.
            // Without the comparison an older line would be judged again as if it were new.
            const int before = track->n_events;
            ass_process_chunk(track.get(), c.text.data(), static_cast<int>(c.text.size()), c.startMs,
                              c.durationMs);
            if (track->n_events > before) admitLastLyricsLine(track.get(), shown, script.tooLarge);
        }
    }
    if (track->n_events == 0) {
        if (!script.tooLarge.empty()) return why = "every line in it draws too large", nullptr;
        return why = "no lyrics line in it", nullptr;
    }
    return track;
}

// Goes over all events because the one that ends last need not be the last in the track. A null or
// empty track gives 0.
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
    // The box starts inside out, so the first image sets all four sides; with no image it stays
    // that way and the size test below catches it.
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
        // Pixels are left as they were: the zero size is what says that there is nothing to draw.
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
    uint32_t source[256];  // an image's premultiplied pixel for each bitmap value
    uint32_t keep[256];    // how much of what is under it stays
    for (const ASS_Image* i = images; i; i = i->next) {
        // libass keeps transparency in the low byte of the colour, 0 being opaque, so it is turned
        // round here.
        const uint32_t opacity = 255 - (i->color & 0xFF);
        if (opacity == 0 || i->w <= 0 || i->h <= 0) continue;
        const uint32_t r = i->color >> 24, g = i->color >> 16 & 0xFF, b = i->color >> 8 & 0xFF;
        for (uint32_t v = 0; v < 256; v++) {
            const uint32_t a = div255(v * opacity);
            // Colour is scaled by the same a that goes into the alpha byte. Each channel is thus
            // at most a and what stays below it at most 255 - a, so their sum cannot carry into
            // the next channel.
            source[v] = a << 24 | div255(r * a) << 16 | div255(g * a) << 8 | div255(b * a);
            keep[v] = 255 - a;
        }
        // Clipped to the box, as an image may reach past the frame; src and out both start at the
        // clipped corner.
        const int fromX = std::max(i->dst_x, x0), toX = std::min(i->dst_x + i->w, x1);
        const int fromY = std::max(i->dst_y, y0), toY = std::min(i->dst_y + i->h, y1);
        for (int y = fromY; y < toY; y++) {
            const unsigned char* src =
                i->bitmap + static_cast<size_t>(y - i->dst_y) * i->stride + (fromX - i->dst_x);
            uint32_t* out = image.pixels.data() + static_cast<size_t>(y - y0) * image.width + (fromX - x0);
            for (int n = toX - fromX; n > 0; n--, src++, out++) {
                const uint32_t v = *src;
                if (v == 0) continue;
                *out = keep[v] == 0 ? source[v] : source[v] + scalePixel(*out, keep[v]);
            }
        }
    }
    for (uint32_t& p : image.pixels) {
        const uint32_t a = p >> 24;
        if (a == 0 || a == 255) continue;
        // A channel of 64 at alpha 128: k is 130560, and (64 * 130560 + 32768) >> 16 = 128. The
        // cap at 255 guards against rounding up past the range.
        const uint32_t k = kUnpremultiply[a];
        const uint32_t r = std::min(((p >> 16 & 0xFF) * k + 0x8000) >> 16, 255u);
        const uint32_t g = std::min(((p >> 8 & 0xFF) * k + 0x8000) >> 16, 255u);
        const uint32_t b = std::min(((p & 0xFF) * k + 0x8000) >> 16, 255u);
        p = a << 24 | r << 16 | g << 8 | b;
    }
}
