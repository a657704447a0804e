/*
 * Draws shapes, text and video pictures into a render-target texture that keeps the picture
 * between frames, then hands that texture to the display or reads it back. layOut must succeed
 * first; until then there is no target and drawing calls return without effect. Drawing goes
 * through toTarget, which puts the viewport on the layout's area, so coordinates count from that
 * area's corner, and code that opens the viewport wider must set it back. Before the target is
 * shown or read, putBackBlocked settles the mask screen's pixels in it.
 */
#include "platform/draw/gpu/gpu_canvas.h"

#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/draw/glyph_atlas.h"
#include "platform/draw/gpu/gpu_blend_modes.h"
#include "platform/draw/gpu/gpu_canvas_state.h"
#include "platform/platform_log.h"
#include "platform/video_player.h"

namespace draw {

// Only the default case looks at transparent, and it ignores the paint's opacity: opacity 128
// gives alpha 128 with Alpha or Add, but 255 otherwise.
GpuBlend gpuBlend(bool transparent, const Paint& paint) {
    switch (paint.blend) {
        case Blend::Alpha:
            return {SDL_BLENDMODE_BLEND, paint.opacity};
        case Blend::Add:
            return {SDL_BLENDMODE_ADD, paint.opacity};
        default:
            return {transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE, 255};
    }
}

// Returns a string literal, so the caller frees nothing. The checks run from cheap to costly, and
// the last ones try the real thing on a 1 x 1 texture.
const char* GpuCanvas::whatIsMissing(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return "no accelerated renderer";
    // Comparing six characters accepts both "opengl" and "opengles2".
    if (std::strncmp(info.name, "opengl", 6) != 0) return "the renderer is not SDL's OpenGL or OpenGL ES 2";
    if ((info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) return "the renderer has no target textures";
    SdlPtr<SDL_Texture> probe(
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 1, 1));
    if (!probe) return "the renderer cannot make a target texture";
    // SDL refuses a custom blend mode its renderer cannot do when the mode is set on a texture, so
    // setting each one is the test; nothing is drawn.
    for (const SDL_BlendMode mode : {kCutOut, kKeepWhere, kAddBoth, kColourOnly})
        if (SDL_SetTextureBlendMode(probe.get(), mode) != 0)
            return "the renderer lacks the mask screen's blend";
    return nullptr;
}

GpuCanvas::GpuCanvas(SDL_Renderer* renderer) : s_(std::make_unique<State>()) {
    s_->renderer = renderer;
}

GpuCanvas::~GpuCanvas() {
    State& s = *s_;
    // The textures go with s_ after this body, while the renderer lives on, so it is turned back
    // to the window first.
    if (s.renderer && SDL_GetRenderTarget(s.renderer) != nullptr) SDL_SetRenderTarget(s.renderer, nullptr);
}

// --- Textures and targets -------------------------------------------------------------------

namespace {

// The scale mode is given as the texture is made, never changed after: SDL's GL
// renderers bind a texture whose mode changes outside their queue of draws, and the
// next draw of another texture they believe bound then samples that one.
SdlPtr<SDL_Texture> createTexture(SDL_Renderer* renderer, int access, int w, int h, SDL_ScaleMode mode) {
    const char* was = SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY);
    // Copied because setting the hint below may free the string that SDL_GetHint returned.
    const std::string before = was ? was : "";
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, mode == SDL_ScaleModeNearest ? "nearest" : "linear");
    SdlPtr<SDL_Texture> t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, w, h));
    // SDL reads the hint as the texture is created, so it can be put back at once. A hint that was
    // unset is reset rather than set to an empty string.
    if (was)
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, before.c_str());
    else
        SDL_ResetHint(SDL_HINT_RENDER_SCALE_QUALITY);
    return t;
}

}  // namespace

SdlPtr<SDL_Texture> GpuCanvas::State::makeTarget(int w, int h, SDL_ScaleMode mode) {
    SdlPtr<SDL_Texture> t = createTexture(renderer, SDL_TEXTUREACCESS_TARGET, w, h, mode);
    if (!t) {
        platformLog(LogLevel::Warn, "target texture %d x %d: %s", w, h, SDL_GetError());
        return t;
    }
    // Copying a target replaces what lies under it, alpha included, unless a caller sets another
    // mode. The new texture's pixels are undefined until the caller clears or covers them.
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_NONE);
    return t;
}

