/*
 * Draws shapes, text and video pictures into the back buffer and hands the result to the display
 * or to a reader, keeping its state behind s_. The drawing methods do nothing without a back
 * buffer; otherwise they call beforeDraw or prepareDraw first, so that work held back earlier
 * lands beneath the new drawing. SDL's renderer queues its commands while the project's own loops
 * write pixels at once, so the queue is flushed wherever their order matters. Reading pixels and
 * presenting go through finishDrawing first.
 */
#include "platform/draw/software/software_canvas.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/draw/glyph_atlas.h"
#include "platform/draw/software/software_canvas_state.h"
#include "platform/video_player.h"

namespace draw {

// The opacity comes from the paint's blend; the colour's own alpha is not used.
void SoftwareCanvas::State::prepareShape(SDL_Color c, const Paint& paint) {
    const DrawBlend b = shapeBlend(paint);
    SDL_SetRenderDrawBlendMode(renderer.get(), b.mode);
    SDL_SetRenderDrawColor(renderer.get(), c.r, c.g, c.b, b.alpha);
}

// --- Shapes ------------------------------------------------------------------------------------

void SoftwareCanvas::line(int x1, int y1, int x2, int y2, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.backBuffer) return;
    s.beforeDraw();
    s.prepareShape(color, paint);
    SDL_RenderDrawLine(s.renderer.get(), x1, y1, x2, y2);
}

void SoftwareCanvas::thickLine(const SDL_FPoint (&corners)[4], SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.backBuffer) return;
    s.beforeDraw();
    s.prepareShape(color, paint);
    // Geometry takes its colour from the vertices, not from the renderer's draw colour, so colour
    // and opacity are given again here; the blend mode set by prepareShape still applies.
    const SDL_Color c{color.r, color.g, color.b, State::shapeBlend(paint).alpha};
    const SDL_Vertex v[4] = {
        {corners[0], c, {0, 0}},
        {corners[1], c, {0, 0}},
        {corners[2], c, {0, 0}},
        {corners[3], c, {0, 0}},
    };
    // Two triangles share the diagonal from corner 0 to corner 2, so the corners must follow one
    // another round the outline.
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(s.renderer.get(), nullptr, v, 4, kQuad, 6);
}

void SoftwareCanvas::box(const SDL_Rect& r, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.backBuffer) return;
    s.beforeDraw();
    if (r.w == 0 || r.h == 0) return;
    s.prepareShape(color, paint);
    SDL_RenderFillRect(s.renderer.get(), &r);
}

// --- Text ------------------------------------------------------------------------------------

void SoftwareCanvas::glyphs(const GlyphRun& run, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.backBuffer) return;
    // Not beforeDraw: the box written is known exactly and is reported to repeated at the end.
    s.prepareDraw();
    const DrawBlend blend = State::textBlend(paint);
    BlitModulation mod;
    mod.blend = blend.mode == SDL_BLENDMODE_ADD ? BlitBlend::Add : BlitBlend::Alpha;
    mod.r = color.r, mod.g = color.g, mod.b = color.b, mod.a = blend.alpha;
    SDL_RenderFlush(s.renderer.get());  // what the renderer has queued lies under the text
    const PixelBuffer target = s.areaPixels();
    // The box starts inside out, so a run without glyphs reports nothing. A glyph 10 wide at x =
    // -3 makes it [0, 7).
    int x0 = target.width, y0 = target.height, x1 = 0, y1 = 0;
    for (const PlacedGlyph& g : run.glyphs) {
        const std::vector<uint32_t>& page = g.page->pixels;
        // A glyph at (3, 2) of its page starts at index 2 * kSide + 3, and its next row lies kSide
        // further on.
        const ConstPixelBuffer from{&page[size_t(g.src.y) * GlyphPage::kSide + size_t(g.src.x)], g.src.w,
                                    g.src.h, GlyphPage::kSide};
        blitStraight(target, from, g.x, g.y, mod);
        x0 = std::min(x0, std::max(0, g.x)), y0 = std::min(y0, std::max(0, g.y));
        x1 = std::max(x1, std::min(target.width, g.x + g.src.w));
        y1 = std::max(y1, std::min(target.height, g.y + g.src.h));
    }
    if (x0 < x1 && y0 < y1) s.repeated.wrote(x0, y0, x1, y1);
}

// --- Video -------------------------------------------------------------------------------------

