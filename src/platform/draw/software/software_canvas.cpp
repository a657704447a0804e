#include "platform/draw/software/software_canvas.h"

#include "platform/display.h"
#include "platform/draw/glyph_atlas.h"
#include "platform/draw/software/repeated_draws.h"
#include "platform/draw/software/rotated_blit.h"
#include "platform/draw/software/row_workers.h"
#include "platform/platform_log.h"
#include "platform/png_image.h"
#include "platform/sdl_ptrs.h"
#include "platform/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace draw {

namespace {

// An image scaled for the display larger than this many times the display's
// pixels is drawn scaled on the fly instead of kept scaled.
constexpr int kLargestScaledImageScreens = 4;

// Colours multiplied by the pixel's alpha, as additive blending would weigh them.
uint32_t premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    auto channel = [a](uint32_t c) { return c * a / 255; };
    return a << 24 | channel(p >> 16 & 0xFF) << 16 | channel(p >> 8 & 0xFF) << 8 | channel(p & 0xFF);
}

// Corner pairs to an SDL rectangle; reversed corners mirror the picture.

// How drawing is blended onto the back buffer: the SDL mode and the alpha modulation.
struct DrawBlend {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255;
};

}  // namespace

struct SoftwareImage {
    SdlPtr<SDL_Texture> texture;  // drawable images
    SdlPtr<SDL_Texture> opaque;   // the same colours with alpha 255, made when first needed
    // The image smoothly scaled to the size it was last drawn at on the display, kept
    // while it is drawn at that size; from the texture, or from opaque when scaledOpaque.
    SdlPtr<SDL_Texture> scaled;
    int scaledW = 0, scaledH = 0;
    bool scaledOpaque = false;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;        // some pixel is not fully opaque
    bool isMask = false;
    std::vector<uint8_t> mask;    // mask images: the blue component of each pixel
    // A mask's values at the display's scale where it was last drawn, one byte per
    // display pixel of box (in the layout's area): the same mask drawn at the same place
    // every frame is enlarged once.
    std::vector<uint8_t> shown;
    int shownX = 0, shownY = 0;
    double shownScale = 0.0;
    SDL_Rect shownBox{0, 0, 0, 0};
    bool shownAny = false;  // some value of box is non-zero
    uint64_t shownVersion = 0;  // moves whenever shown is made afresh
    // The pixels of premultipliedOf (the texture last turned with light added) with
    // their colours multiplied by their alpha: adding them is one saturating sum.
    std::vector<uint32_t> premultiplied;
    const SDL_Texture* premultipliedOf = nullptr;
    // premultiplied added to itself turned half a turn, for foldedOf.
    std::vector<uint32_t> folded;
    const SDL_Texture* foldedOf = nullptr;
};

struct SoftwareCanvas::State {
    // The display's own pixels, ARGB8888, persistent: what was drawn stays until drawn
    // over, so presenting again shows the same picture.
    SdlPtr<SDL_Surface> backBuffer;
    SdlPtr<SDL_Renderer> renderer;  // software renderer drawing into backBuffer
    // The 640 x 480 layout lies on area of the back buffer; one layout pixel covers
    // scale pixels of it. The renderer's viewport is this area.
    SDL_Rect area{0, 0, 0, 0};
    double scale = 1.0;
    // Large drawing split over rows on a few threads, made once the layout is drawn
    // larger than 640 x 480 (full screen on a television); null in a window.
    std::unique_ptr<RowWorkers> workers;
    bool decodersBusy = false;  // some video is playing (setVideoPlaying)

    std::vector<SoftwareImage> images;

    // Mask screen: mask values, and the back buffer's pixels as they were when each
    // pixel became blocked, one per pixel of the layout's area on the display.
    // Blocked pixels are put back before anyone looks.
    bool maskActive = false;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> saved;
    int maskX0 = 0, maskY0 = 0, maskX1 = 0, maskY1 = 0;  // bounding box of blocked pixels, [x0, x1)
    // Pixels are saved only once something would draw over them. Until then only
    // turned images have drawn, and those leave blocked pixels alone, so every blocked
    // pixel still holds its value of the moment it became blocked (the NEXT card's
    // emblem never pays for the copy). pending: blocked pixels not saved yet;
    // savedAny: saved holds pixels to put back.
    bool maskSavePending = false;
    bool maskSavedAny = false;
    // A mask screen's values stay in mask after it ends: the NEXT card makes the same
    // mask screen every frame, so they are cleared (and the next mask copied in) only
    // when another mask or place comes. staleBox holds them; staleMask is the one
    // mask they are (its handle and shownVersion), or -1 when they are several.
    SDL_Rect staleBox{0, 0, 0, 0};
    int staleMask = -1;
    uint64_t staleVersion = 0;
    int onlyMask = -1;  // the single mask drawn on this mask screen so far; -1 none or several
    uint64_t onlyMaskVersion = 0;
    // The open runs of mask, row by row, for turned images; made again when mask's
    // values change (maskChanges moves), which the NEXT card's kept mask never does.
    uint64_t maskChanges = 0;
    uint64_t openRunsOf = ~uint64_t(0);
    std::vector<int32_t> openFirst, openRuns;