SdlPtr<SDL_Texture> GpuCanvas::State::makeStatic(const uint32_t* pixels, int w, int h, SDL_ScaleMode mode) {
    SdlPtr<SDL_Texture> t = createTexture(renderer, SDL_TEXTUREACCESS_STATIC, w, h, mode);
    // Rows are packed with no padding, four bytes a pixel. When the upload fails the texture is
    // released and null returned, so no half-made texture gets out.
    if (!t || SDL_UpdateTexture(t.get(), nullptr, pixels, w * 4) != 0) {
        platformLog(LogLevel::Warn, "texture %d x %d: %s", w, h, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    return t;
}

void GpuCanvas::State::toTarget() {
    // Relies on a rule: whenever the target is current, its viewport is already area. Whoever
    // changes the viewport on the target must restore it, or later drawing lands in the wrong
    // place.
    if (SDL_GetRenderTarget(renderer) == target.get()) return;
    SDL_SetRenderTarget(renderer, target.get());
    SDL_RenderSetViewport(renderer, &area);
}

void GpuCanvas::State::into(SDL_Texture* t) {
    SDL_SetRenderTarget(renderer, t);
    SDL_RenderSetViewport(renderer, nullptr);
}

// --- Layout -------------------------------------------------------------------------------------

bool GpuCanvas::layOut(int width, int height, const SDL_Rect& area, double scale) {
    State& s = *s_;
    // The new target is made before anything of the old layout is touched, so on failure the
    // canvas keeps its old picture, size and scale.
    SdlPtr<SDL_Texture> picture = s.makeTarget(width, height);
    if (!picture) {
        platformLog(LogLevel::Error, "picture %d x %d: %s", width, height, SDL_GetError());
        return false;
    }
    s.into(picture.get());
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    if (s.target) {
        // The last picture stays on screen until the next frame draws anew.
        // Scaled smoothly, from a copy that samples so.
        s.putBackBlocked();
        // The target itself samples nearest and its mode is fixed, hence the detour through a
        // linear texture. Only the old layout's area is copied, and it is stretched to the new
        // area; the bars stay black.
        SdlPtr<SDL_Texture> smooth = s.makeTarget(s.area.w, s.area.h, SDL_ScaleModeLinear);
        if (smooth) {
            s.into(smooth.get());
            SDL_RenderCopy(s.renderer, s.target.get(), &s.area, nullptr);
            s.into(picture.get());
            SDL_RenderCopy(s.renderer, smooth.get(), nullptr, &area);
            SDL_RenderFlush(s.renderer);
        }
    }
    s.target = std::move(picture);
    s.width = width, s.height = height;
    s.area = area;
    s.scale = scale;
    // Both mask textures have the old area's size, so they cannot serve the new layout.
    s.blocked.reset();
    s.kept.reset();
    s.maskActive = s.maskAny = false;
    for (GpuImage& e : s.images) e.shownScale = 0.0;  // placed afresh at the new scale
    // The new target may already be current, and toTarget would then return early, so the viewport
    // is set here.
    SDL_RenderSetViewport(s.renderer, &s.area);
    platformLog(LogLevel::Info, "picture: %d x %d on the GPU, layout %d x %d at (%d, %d)", width, height,
                area.w, area.h, area.x, area.y);
    return true;
}

SDL_Rect GpuCanvas::size() const {
    return s_->target ? SDL_Rect{0, 0, s_->width, s_->height} : SDL_Rect{0, 0, 0, 0};
}

SDL_Rect GpuCanvas::layoutArea() const {
    return s_->area;
}

// --- Shapes --------------------------------------------------------------------------------------

void GpuCanvas::State::prepareShape(SDL_Color c, const Paint& paint) {
    toTarget();
    // With transparent false, a paint that neither blends nor adds overwrites the pixels at full
    // alpha.
    const GpuBlend b = gpuBlend(false, paint);
    SDL_SetRenderDrawBlendMode(renderer, b.mode);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, b.alpha);
}

void GpuCanvas::line(int x1, int y1, int x2, int y2, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.target) return;
    s.prepareShape(color, paint);
    SDL_RenderDrawLine(s.renderer, x1, y1, x2, y2);
}

