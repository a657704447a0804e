// The canvas drawn by the CPU: a back buffer of the display's own pixels, ARGB8888,
// persistent (what was drawn stays until drawn over, so presenting again shows the
// same picture). Images, text, turned images and video pictures are drawn by the
// project's own loops (rotated_blit, split over rows on a few threads when the layout
// is larger than 640 x 480), shapes and pictures scaled on the fly by SDL's software
// renderer. Its shortcuts are described by what they recognise:
//  - a clear left pending until something touches the back buffer, and skipped where
//    an opaque picture covers the whole layout next;
//  - an opaque picture over the layout and the images straight over it, held back,
//    and copied from the kept result when a frame draws the same run again
//    (repeated_draws.h);
//  - a mask screen whose pixels are saved only once something would draw over them,
//    and whose values stay for the next mask screen made of the same mask;
//  - two additive turns of one image about its centre half a turn apart, drawn as one
//    turn of the image added to itself turned half a turn.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/draw/canvas.h"

namespace draw {

class SoftwareCanvas : public Canvas {
public:
    SoftwareCanvas();
    ~SoftwareCanvas() override;
    SoftwareCanvas(const SoftwareCanvas&) = delete;
    SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

    bool layOut(int width, int height, const SDL_Rect& area, double scale) override;
    SDL_Rect size() const override;
    SDL_Rect layoutArea() const override;

    int addImage(const char* path) override;
    int addMask(const char* path) override;
    bool imageSize(int image, int& width, int& height) const override;

    void clear() override;
    void image(int image, const SDL_Rect& dst, bool flipX, bool flipY, bool transparent,
               const Paint& paint) override;
    void turnedImage(int image, int shownWidth, int shownHeight, double x, double y, int cx, int cy,
                     double scale, double angle, bool transparent, const Paint& paint) override;
    void line(int x1, int y1, int x2, int y2, SDL_Color color, const Paint& paint) override;
    void thickLine(const SDL_FPoint (&corners)[4], SDL_Color color, const Paint& paint) override;
    void box(const SDL_Rect& r, SDL_Color color, const Paint& paint) override;
    void glyphs(const GlyphRun& run, SDL_Color color, const Paint& paint) override;

    void beginMaskScreen() override;
    void mask(int mask, int x, int y) override;
    void endMaskScreen() override;
    bool maskScreenUp() const override;

    SDL_Rect picture(VideoPlayer& video, const SDL_Rect& dst, bool keepShape, bool onDisplay) override;
    void setVideoPlaying(bool playing) override;

    void finish() override;
    bool present(Display& display) override;
    void showAgain(Display& display) override;
    bool texturesLost() override { return false; }  // its textures are on its own renderer

    uint32_t pixel(int x, int y) override;
    bool readBack(uint32_t* out) override;
    CanvasStats stats() const override;

private:
    // The back buffer, the images and the state of the shortcuts above.
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace draw