    // clearScreen leaves its clear pending until something touches the back buffer:
    // the logo, the waiting screen and the NEXT card first cover the whole layout with
    // an opaque picture, over which clearing 8 MB of a full-HD back buffer is wasted.
    // The bars beside the layout stay black unless a video drew over them.
    bool clearPending = false;
    bool barsDirty = false;
    // The frame's opening picture and the images straight over it, held back: when a
    // frame draws what the last one drew, the result is copied from the one kept.
    RepeatedDraws repeated;
    // A turned image adding light at full strength about its own centre, held back
    // until anything else draws or looks: the NEXT card's emblem comes twice, half a
    // turn apart, and the pair is one draw of the image added to itself turned half
    // a turn (foldHalfTurn), half the pixels read.
    struct HeldTurn {
        bool held = false;
        int image = -1;
        const SDL_Texture* texture = nullptr;
        ConstPixelBuffer src;  // the premultiplied pixels
        BlitModulation mod;
        double at[6] = {};  // x, y, cx, cy and scale on the display, angle
        uint64_t maskChanges = 0;
    } heldTurn;

    // --- helpers ---------------------------------------------------------------------

    uint32_t* pixelRow(int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(backBuffer->pixels) + y * backBuffer->pitch);
    }
    // Row y of the layout's area, from its left edge.
    uint32_t* areaRow(int y) { return pixelRow(area.y + y) + area.x; }
    // The workers for this frame's large drawing; none while a song's picture is
    // being decoded, but for the picture itself (videoBands): the frame's other
    // drawing is small, and a band handed to a helper that has to wait for a core
    // among the decoders' bursts costs more than the caller drawing it alone. The
    // picture's copy (6 MB at full HD) gains more than it risks, the decoders running
    // at a lower priority than the helpers.
    RowWorkers* bands() { return decodersBusy ? nullptr : workers.get(); }
    RowWorkers* videoBands() { return workers.get(); }
    // The whole back buffer, as the display shows it.
    ConstPixelBuffer framePixels() {
        return ConstPixelBuffer{pixelRow(0), backBuffer->w, backBuffer->h, backBuffer->pitch / 4};
    }
    PixelBuffer areaPixels() { return PixelBuffer{areaRow(0), area.w, area.h, backBuffer->pitch / 4}; }

    // The pending clear done, but for the layout's area when what comes next covers it;
    // held draws land first.
    void clearNow(bool areaCovered = false) {
        settleHeldDrawing();
        if (!clearPending) return;
        clearPending = false;
        SDL_Surface* bb = backBuffer.get();
        SDL_SetClipRect(bb, nullptr);  // the renderer sets its own again before it draws
        if (barsDirty) {
            const SDL_Rect bars[4] = {{0, 0, bb->w, area.y},
                                      {0, area.y + area.h, bb->w, bb->h - area.y - area.h},
                                      {0, area.y, area.x, area.h},
                                      {area.x + area.w, area.y, bb->w - area.x - area.w, area.h}};
            for (const SDL_Rect& r : bars)
                if (r.w > 0 && r.h > 0) SDL_FillRect(bb, &r, 0xFF000000u);
            barsDirty = false;
        }
        if (!areaCovered) {
            fillInBands(bands(), areaPixels(), 0xFF000000u);
            repeated.wroteAnything();
        }
    }

    // Pending drawing done and blocked pixels restored: the back buffer is final.
    void finishDrawing() {
        clearNow();
        SDL_RenderFlush(renderer.get());
        if (!maskActive || !maskSavedAny || maskX1 <= maskX0) return;
        repeated.wrote(maskX0, maskY0, maskX1, maskY1);
        forRowBands(bands(), maskY0, maskY1, maskX1 - maskX0, [this](int first, int end) {
            for (int y = first; y < end; ++y) {
                uint32_t* row = areaRow(y);
                const uint8_t* m = &mask[size_t(y) * size_t(area.w)];
                const uint32_t* s = &saved[size_t(y) * size_t(area.w)];
                for (int x = maskX0; x < maskX1; ++x)
                    if (m[x] != 0) row[x] = s[x];
            }
        });
    }

    // Before anything but a turned image draws: blocked pixels not saved yet are saved
    // now, while they still hold their blocked-time values. The drawing may write
    // anywhere in the area.
    void beforeDraw() {
        prepareDraw();
        repeated.wroteAnything();
    }
    // The same for a drawing that tells repeated where it wrote, or writes nothing.
    void prepareDraw() {
        clearNow();
        if (!maskSavePending) return;
        maskSavePending = false;
        maskSavedAny = true;
        forRowBands(bands(), maskY0, maskY1, maskX1 - maskX0, [this](int first, int end) {
            for (int y = first; y < end; ++y) {
                const uint32_t* row = areaRow(y);
                const uint8_t* m = &mask[size_t(y) * size_t(area.w)];
                uint32_t* s = &saved[size_t(y) * size_t(area.w)];
                for (int x = maskX0; x < maskX1; ++x)
                    if (m[x] != 0) s[x] = row[x];
            }
        });
    }

    static DrawBlend imageBlend(bool transparent, const Paint& paint) {
        switch (paint.blend) {
            case Blend::Alpha: return {SDL_BLENDMODE_BLEND, paint.opacity};
            case Blend::Add: return {SDL_BLENDMODE_ADD, paint.opacity};
            default: return {transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE, 255};
        }
    }

    static DrawBlend shapeBlend(const Paint& paint) { return imageBlend(false, paint); }

    // Antialiased glyph edges are always blended; the mode only adds opacity or adds light.
    static DrawBlend textBlend(const Paint& paint) { return imageBlend(true, paint); }

    const SoftwareImage* drawable(int handle) const {
        if (!backBuffer || handle < 0 || size_t(handle) >= images.size()) return nullptr;
        const SoftwareImage& e = images[size_t(handle)];
        return e.texture ? &e : nullptr;
    }

    SDL_Texture* opaqueTexture(SoftwareImage& e) {
        if (e.opaque) return e.opaque.get();
        SdlPtr<SDL_Texture> t(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_STREAMING, e.width, e.height));
        void* from = nullptr;
        void* to = nullptr;
        int fromPitch = 0, toPitch = 0;
        if (!t || SDL_LockTexture(e.texture.get(), nullptr, &from, &fromPitch) != 0) return e.texture.get();
        if (SDL_LockTexture(t.get(), nullptr, &to, &toPitch) != 0) {
            SDL_UnlockTexture(e.texture.get());
            return e.texture.get();
        }
        for (int y = 0; y < e.height; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from) + y * fromPitch);
            auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to) + y * toPitch);
            for (int x = 0; x < e.width; ++x) dst[x] = src[x] | 0xFF000000u;
        }
        SDL_UnlockTexture(t.get());
        SDL_UnlockTexture(e.texture.get());
        e.opaque = std::move(t);
        return e.opaque.get();
    }

    // The image scaled smoothly, once, from its own size to w x h; the source itself
    // when it cannot be kept at that size.
    SDL_Texture* scaledTexture(SoftwareImage& e, SDL_Texture* source, int w, int h) {
        const bool fromOpaque = source != e.texture.get();
        if (e.scaled && e.scaledW == w && e.scaledH == h && e.scaledOpaque == fromOpaque) return e.scaled.get();
        imagesChanged();  // a held draw may name the scaled pixels about to go
        e.scaled.reset();
        e.premultipliedOf = e.foldedOf = nullptr;  // a new texture may come at the same address
        if (double(w) * double(h) > double(kLargestScaledImageScreens) * backBuffer->w * backBuffer->h)
            return scaledOnTheFly(source);
        SdlPtr<SDL_Texture> t(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_STREAMING, w, h));
        void* from = nullptr;
        void* to = nullptr;
        int fromPitch = 0, toPitch = 0;
        if (!t || SDL_LockTexture(source, nullptr, &from, &fromPitch) != 0) return scaledOnTheFly(source);
        if (SDL_LockTexture(t.get(), nullptr, &to, &toPitch) != 0) {
            SDL_UnlockTexture(source);
            return scaledOnTheFly(source);
        }
        SdlPtr<SDL_Surface> src(
            SDL_CreateRGBSurfaceWithFormatFrom(from, e.width, e.height, 32, fromPitch, SDL_PIXELFORMAT_ARGB8888));
        SdlPtr<SDL_Surface> dst(SDL_CreateRGBSurfaceWithFormatFrom(to, w, h, 32, toPitch, SDL_PIXELFORMAT_ARGB8888));
        const bool done = src && dst && SDL_SoftStretchLinear(src.get(), nullptr, dst.get(), nullptr) == 0;
        SDL_UnlockTexture(t.get());
        SDL_UnlockTexture(source);
        if (!done) return scaledOnTheFly(source);
        e.scaled = std::move(t);
        e.scaledW = w, e.scaledH = h, e.scaledOpaque = fromOpaque;
        return e.scaled.get();
    }

    static SDL_Texture* scaledOnTheFly(SDL_Texture* source) {
        SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
        return source;
    }

    // The texture to draw an image with at w x h display pixels, its blending and
    // brightness set; null for a handle that names no drawable image.
    SDL_Texture* prepareImage(int handle, bool transparent, int w, int h, const Paint& paint) {
        if (drawable(handle) == nullptr) return nullptr;
        SoftwareImage& e = images[size_t(handle)];
        SDL_Texture* t = e.texture.get();
        // Drawn opaque but blended as a whole: the image's own alpha must not count.
        if (!transparent && e.hasAlpha && paint.blend != Blend::None) t = opaqueTexture(e);
        const bool fromOpaque = t != e.texture.get();
        if ((w != e.width || h != e.height) && w > 0 && h > 0) t = scaledTexture(e, t, w, h);
        DrawBlend b = imageBlend(transparent, paint);
        // Every pixel opaque and blended at full opacity: the same as a plain copy,
        // which SDL does several times faster.
        const bool everyPixelOpaque = !e.hasAlpha || fromOpaque;
        if (b.mode == SDL_BLENDMODE_BLEND && b.alpha == 255 && everyPixelOpaque) b.mode = SDL_BLENDMODE_NONE;
        SDL_SetTextureBlendMode(t, b.mode);
        SDL_SetTextureAlphaMod(t, b.alpha);
        SDL_SetTextureColorMod(t, paint.r, paint.g, paint.b);
        return t;
    }

    // The blend mode, opacity and brightness set on t.
    static BlitModulation textureModulation(SDL_Texture* t) {
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        SDL_GetTextureBlendMode(t, &mode);
        BlitModulation mod;
        mod.blend = mode == SDL_BLENDMODE_NONE ? BlitBlend::Copy
                    : mode == SDL_BLENDMODE_ADD ? BlitBlend::Add
                                                : BlitBlend::Alpha;
        SDL_GetTextureAlphaMod(t, &mod.a);
        SDL_GetTextureColorMod(t, &mod.r, &mod.g, &mod.b);
        return mod;
    }

    // The platform's own blending of t's pixels (blend mode, opacity and brightness as
    // set on it); with a mask screen up, blocked pixels are left alone.
    // The stale values of an earlier mask screen gone, before they could block.
    void clearStaleMask() {
        ++maskChanges;
        for (int y = staleBox.y; y < staleBox.y + staleBox.h; ++y)
            std::fill_n(&mask[size_t(y) * size_t(area.w) + size_t(staleBox.x)], staleBox.w, uint8_t(0));
        staleBox = SDL_Rect{0, 0, 0, 0};
        staleMask = -1;
    }

    BlitModulation modulation(SDL_Texture* t) {
        BlitModulation mod = textureModulation(t);
        if (maskActive) {
            if (staleBox.w > 0) clearStaleMask();
            mod.skip = mask.data();
        }
        return mod;
    }

    // An image already at its shown size, drawn pixel for pixel by the platform's own
    // loops: SDL's software blender takes several times longer over a panel or the
    // logo at full-HD scale, its copy moves eight bytes at a time where memcpy moves
    // sixty-four, and blocked pixels are skipped rather than saved and put back. False
    // when SDL has to draw it (an image scaled on the fly).
    bool drawOwn(SDL_Texture* t, const SDL_Rect& dst) {
        int tw = 0, th = 0;
        if (SDL_QueryTexture(t, nullptr, nullptr, &tw, &th) != 0 || tw != dst.w || th != dst.h) return false;
        SDL_RenderFlush(renderer.get());
        const BlitModulation mod = modulation(t);
        const bool plainCopy =
            mod.blend == BlitBlend::Copy && mod.r == 255 && mod.g == 255 && mod.b == 255 && mod.skip == nullptr;
        // Every pixel of the layout written opaque: the pending clear need not clear it.
        const bool coversArea = mod.blend == BlitBlend::Copy && mod.skip == nullptr && dst.x <= 0 && dst.y <= 0 &&
                                dst.x + dst.w >= area.w && dst.y + dst.h >= area.h;
        const HeldDraw d{t, dst.x, dst.y, tw, th, mod, plainCopy};
        if (!maskActive && (coversArea || repeated.holding())) {
            // Held back: the whole run may be the one kept.
            if (coversArea) {
                clearNow(true);  // the bars; and what was held before is drawn over anyway
                repeated.begin(d);
            } else {
                repeated.add(d);
            }
            return true;
        }
        clearNow(coversArea);  // blocked pixels are skipped: nothing to save for them
        return drawStraight(d);
    }

    // An image pixel for pixel into the layout's area, by the platform's own loops.
    bool drawStraight(const HeldDraw& d) {
        auto* t = static_cast<SDL_Texture*>(const_cast<void*>(d.source));
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) return false;
        const ConstPixelBuffer from{static_cast<const uint32_t*>(pixels), d.w, d.h, pitch / 4};
        if (d.plainCopy) copyStraightInBands(bands(), areaPixels(), from, d.x, d.y);
        else blitStraightInBands(bands(), areaPixels(), from, d.x, d.y, d.mod);
        SDL_UnlockTexture(t);
        repeated.wrote(d.x, d.y, d.x + d.w, d.y + d.h);
        return true;
    }

    // A turned image onto the layout's area; repeated is told the rows it reached, a
    // pixel wider either side: a band finds its rows' pixel centres from its own
    // corner, and the last bit of rounding may differ.
    void drawTurned(ConstPixelBuffer src, const BlitModulation& mod, const double (&at)[6]) {
        blitRotatedInBands(bands(), areaPixels(), src, at[0], at[1], at[2], at[3], at[4], at[5], mod);
        turnedSpans(area.w, area.h, src.width, src.height, at[0], at[1], at[2], at[3], at[4], at[5],
                    [this](int row, int x0, int x1) { repeated.wrote(x0 - 1, row - 1, x1 + 1, row + 2); });
    }

    // The held draws land in the back buffer, or the picture kept of them.
    void settleHeldDrawing() {
        if (heldTurn.held) {
            heldTurn.held = false;
            drawTurned(heldTurn.src, heldTurn.mod, heldTurn.at);
        }
        if (!repeated.holding()) return;
        SDL_RenderFlush(renderer.get());
        repeated.settle(areaPixels(), bands(), [this](const HeldDraw& d) { drawStraight(d); });
    }

    // Images' pixels remade or moved: what is held lands, and nothing kept is trusted.
    void imagesChanged() {
        settleHeldDrawing();
        repeated.forget();
    }

    // The image's own size, or false for a handle that names no drawable image.
    bool imageSize(int handle, int& width, int& height) const {
        const SoftwareImage* e = drawable(handle);
        if (e == nullptr) return false;
        width = e->width;
        height = e->height;
        return true;
    }

    void prepareShape(SDL_Color c, const Paint& paint) {
        const DrawBlend b = shapeBlend(paint);
        SDL_SetRenderDrawBlendMode(renderer.get(), b.mode);
        SDL_SetRenderDrawColor(renderer.get(), c.r, c.g, c.b, b.alpha);
    }

    // Lays the picture out for a back buffer of w x h: a new back buffer and its
    // renderer, everything drawn so far scaled into it, the images' textures moved
    // over. False (the old layout kept) when the new back buffer cannot be had.
    bool layOut(int w, int h, const SDL_Rect& newArea, double newScale) {
        SdlPtr<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
        SdlPtr<SDL_Renderer> r(surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr);
        if (!r) {
            platformLog(LogLevel::Error, "back buffer %d x %d: %s", w, h, SDL_GetError());
            return false;
        }
        if (newScale > 1.0 && !workers)
            workers = std::make_unique<RowWorkers>(RowWorkers::helpersFor(std::thread::hardware_concurrency()));
        SDL_FillRect(surface.get(), nullptr, 0xFF000000u);
        if (backBuffer) {
            // The last picture stays on screen until the next frame draws anew.
            finishDrawing();
            SDL_Rect from = area;
            SDL_Rect to = newArea;
            SDL_SoftStretchLinear(backBuffer.get(), &from, surface.get(), &to);
        }
        repeated.forget();  // drawn by finishDrawing; the textures move
        repeated.makeRoom(newArea.w, newArea.h);
        for (SoftwareImage& e : images) {
            e.opaque.reset();
            e.scaled.reset();
            e.premultipliedOf = e.foldedOf = nullptr;
            if (e.texture) e.texture = moveTexture(e.texture.get(), r.get(), e.width, e.height);
        }
        renderer = std::move(r);  // the old renderer goes after every texture of it
        backBuffer = std::move(surface);
        area = newArea;
        scale = newScale;
        SDL_RenderSetViewport(renderer.get(), &area);
        mask.assign(size_t(area.w) * size_t(area.h), 0);
        ++maskChanges;
        saved.assign(size_t(area.w) * size_t(area.h), 0);
        maskX0 = maskY0 = maskX1 = maskY1 = 0;
        maskSavePending = maskSavedAny = false;
        staleBox = SDL_Rect{0, 0, 0, 0};
        staleMask = onlyMask = -1;
        clearPending = barsDirty = false;  // the new back buffer is black, bars and all
        platformLog(LogLevel::Info, "picture: %d x %d, layout %d x %d at (%d, %d)", w, h, area.w, area.h, area.x,
                    area.y);
        return true;
    }

    // A streaming image texture's pixels in a new one on another renderer; null when
    // it cannot be made (the image then draws nothing).
    static SdlPtr<SDL_Texture> moveTexture(SDL_Texture* old, SDL_Renderer* to, int w, int h) {
        SdlPtr<SDL_Texture> t(SDL_CreateTexture(to, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
        void* from = nullptr;
        int pitch = 0;
        if (!t || SDL_LockTexture(old, nullptr, &from, &pitch) != 0) return nullptr;
        SDL_UpdateTexture(t.get(), nullptr, from, pitch);
        SDL_UnlockTexture(old);
        return t;
    }
};

namespace {

// A streaming texture the PNG decodes straight into: the software renderer's lock
// hands out the texture's own pixels, so a picture is held once, not twice, while it
// loads (an 8000 x 8000 picture is 256 MB). Streaming also lets an opaque copy be read
// back from it later.
struct ImageTarget {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    uint32_t* pixels = nullptr;
    int rowPixels = 0;
    int width = 0;
    int height = 0;

    static uint32_t* place(void* context, int width, int height, int* rowPixels) {
        ImageTarget& t = *static_cast<ImageTarget*>(context);
        t.texture.reset(
            SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height));
        void* pixels = nullptr;
        int pitch = 0;
        if (!t.texture || SDL_LockTexture(t.texture.get(), nullptr, &pixels, &pitch) != 0) {
            platformLog(LogLevel::Warn, "image texture %d x %d: %s", width, height, SDL_GetError());
            t.texture.reset();
            return nullptr;
        }
        t.pixels = static_cast<uint32_t*>(pixels);
        t.rowPixels = pitch / 4;
        t.width = width;
        t.height = height;
        *rowPixels = t.rowPixels;
        return t.pixels;
    }
};

}  // namespace

