// libass for one song: its library (fonts attached to the file added), the track read
// from the song's script, and the images it renders put together into one picture.
#pragma once

#include "media/lyrics_budget.h"
#include "media/lyrics_source.h"

extern "C" {
#include <ass/ass.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AssDeleter {
    void operator()(ASS_Library* p) const { ass_library_done(p); }
    void operator()(ASS_Renderer* p) const { ass_renderer_done(p); }
    void operator()(ASS_Track* p) const { ass_free_track(p); }
};
using AssLibraryPtr = std::unique_ptr<ASS_Library, AssDeleter>;
using AssRendererPtr = std::unique_ptr<ASS_Renderer, AssDeleter>;
using AssTrackPtr = std::unique_ptr<ASS_Track, AssDeleter>;

// Lines shown at the same moment, at most: a karaoke screen shows two or three (a
// templated effect a few per syllable), and libass's time to place lines that overlap
// grows with their square (thousands at once take it seconds a picture). Lines past
// it are left out.
constexpr int kMaxSimultaneousLines = 200;

// A library whose own messages (errors only) go to the engine's log.
AssLibraryPtr newLyricsLibrary();
// The track libass reads from script; lines past kMaxLyricsEvents, and past
// kMaxSimultaneousLines at one moment, are left out (and counted in
// script.dropped), and lines over the drawing budget (lyrics_budget.h) too (in
// script.tooLarge). Null, with why, when nothing could be read.
AssTrackPtr loadLyricsTrack(ASS_Library* library, LyricsScript& script, std::string& why);
// Leaves the first kMaxLyricsEvents events of a track read whole, and of those no
// more than kMaxSimultaneousLines and kMaxShownScreens at any moment, each within
// kMaxLineScreens; how many it left out for their number. Those left out for their
// size go to tooLarge.
int limitLyricsEvents(ASS_Track* track, std::vector<LargeLyricsLine>* tooLarge = nullptr);
// Whether a line starting at startMs still fits beside those the track shows then.
bool lyricsLineFits(const ASS_Track* track, long long startMs);
// The sizes of the lines a track read chunk by chunk keeps, in its order.
struct ShownLines {
    std::vector<double> screens;
};
// Judges the event a chunk has just added to the track as its last: kept, or freed
// (and put in tooLarge) when it draws over kMaxLineScreens alone or over
// kMaxShownScreens with the kept lines it overlaps. Lines the track held before its
// first chunk (a header's own events) are to be judged by limitLyricsEvents first.
bool admitLastLyricsLine(ASS_Track* track, ShownLines& shown, std::vector<LargeLyricsLine>& tooLarge);
// Where the track's last line ends, in milliseconds; 0 for none.
int64_t lyricsEndMs(const ASS_Track* track);

// The lyrics of one moment as a picture for a rectangle of frameWidth x frameHeight
// pixels: only the part that holds lyrics (x, y, width, height within it), ARGB with
// straight alpha, rows packed. width 0: nothing to draw.
struct LyricsImage {
    int frameWidth = 0;
    int frameHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint64_t number = 0;  // set by its maker, moves whenever the pixels do
};

// Blends libass's images (in their order) into image, made for a frameWidth x
// frameHeight rectangle; keeps its buffer for the next call. Leaves number as it is.
void composeLyricsImage(const ASS_Image* images, int frameWidth, int frameHeight, LyricsImage& image);