void GpuCanvas::thickLine(const SDL_FPoint (&corners)[4], SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.target) return;
    s.prepareShape(color, paint);
    // Geometry takes its colour from the vertices, not from the draw colour, so the alpha is
    // worked out again here; the blend mode still comes from prepareShape.
    const SDL_Color c{color.r, color.g, color.b, gpuBlend(false, paint).alpha};
    const SDL_Vertex v[4] = {
        {corners[0], c, {0, 0}},
        {corners[1], c, {0, 0}},
        {corners[2], c, {0, 0}},
        {corners[3], c, {0, 0}},
    };
    // Two triangles sharing the diagonal from corner 0 to corner 2, so the corners must follow the
    // outline in order.
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(s.renderer, nullptr, v, 4, kQuad, 6);
}

void GpuCanvas::box(const SDL_Rect& r, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.target || r.w == 0 || r.h == 0) return;
    s.prepareShape(color, paint);
    SDL_RenderFillRect(s.renderer, &r);
}

// --- Text -------------------------------------------------------------------------------------

SDL_Texture* GpuCanvas::State::pageTexture(const GlyphPage* page) {
    GpuPage* found = nullptr;
    for (GpuPage& p : pages)
        if (p.page == page) found = &p;
    if (found == nullptr) {
        pages.push_back(GpuPage{page, 0, nullptr});
        // Taken after the push, which may move the entries. The pointer must not outlive another
        // push.
        found = &pages.back();
    }
    // The page's change counter tells whether the upload is stale. If creation failed the texture
    // is still null, so the next call tries again.
    if (!found->texture || found->changes != page->changes) {
        if (!found->texture) {
            found->texture =
                makeStatic(page->pixels.data(), GlyphPage::kSide, GlyphPage::kSide, SDL_ScaleModeNearest);
        } else {
            SDL_UpdateTexture(found->texture.get(), nullptr, page->pixels.data(), GlyphPage::kSide * 4);
        }
        found->changes = page->changes;
    }
    return found->texture.get();
}

void GpuCanvas::glyphs(const GlyphRun& run, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.target) return;
    s.toTarget();
    // Antialiased glyph edges are always blended; the mode only adds opacity or adds light.
    const GpuBlend blend = gpuBlend(true, paint);
    const SDL_Color tint{color.r, color.g, color.b, blend.alpha};
    // The glyphs of one page in one draw, as quads whose colour is the text's.
    constexpr float kPage = float(GlyphPage::kSide);
    // Only neighbouring glyphs of one page are joined, which keeps the run's order: pages A, A, B,
    // A make three draws.
    for (size_t first = 0; first < run.glyphs.size();) {
        const GlyphPage* page = run.glyphs[first].page;
        size_t end = first;
        s.glyphVertices.clear();
        s.glyphIndices.clear();
        for (; end < run.glyphs.size() && run.glyphs[end].page == page; ++end) {
            const PlacedGlyph& g = run.glyphs[end];
            const float x0 = float(g.x), y0 = float(g.y), x1 = float(g.x + g.src.w),
                        y1 = float(g.y + g.src.h);
            // Texture coordinates run from 0 to 1 across the page, so a glyph starting halfway
            // along it has u0 = 0.5.
            const float u0 = float(g.src.x) / kPage, v0 = float(g.src.y) / kPage;
            const float u1 = float(g.src.x + g.src.w) / kPage, v1 = float(g.src.y + g.src.h) / kPage;
            // Index of this glyph's first corner: the second glyph of a batch has at = 4 and the
            // indices 4, 5, 6, 4, 6, 7.
            const int at = int(s.glyphVertices.size());
            s.glyphVertices.insert(
                s.glyphVertices.end(),
                {SDL_Vertex{{x0, y0}, tint, {u0, v0}}, SDL_Vertex{{x1, y0}, tint, {u1, v0}},
                 SDL_Vertex{{x1, y1}, tint, {u1, v1}}, SDL_Vertex{{x0, y1}, tint, {u0, v1}}});
            s.glyphIndices.insert(s.glyphIndices.end(), {at, at + 1, at + 2, at, at + 2, at + 3});
        }
        // Moved on before the texture is checked, or a page without a texture would keep the loop
        // here for good.
        first = end;
        SDL_Texture* t = s.pageTexture(page);
        if (t == nullptr) continue;
        SDL_SetTextureBlendMode(t, blend.mode);
        // Colour and opacity already travel in the vertices' tint, so the texture's own modulation
        // stays neutral.
        SDL_SetTextureAlphaMod(t, 255);
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_RenderGeometry(s.renderer, t, s.glyphVertices.data(), int(s.glyphVertices.size()),
                           s.glyphIndices.data(), int(s.glyphIndices.size()));
    }
}

