// The canvas drawn by the GPU, on the window's accelerated renderer (SDL's OpenGL or
// OpenGL ES 2 renderer; nothing either lacks is used, so it runs on a board's KMSDRM
// and GLES2 too). A render target at the display's size holds the picture: it stays
// until drawn over, so presenting again shows the same picture. Images are static
// textures scaled with linear filtering, and turned from a copy smoothly scaled to
// their shown size, sampled nearest as the software canvas turns them; text is drawn
// from the glyph atlas's pages uploaded as textures; the video's pictures uploaded as
// decoded and scaled by the GPU. The mask screen reads no pixel back: when a mask comes,
// the target is kept in a texture with the blocked pixels alone opaque, and when
// anyone looks the blocked pixels are cut out of the target and the kept ones added
// in (custom blend modes).
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/draw/canvas.h"

namespace draw {

class GpuCanvas : public Canvas {
public:
    // What the renderer lacks for this canvas (target textures, the blend modes the
    // mask screen uses, a GL renderer); null when it has it all.
    static const char* whatIsMissing(SDL_Renderer* renderer);

    // Draws on renderer, which must outlive it.
    explicit GpuCanvas(SDL_Renderer* renderer);
    ~GpuCanvas() override;
    GpuCanvas(const GpuCanvas&) = delete;
    GpuCanvas& operator=(const GpuCanvas&) = delete;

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
    void setVideoPlaying(bool) override {}  // the drawing takes no cores from the decoders

    void finish() override;
    bool present(Display& display) override;
    void showAgain(Display& display) override;
    bool texturesLost() override;

    uint32_t pixel(int x, int y) override;
    bool readBack(uint32_t* out) override;
    CanvasStats stats() const override { return CanvasStats{}; }  // no shortcuts to count

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace draw
