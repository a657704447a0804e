// The drawing of one frame, in display pixels: what the platform draws is handed to a
// canvas, which owns the pixels (or textures) it is drawn into and shows them on the
// display. The platform maps the 640 x 480 layout onto the display and says where
// the layout lies; positions here are display pixels from the layout area's corner
// unless said otherwise. A backend may hold drawing back and do it later, or keep
// what repeats; whatever it does, presenting and reading back show the drawing in
// the order it was asked for.
#pragma once

#include <SDL.h>

#include <cstdint>

class Display;
class VideoPlayer;
struct GlyphRun;

namespace draw {

// How drawing lands on what is there: copied, blended by its alpha, or adding light.
enum class Blend { None, Alpha, Add };

// The blend mode in force, its opacity (Alpha and Add), and the brightness every
// image's colours are multiplied by.
struct Paint {
    Blend blend = Blend::None;
    uint8_t opacity = 255;
    uint8_t r = 255, g = 255, b = 255;
};

// What the backend's shortcuts did, for tests and benchmarks.
struct CanvasStats {
    int keptPicturesShown = 0;        // runs of repeated drawing copied from the kept picture
    int keptPicturesShownInPart = 0;  // of them, copied back only where they were drawn over
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // --- Layout -----------------------------------------------------------------------
    // The display's pixels are width x height; the layout lies on area, one layout
    // pixel covering scale display pixels. What was drawn stays, scaled into the new
    // area. False (the old layout kept) when the new pixels cannot be had.
    virtual bool layOut(int width, int height, const SDL_Rect& area, double scale) = 0;
    // The display's pixels (0 x 0 before the first layout) and where the layout lies.
    virtual SDL_Rect size() const = 0;
    virtual SDL_Rect layoutArea() const = 0;

    // --- Images and masks -------------------------------------------------------------
    // A PNG file as an image or as a mask (its blue channel); a handle, -1 when it
    // cannot be read. Images and masks share one handle space.
    virtual int addImage(const char* path) = 0;
    virtual int addMask(const char* path) = 0;
    // An image's own size; false for a handle that names no drawable image.
    virtual bool imageSize(int image, int& width, int& height) const = 0;

    // --- Drawing ----------------------------------------------------------------------
    // The whole display black (the bars beside the layout too).
    virtual void clear() = 0;
    // The image scaled to dst (mirrored when flipX / flipY); transparent: its alpha
    // counts, else it is drawn opaque.
    virtual void image(int image, const SDL_Rect& dst, bool flipX, bool flipY, bool transparent,
                       const Paint& paint) = 0;
    // The image, shown at shownWidth x shownHeight, scaled by scale (display pixels per
    // pixel of the image's own) and turned by angle radians about its own pixel
    // (cx, cy), which lands on display point (x, y).
    virtual void turnedImage(int image, int shownWidth, int shownHeight, double x, double y, int cx, int cy,
                             double scale, double angle, bool transparent, const Paint& paint) = 0;
    // A one pixel line from pixel to pixel; a wider line as the four corners of its outline.
    virtual void line(int x1, int y1, int x2, int y2, SDL_Color color, const Paint& paint) = 0;
    virtual void thickLine(const SDL_FPoint (&corners)[4], SDL_Color color, const Paint& paint) = 0;
    virtual void box(const SDL_Rect& r, SDL_Color color, const Paint& paint) = 0;
    // A run of glyphs laid out by the glyph atlas, in color (antialiased edges blended).
    virtual void glyphs(const GlyphRun& run, SDL_Color color, const Paint& paint) = 0;

    // The mask screen: from begin to end, drawing leaves alone the pixels a mask
    // blocks. mask places a mask at layout point (x, y), scaled as the layout is.
    virtual void beginMaskScreen() = 0;
    virtual void mask(int mask, int x, int y) = 0;
    virtual void endMaskScreen() = 0;
    // A mask screen is up: its pixels are those of the present layout, so a new
    // layout waits for its end.
    virtual bool maskScreenUp() const = 0;

    // The video's picture into dst, stretched or with keepShape as large as its shape
    // allows, then its lyrics over it. onDisplay: it is given the whole display (bars
    // included) instead of dst. Returns the rectangle the video was given (empty when
    // dst is), which the next song's decoder makes its first pictures for.
    virtual SDL_Rect picture(VideoPlayer& video, const SDL_Rect& dst, bool keepShape, bool onDisplay) = 0;
    // A video is playing: its decoders want the cores this frame.
    virtual void setVideoPlaying(bool playing) = 0;

    // --- The frame's end --------------------------------------------------------------
    // What is held back is drawn now (the mask screen is not applied yet).
    virtual void finish() = 0;
    // The finished picture shown on the display; false when the display refused it.
    virtual bool present(Display& display) = 0;
    // The last picture shown again (the window system lost it during a wait).
    virtual void showAgain(Display& display) = 0;

    // The renderer the canvas draws on lost its textures (its driver was reset): what
    // the canvas keeps there is made again, and the next frame is drawn whole. False
    // for a canvas that keeps nothing on the window's renderer.
    virtual bool texturesLost() = 0;

    // --- Read-back, for tests and benchmarks ------------------------------------------
    // The picture as it would be presented now, as 0xAARRGGBB in display pixels of the
    // whole display: one pixel (0 outside it), or all of them, rows top to bottom.
    virtual uint32_t pixel(int x, int y) = 0;
    virtual bool readBack(uint32_t* out) = 0;
    virtual CanvasStats stats() const = 0;
};

}  // namespace draw