// --- Video ---------------------------------------------------------------------------------------

SDL_Rect GpuCanvas::picture(VideoPlayer& v, const SDL_Rect& dst, bool keepShape, bool onDisplay) {
    State& s = *s_;
    if (!s.target || dst.w == 0 || dst.h == 0) return SDL_Rect{0, 0, 0, 0};
    s.toTarget();
    // On the whole display: the viewport opened to the whole target meanwhile.
    if (onDisplay) SDL_RenderSetViewport(s.renderer, nullptr);
    // On the whole display dst serves only for the emptiness check above, and the rectangle
    // returned is in the target's pixels; otherwise it is dst, in the layout's coordinates.
    const SDL_Rect area = onDisplay ? SDL_Rect{0, 0, s.width, s.height} : dst;
    v.drawUploaded(s.renderer, area, keepShape);
    if (onDisplay) SDL_RenderSetViewport(s.renderer, &s.area);
    return area;
}

// --- The frame's end and read-back -----------------------------------------------------------

void GpuCanvas::clear() {
    State& s = *s_;
    if (!s.target) return;
    s.toTarget();
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);  // the whole target, the bars beside the layout too
}

void GpuCanvas::finish() {
    if (s_->target) SDL_RenderFlush(s_->renderer);  // nothing is held back but the renderer's queue
}

bool GpuCanvas::present(Display& display) {
    State& s = *s_;
    if (!s.target) return false;
    s.putBackBlocked();
    return display.show(s.target.get());
}

void GpuCanvas::showAgain(Display& display) {
    State& s = *s_;
    if (!s.target) return;
    s.putBackBlocked();
    display.showAgain(s.target.get());
}

bool GpuCanvas::texturesLost() {
    State& s = *s_;
    platformLog(LogLevel::Warn, "the renderer lost its textures: made again");
    s.pages.clear();
    // Entries are never removed, so image handles stay valid. Masks keep their values in memory
    // and need no file; an image that cannot be read again is left without a texture and is no
    // longer drawn.
    for (GpuImage& e : s.images) {
        e.opaque.reset();
        e.turned.reset();
        e.shown.reset();
        e.shownScale = 0.0;
        if (!e.isMask && e.texture) s.loadTexture(e);
    }
    s.blocked.reset();
    s.kept.reset();
    s.maskAny = false;
    // The picture's pixels are gone with it: a black one, which the next frame draws whole.
    if (s.target) {
        SDL_SetRenderTarget(s.renderer, nullptr);
        s.target = s.makeTarget(s.width, s.height);
        // Without a target the drawing calls do nothing until a layOut succeeds.
        if (!s.target) return true;
        s.into(s.target.get());
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
        // into left the viewport on the whole texture, and toTarget does nothing while the target
        // is current. Letting go of it first makes toTarget set the viewport to area.
        SDL_SetRenderTarget(s.renderer, nullptr);
        s.toTarget();
    }
    return true;
}

uint32_t GpuCanvas::pixel(int x, int y) {
    State& s = *s_;
    // x and y count in the target's pixels, not the layout's. Outside it the answer is 0, as it is
    // when there is no target.
    if (!s.target || x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    s.putBackBlocked();
    s.toTarget();
    SDL_RenderSetViewport(s.renderer, nullptr);  // read-back is from the viewport's corner
    const SDL_Rect one{x, y, 1, 1};
    uint32_t p = 0;
    SDL_RenderReadPixels(s.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &p, 4);
    SDL_RenderSetViewport(s.renderer, &s.area);
    return p;
}

bool GpuCanvas::readBack(uint32_t* out) {
    State& s = *s_;
    if (!s.target || out == nullptr) return false;
    s.putBackBlocked();
    s.toTarget();
    SDL_RenderSetViewport(s.renderer, nullptr);
    // out must hold width * height pixels, rows packed: a target 1920 wide has rows of 7680 bytes.
    const bool read =
        SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out, s.width * 4) == 0;
    SDL_RenderSetViewport(s.renderer, &s.area);
    return read;
}

}  // namespace draw