SDL_Rect SoftwareCanvas::picture(VideoPlayer& v, const SDL_Rect& dst, bool keepShape, bool onDisplay) {
    State& s = *s_;
    if (!s.backBuffer) return SDL_Rect{0, 0, 0, 0};
    // A picture over the whole layout (its bars included, which the player paints
    // black) leaves nothing of the pending clear to see.
    const bool coversLayout =
        dst.x <= 0 && dst.y <= 0 && dst.x + dst.w >= s.area.w && dst.y + dst.h >= s.area.h;
    // This has to come before beforeDraw, which would leave no pending clear to save on. Under a
    // mask screen the shortcut is barred, because blocked pixels keep what lies beneath the
    // picture.
    if (!s.maskActive && v.hasPicture() && dst.w > 0 && dst.h > 0 && (onDisplay || coversLayout))
        s.clearNow(true);
    s.beforeDraw();
    if (dst.w == 0 || dst.h == 0) return SDL_Rect{0, 0, 0, 0};
    // On the whole display: the renderer's viewport opened to the whole back buffer
    // meanwhile.
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), nullptr);
    // The picture may write beside the layout, so the bars can no longer be taken for black.
    if (onDisplay) s.barsDirty = true;
    // On the display dst's position is ignored, though an empty dst has already ended the call.
    // The rectangle returned is then in back buffer coordinates, otherwise in the layout's.
    const SDL_Rect area = onDisplay ? SDL_Rect{0, 0, s.backBuffer->w, s.backBuffer->h} : dst;
    // The surface's pitch is in bytes, four to a pixel. The buffer covers the same region as the
    // viewport, so area fits both.
    const PixelBuffer pixels =
        onDisplay ? PixelBuffer{s.pixelRow(0), s.backBuffer->w, s.backBuffer->h, s.backBuffer->pitch / 4}
                  : PixelBuffer{s.areaRow(0), s.area.w, s.area.h, s.backBuffer->pitch / 4};
    v.draw(s.renderer.get(), area, keepShape, &pixels, s.videoBands());
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), &s.area);
    return area;
}

void SoftwareCanvas::setVideoPlaying(bool playing) {
    s_->decodersBusy = playing;
}

// --- The frame's end and read-back -----------------------------------------------------------

void SoftwareCanvas::clear() {
    State& s = *s_;
    if (!s.backBuffer) return;
    s.prepareDraw();                    // the clear itself is told when it is done
    SDL_RenderFlush(s.renderer.get());  // what was drawn before lands before the clear
    s.clearPending = true;
}

void SoftwareCanvas::finish() {
    if (s_->backBuffer) s_->settleHeldDrawing();
}

bool SoftwareCanvas::present(Display& display) {
    State& s = *s_;
    if (!s.backBuffer) return false;
    s.finishDrawing();
    return display.show(s.framePixels(), s.bands());
}

// Nothing is settled here: the back buffer is shown as it stands.
void SoftwareCanvas::showAgain(Display& display) {
    State& s = *s_;
    if (s.backBuffer) display.showAgain(s.framePixels(), s.bands());
}

// Coordinates are the back buffer's, not the layout's. Outside it the answer is 0, which a real
// pixel may hold too.
uint32_t SoftwareCanvas::pixel(int x, int y) {
    State& s = *s_;
    if (!s.backBuffer || x < 0 || y < 0 || x >= s.backBuffer->w || y >= s.backBuffer->h) return 0;
    s.finishDrawing();
    return s.pixelRow(y)[x];
}

// out needs room for width * height pixels, packed without the surface's row padding: at 640 wide,
// row 2 starts at out[1280].
bool SoftwareCanvas::readBack(uint32_t* out) {
    State& s = *s_;
    if (!s.backBuffer || out == nullptr) return false;
    s.finishDrawing();
    const int w = s.backBuffer->w;
    for (int y = 0; y < s.backBuffer->h; ++y) std::copy_n(s.pixelRow(y), w, out + size_t(y) * size_t(w));
    return true;
}

CanvasStats SoftwareCanvas::stats() const {
    return CanvasStats{s_->repeated.putBackCount(), s_->repeated.partialPutBackCount()};
}

// --- Layout ------------------------------------------------------------------------------------

SoftwareCanvas::SoftwareCanvas() : s_(std::make_unique<State>()) {}

// The renderer draws into the back buffer's surface, so it goes before the surface does.
SoftwareCanvas::~SoftwareCanvas() {
    State& s = *s_;
    s.images.clear();  // their textures before the renderer
    s.renderer.reset();
    s.backBuffer.reset();
}

bool SoftwareCanvas::layOut(int width, int height, const SDL_Rect& area, double scale) {
    return s_->layOut(width, height, area, scale);
}

SDL_Rect SoftwareCanvas::size() const {
    const State& s = *s_;
    if (!s.backBuffer) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{0, 0, s.backBuffer->w, s.backBuffer->h};
}

SDL_Rect SoftwareCanvas::layoutArea() const {
    return s_->area;
}

bool SoftwareCanvas::imageSize(int image, int& width, int& height) const {
    return s_->imageSize(image, width, height);
}

bool SoftwareCanvas::maskScreenUp() const {
    return s_->maskActive;
}

}  // namespace draw