int SoftwareCanvas::addImage(const char* path) {
    State& s = *s_;
    if (!s.backBuffer) return -1;
    ImageTarget target;
    target.renderer = s.renderer.get();
    const bool read = pngReadArgbInto(path, &ImageTarget::place, &target);
    if (!read) {
        if (target.pixels) SDL_UnlockTexture(target.texture.get());
        platformLog(LogLevel::Warn, "image %s: cannot be read", path ? path : "(null)");
        return -1;
    }
    SoftwareImage e;
    e.width = target.width;
    e.height = target.height;
    for (int y = 0; y < e.height && !e.hasAlpha; ++y) {
        const uint32_t* row = target.pixels + size_t(y) * size_t(target.rowPixels);
        e.hasAlpha = std::any_of(row, row + e.width, [](uint32_t p) { return (p >> 24) != 0xFF; });
    }
    SDL_UnlockTexture(target.texture.get());
    e.texture = std::move(target.texture);
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

int SoftwareCanvas::addMask(const char* path) {
    State& s = *s_;
    if (!s.backBuffer) return -1;
    PngPixels png;
    if (!pngReadArgb(path, png)) {
        platformLog(LogLevel::Warn, "mask %s: cannot be read", path ? path : "(null)");
        return -1;
    }
    SoftwareImage e;
    e.isMask = true;
    e.width = png.width;
    e.height = png.height;
    e.mask.resize(png.argb.size());
    for (size_t i = 0; i < png.argb.size(); ++i) e.mask[i] = uint8_t(png.argb[i] & 0xFF);
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

void SoftwareCanvas::image(int image, const SDL_Rect& dst, bool flipX, bool flipY, bool transparent,
                           const Paint& paint) {
    State& s = *s_;
    SDL_Texture* t = s.prepareImage(image, transparent, dst.w, dst.h, paint);
    const bool flipped = flipX || flipY;
    if (t == nullptr || (!flipped && s.drawOwn(t, dst))) return;
    s.beforeDraw();
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (!flipped) SDL_RenderCopy(s.renderer.get(), t, nullptr, &dst);
    else SDL_RenderCopyEx(s.renderer.get(), t, nullptr, &dst, 0.0, nullptr, SDL_RendererFlip(flip));
}

void SoftwareCanvas::turnedImage(int image, int sw, int sh, double x, double y, int cx, int cy, double scale,
                                 double angle, bool transparent, const Paint& paint) {
    State& s = *s_;
    int w = 0, h = 0;
    if (!s.imageSize(image, w, h)) return;
    // On a scaled layout the image is first scaled smoothly, once, to its size on the
    // display; the turn then samples that picture.
    SDL_Texture* t = s.prepareImage(image, transparent, sw, sh, paint);
    if (t == nullptr) return;
    int tw = 0, th = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    const double fx = double(tw) / double(w), fy = double(th) / double(h);
    // Pixel (cx, cy) lands on (x, y); the image is scaled and turned about that point.
    const double at[6] = {x, y, cx * fx, cy * fy, scale / fx, angle};
    const BlitModulation set = State::textureModulation(t);
    const bool addsLight = set.blend == BlitBlend::Add && set.a == 255 && set.r == 255 && set.g == 255 && set.b == 255;
    const bool aboutCentre = addsLight && 2 * cx == w && 2 * cy == h;
    SoftwareImage& e = s.images[size_t(image)];
    State::HeldTurn& held = s.heldTurn;
    if (aboutCentre && held.held && held.image == image && held.texture == t && held.maskChanges == s.maskChanges &&
        (held.mod.skip != nullptr) == s.maskActive && std::equal(at, at + 5, held.at) &&
        halfTurnApart(held.at[5], angle, std::hypot(tw, th) / 2 * at[4])) {
        // The second of a pair: nothing has drawn since the first was held.
        held.held = false;
        if (e.foldedOf != t) {
            foldHalfTurn(held.src, e.folded);
            e.foldedOf = t;
        }
        s.drawTurned(ConstPixelBuffer{e.folded.data(), tw, th, tw}, held.mod, held.at);
        return;
    }
    // Drawn by the platform's own pass over the back buffer: exact nearest sampling
    // and no temporary rotated picture per draw. Streaming textures of the software
    // renderer lock onto their own pixels, so the lock reads the image as loaded.
    void* pixels = nullptr;
    int pitch = 0;
    s.clearNow();
    SDL_RenderFlush(s.renderer.get());
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) return;
    // Blocked pixels would be put back anyway: skipping them saves the work, and only
    // the mask's open runs are visited.
    BlitModulation mod = s.modulation(t);
    if (mod.skip) {
        if (s.openRunsOf != s.maskChanges) {
            findOpenRuns(s.mask.data(), s.area.w, s.area.h, s.openFirst, s.openRuns);
            s.openRunsOf = s.maskChanges;
        }
        mod.openFirst = s.openFirst.data();
        mod.openRuns = s.openRuns.data();
    }
    ConstPixelBuffer src{static_cast<const uint32_t*>(pixels), tw, th, pitch / 4};
    if (addsLight) {
        // The NEXT card's emblem: light added at full strength every frame.
        if (e.premultipliedOf != t || e.premultiplied.size() != size_t(tw) * size_t(th)) {
            e.premultiplied.resize(size_t(tw) * size_t(th));
            for (int row = 0; row < th; ++row) {
                const uint32_t* in = src.pixels + size_t(row) * size_t(src.pitch);
                uint32_t* out = &e.premultiplied[size_t(row) * size_t(tw)];
                for (int i = 0; i < tw; ++i) out[i] = premultiply(in[i]);
            }
            e.premultipliedOf = t;
            e.foldedOf = nullptr;
        }
        src = ConstPixelBuffer{e.premultiplied.data(), tw, th, tw};
        mod.blend = BlitBlend::AddPremultiplied;
    }
    if (aboutCentre) {
        // Its pixels are the premultiplied copy's: the texture need not stay locked.
        held = State::HeldTurn{true, image, t, src, mod, {at[0], at[1], at[2], at[3], at[4], at[5]},
                                          s.maskChanges};
    } else {
        s.drawTurned(src, mod, at);
    }
    SDL_UnlockTexture(t);
}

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
    const SDL_Color c{color.r, color.g, color.b, State::shapeBlend(paint).alpha};
    const SDL_Vertex v[4] = {
        {corners[0], c, {0, 0}},
        {corners[1], c, {0, 0}},
        {corners[2], c, {0, 0}},
        {corners[3], c, {0, 0}},
    };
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

void SoftwareCanvas::beginMaskScreen() {
    State& s = *s_;
    if (!s.backBuffer) return;
    if (s.maskActive) s.finishDrawing();  // a second create starts over from a clear mask
    else s.settleHeldDrawing();            // a held turn was drawn without one
    // Only the last mask screen's box holds values, kept as stale until a drawing or
    // another mask needs them gone.
    if (s.maskX1 > s.maskX0) {
        if (s.staleBox.w > 0) s.clearStaleMask();
        s.staleBox = SDL_Rect{s.maskX0, s.maskY0, s.maskX1 - s.maskX0, s.maskY1 - s.maskY0};
        s.staleMask = s.onlyMask;
        s.staleVersion = s.onlyMaskVersion;
    }
    s.onlyMask = -1;
    s.maskX0 = s.maskY0 = s.maskX1 = s.maskY1 = 0;
    s.maskSavePending = false;
    s.maskSavedAny = false;
    s.maskActive = true;
}

namespace {

// The mask's values on the display at (x, y) of the layout: each display pixel takes
// the mask pixel its centre falls on. Kept in the entry while it is drawn there.
void enlargeMask(SoftwareImage& e, int x, int y, double scale, const SDL_Rect& area) {
    if (e.shownScale == scale && e.shownX == x && e.shownY == y) return;
    auto display = [scale](int v) { return int(std::lround(double(v) * scale)); };
    const int x0 = std::max(display(x), 0), y0 = std::max(display(y), 0);
    const int x1 = std::min(display(x + e.width), area.w), y1 = std::min(display(y + e.height), area.h);
    e.shownX = x, e.shownY = y, e.shownScale = scale;
    e.shownBox = SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    e.shownAny = false;
    ++e.shownVersion;
    e.shown.assign(size_t(e.shownBox.w) * size_t(e.shownBox.h), 0);
    if (e.shown.empty()) return;
    auto maskPixel = [scale](int at, int from, int size) {
        return std::clamp(int(std::floor((at + 0.5) / scale)) - from, 0, size - 1);
    };
    std::vector<int> columns(size_t(e.shownBox.w));
    for (int px = x0; px < x1; ++px) columns[size_t(px - x0)] = maskPixel(px, x, e.width);
    for (int py = y0; py < y1; ++py) {
        const int from = maskPixel(py, y, e.height);
        uint8_t* out = &e.shown[size_t(py - y0) * size_t(e.shownBox.w)];
        if (py > y0 && from == maskPixel(py - 1, y, e.height)) {
            std::memcpy(out, out - e.shownBox.w, size_t(e.shownBox.w));  // the same mask row again
            continue;
        }
        const uint8_t* src = &e.mask[size_t(from) * size_t(e.width)];
        for (int i = 0; i < e.shownBox.w; ++i) out[i] = src[columns[size_t(i)]];
    }
    e.shownAny = std::any_of(e.shown.begin(), e.shown.end(), [](uint8_t v) { return v != 0; });
}

}  // namespace

void SoftwareCanvas::mask(int mask, int x, int y) {
    State& s = *s_;
    if (!s.backBuffer || !s.maskActive || mask < 0 || size_t(mask) >= s.images.size()) return;
    SoftwareImage& e = s.images[size_t(mask)];
    if (!e.isMask || e.width <= 0 || e.height <= 0) return;
    enlargeMask(e, x, y, s.scale, s.area);
    if (!e.shownAny) return;
    const SDL_Rect& box = e.shownBox;
    // What is on screen now is what a pixel keeps from the moment it becomes blocked.
    s.clearNow();
    SDL_RenderFlush(s.renderer.get());
    // Once pixels have been saved, a newly blocked one is saved at once; before that
    // the save waits for the first drawing that would cover it (beforeDraw).
    const bool saveNow = s.maskSavedAny;
    if (!saveNow) s.maskSavePending = true;
    const bool firstMask = s.maskX1 <= s.maskX0;  // the mask screen is clear: copied, not combined
    // The same mask at the same place as the last mask screen's only one: its values
    // are in mask already.
    const bool inPlace = firstMask && s.staleMask == mask && s.staleVersion == e.shownVersion &&
                         s.staleBox.x == box.x && s.staleBox.y == box.y && s.staleBox.w == box.w &&
                         s.staleBox.h == box.h;
    if (inPlace) s.staleBox = SDL_Rect{0, 0, 0, 0}, s.staleMask = -1;
    else if (s.staleBox.w > 0) s.clearStaleMask();
    s.onlyMask = firstMask ? mask : -1;
    s.onlyMaskVersion = e.shownVersion;
    if (!inPlace) ++s.maskChanges;
    for (int py = box.y; py < box.y + box.h && !inPlace; ++py) {
        const uint8_t* src = &e.shown[size_t(py - box.y) * size_t(box.w)];
        uint8_t* m = &s.mask[size_t(py) * size_t(s.area.w) + size_t(box.x)];
        if (saveNow) {
            uint32_t* saved = &s.saved[size_t(py) * size_t(s.area.w) + size_t(box.x)];
            const uint32_t* row = s.areaRow(py) + box.x;
            for (int i = 0; i < box.w; ++i)
                if (src[i] != 0 && m[i] == 0) saved[i] = row[i];
        }
        if (firstMask) std::memcpy(m, src, size_t(box.w));
        else
            for (int i = 0; i < box.w; ++i) m[i] |= src[i];
    }
    if (s.maskX1 <= s.maskX0) {
        s.maskX0 = box.x, s.maskY0 = box.y, s.maskX1 = box.x + box.w, s.maskY1 = box.y + box.h;
    } else {
        s.maskX0 = std::min(s.maskX0, int(box.x)), s.maskY0 = std::min(s.maskY0, int(box.y));
        s.maskX1 = std::max(s.maskX1, box.x + box.w), s.maskY1 = std::max(s.maskY1, box.y + box.h);
    }
}

void SoftwareCanvas::endMaskScreen() {
    State& s = *s_;
    if (!s.backBuffer || !s.maskActive) return;
    s.finishDrawing();
    s.maskActive = false;
    s.maskSavePending = s.maskSavedAny = false;
}

// --- Text ------------------------------------------------------------------------------------

void SoftwareCanvas::glyphs(const GlyphRun& run, SDL_Color color, const Paint& paint) {
    State& s = *s_;
    if (!s.backBuffer) return;
    s.prepareDraw();
    const DrawBlend blend = State::textBlend(paint);
    BlitModulation mod;
    mod.blend = blend.mode == SDL_BLENDMODE_ADD ? BlitBlend::Add : BlitBlend::Alpha;
    mod.r = color.r, mod.g = color.g, mod.b = color.b, mod.a = blend.alpha;
    SDL_RenderFlush(s.renderer.get());  // what the renderer has queued lies under the text
    const PixelBuffer target = s.areaPixels();
    int x0 = target.width, y0 = target.height, x1 = 0, y1 = 0;
    for (const PlacedGlyph& g : run.glyphs) {
        const std::vector<uint32_t>& page = g.page->pixels;
        const ConstPixelBuffer from{&page[size_t(g.src.y) * GlyphPage::kSide + size_t(g.src.x)], g.src.w, g.src.h,
                                    GlyphPage::kSide};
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
    const bool coversLayout = dst.x <= 0 && dst.y <= 0 && dst.x + dst.w >= s.area.w && dst.y + dst.h >= s.area.h;
    if (!s.maskActive && v.hasPicture() && dst.w > 0 && dst.h > 0 && (onDisplay || coversLayout))
        s.clearNow(true);
    s.beforeDraw();
    if (dst.w == 0 || dst.h == 0) return SDL_Rect{0, 0, 0, 0};
    // On the whole display: the renderer's viewport opened to the whole back buffer
    // meanwhile.
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), nullptr);
    if (onDisplay) s.barsDirty = true;
    const SDL_Rect area = onDisplay ? SDL_Rect{0, 0, s.backBuffer->w, s.backBuffer->h} : dst;
    const PixelBuffer pixels = onDisplay ? PixelBuffer{s.pixelRow(0), s.backBuffer->w, s.backBuffer->h,
                                                       s.backBuffer->pitch / 4}
                                         : PixelBuffer{s.areaRow(0), s.area.w, s.area.h, s.backBuffer->pitch / 4};
    v.draw(s.renderer.get(), area, keepShape, &pixels, s.videoBands());
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), &s.area);
    return area;
}

void SoftwareCanvas::setVideoPlaying(bool playing) { s_->decodersBusy = playing; }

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

void SoftwareCanvas::showAgain(Display& display) {
    State& s = *s_;
    if (s.backBuffer) display.showAgain(s.framePixels(), s.bands());
}

uint32_t SoftwareCanvas::pixel(int x, int y) {
    State& s = *s_;
    if (!s.backBuffer || x < 0 || y < 0 || x >= s.backBuffer->w || y >= s.backBuffer->h) return 0;
    s.finishDrawing();
    return s.pixelRow(y)[x];
}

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

SDL_Rect SoftwareCanvas::layoutArea() const { return s_->area; }

bool SoftwareCanvas::imageSize(int image, int& width, int& height) const {
    return s_->imageSize(image, width, height);
}

bool SoftwareCanvas::maskScreenUp() const { return s_->maskActive; }

}  // namespace draw
