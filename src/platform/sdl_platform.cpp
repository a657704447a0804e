#include "platform/sdl_platform.h"

#include "platform/audio_out.h"
#include "platform/key_state.h"
#include "platform/sdl_ptrs.h"
#include "platform/platform_log.h"
#include "platform/png_image.h"
#include "platform/rotated_blit.h"
#include "platform/repeated_draws.h"
#include "platform/row_workers.h"
#include "platform/text_renderer.h"
#include "platform/unseen_display.h"
#include "platform/video_player.h"
#include "media/sound_chain.h"

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kWindowTitle = "メロリカ！";
// The default font: the same Japanese Gothic family as the fonts the system
// creates, at 16 px with thickness 6.
constexpr const char* kDefaultFace = "ＭＳ ゴシック";
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultFontThickness = 6;

constexpr int kFramesPerSecond = 60;
// A frame that reached the end of present with less than this share of its period
// left was held by vsync (or was slow): the timer adds no wait of its own then.
constexpr double kVsyncHeldShare = 0.1;
// Waits look at the message queue at least this often (ms).
constexpr int kWaitSliceMs = 10;

// An image scaled for the display larger than this many times the display's
// pixels is drawn scaled on the fly instead of kept scaled.
constexpr int kLargestScaledImageScreens = 4;

Uint8 clampByte(int v) { return Uint8(std::clamp(v, 0, 255)); }

// Colours multiplied by the pixel's alpha, as additive blending would weigh them.
uint32_t premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    auto channel = [a](uint32_t c) { return c * a / 255; };
    return a << 24 | channel(p >> 16 & 0xFF) << 16 | channel(p >> 8 & 0xFF) << 8 | channel(p & 0xFF);
}

// Corner pairs to an SDL rectangle; reversed corners mirror the picture.
SDL_Rect cornersRect(int x1, int y1, int x2, int y2, int& flip) {
    flip = SDL_FLIP_NONE;
    if (x2 < x1) {
        std::swap(x1, x2);
        flip |= SDL_FLIP_HORIZONTAL;
    }
    if (y2 < y1) {
        std::swap(y1, y2);
        flip |= SDL_FLIP_VERTICAL;
    }
    return SDL_Rect{x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

struct ImageEntry {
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
    // display pixel of box (in the layout's area): the NEXT card draws the same mask
    // at the same place every frame, so it is enlarged once.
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

struct SdlPlatformState {
    SdlPlatformOptions options;
    bool sdlStarted = false;
    bool sdlRefused = false;  // SDL_Init failed in startVideo: init takes that failure as its own
    bool ready = false;  // init succeeded: drawing and presenting work
    bool fullScreen = false;

    SdlPtr<SDL_Window> window;
    // The window's renderer when it draws on a GPU. Without one (GL drawn by the CPU,
    // a driver without GL) the back buffer is copied straight into the window's own
    // surface: one copy a frame, where a software renderer takes two.
    SdlPtr<SDL_Renderer> windowRenderer;
    SdlPtr<SDL_Texture> screenTexture;  // the back buffer's copy on the window renderer
    bool screenTextureLost = false;
    // The window's own pixels, ARGB8888, persistent: what was drawn stays until drawn
    // over, so presenting again shows the same picture.
    SdlPtr<SDL_Surface> backBuffer;
    SdlPtr<SDL_Renderer> renderer;      // software renderer drawing into backBuffer
    // The 640 x 480 layout lies on the largest 4:3 area of the back buffer, centred;
    // one layout pixel covers scale pixels of it. The renderer's viewport is this area.
    SDL_Rect area{0, 0, kScreenWidth, kScreenHeight};
    double scale = 1.0;
    // Large drawing split over rows on a few threads, made once the layout is drawn
    // larger than 640 x 480 (full screen on a television); null in a window.
    std::unique_ptr<RowWorkers> workers;
    bool decodersBusy = false;  // some video is playing (found in each frame's advance)
    int videoFit = VideoFitStretch;
    // The rectangle the last video was drawn into (0 x 0 before the first): the next
    // song's is most likely drawn there too, so its decoder makes its first pictures
    // for it and the frame loop does not convert full-HD pictures itself.
    int lastVideoAreaW = 0, lastVideoAreaH = 0;
    bool lastVideoKeptShape = false;
    // Full screen on a display of this size instead of the desktop's (tests).
    int fullScreenW = 0, fullScreenH = 0;

    std::unique_ptr<AudioOut> audio;
    // What every song's sound follows: the key and level the host chose, and whether
    // songs opened from now on play at their measured loudness.
    SoundSettings sound;
    std::unique_ptr<TextRenderer> text;
    int defaultFont = -1;
    std::vector<ImageEntry> images;
    std::vector<std::unique_ptr<VideoPlayer>> videos;  // handle h is videos[h - 1]
    std::vector<SdlPtr<SDL_GameController>> pads;

    KeyState keys;
    bool quit = false;
    // The window system lost the window's contents (uncovered, restored, resized):
    // nothing keeps a copy, so the last picture must be shown again.
    bool repaintWanted = false;
    // A display was connected, lost or changed, or the window moved to another: in
    // full screen the window follows the display's new size.
    bool displayChanged = false;

    int blendMode = BlendNone;
    Uint8 blendParam = 255;
    Uint8 brightR = 255, brightG = 255, brightB = 255;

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

    Uint64 counterFrequency = 1;
    Uint64 lastFrameEnd = 0;

    std::mt19937 rng;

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
    PixelBuffer areaPixels() { return PixelBuffer{areaRow(0), area.w, area.h, backBuffer->pitch / 4}; }

    // A layout coordinate on the display, from the area's corner.
    int toDisplay(int v) const { return int(std::lround(double(v) * scale)); }
    // A layout rectangle on the display: each edge mapped on its own, so rectangles
    // that meet in the layout meet on the display.
    SDL_Rect toDisplay(const SDL_Rect& r) const {
        const int x0 = toDisplay(r.x), y0 = toDisplay(r.y);
        return SDL_Rect{x0, y0, toDisplay(r.x + r.w) - x0, toDisplay(r.y + r.h) - y0};
    }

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

    DrawBlend imageBlend(bool transparent) const {
        switch (blendMode) {
            case BlendAlpha: return {SDL_BLENDMODE_BLEND, blendParam};
            case BlendAdd: return {SDL_BLENDMODE_ADD, blendParam};
            default: return {transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE, 255};
        }
    }

    DrawBlend shapeBlend() const { return imageBlend(false); }

    // Antialiased glyph edges are always blended; the mode only adds opacity or adds light.
    DrawBlend textBlend() const { return imageBlend(true); }

    const ImageEntry* drawable(int handle) const {
        if (!ready || handle < 0 || size_t(handle) >= images.size()) return nullptr;
        const ImageEntry& e = images[size_t(handle)];
        return e.texture ? &e : nullptr;
    }

    SDL_Texture* opaqueTexture(ImageEntry& e) {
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
    SDL_Texture* scaledTexture(ImageEntry& e, SDL_Texture* source, int w, int h) {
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
    SDL_Texture* prepareImage(int handle, bool transparent, int w, int h) {
        if (drawable(handle) == nullptr) return nullptr;
        ImageEntry& e = images[size_t(handle)];
        SDL_Texture* t = e.texture.get();
        // Drawn opaque but blended as a whole: the image's own alpha must not count.
        if (!transparent && e.hasAlpha && blendMode != BlendNone) t = opaqueTexture(e);
        const bool fromOpaque = t != e.texture.get();
        if ((w != e.width || h != e.height) && w > 0 && h > 0) t = scaledTexture(e, t, w, h);
        DrawBlend b = imageBlend(transparent);
        // Every pixel opaque and blended at full opacity: the same as a plain copy,
        // which SDL does several times faster.
        const bool everyPixelOpaque = !e.hasAlpha || fromOpaque;
        if (b.mode == SDL_BLENDMODE_BLEND && b.alpha == 255 && everyPixelOpaque) b.mode = SDL_BLENDMODE_NONE;
        SDL_SetTextureBlendMode(t, b.mode);
        SDL_SetTextureAlphaMod(t, b.alpha);
        SDL_SetTextureColorMod(t, brightR, brightG, brightB);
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
        const ImageEntry* e = drawable(handle);
        if (e == nullptr) return false;
        width = e->width;
        height = e->height;
        return true;
    }

    void prepareShape(Color c) {
        const DrawBlend b = shapeBlend();
        SDL_SetRenderDrawBlendMode(renderer.get(), b.mode);
        SDL_SetRenderDrawColor(renderer.get(), clampByte(c.r), clampByte(c.g), clampByte(c.b), b.alpha);
    }

    VideoPlayer* video(int handle) const {
        if (handle < 1 || size_t(handle) > videos.size()) return nullptr;
        return videos[size_t(handle) - 1].get();
    }

    bool createScreenTexture() {
        if (!windowRenderer) {
            screenTextureLost = false;
            return true;
        }
        // The back buffer's bytes in the window's own layout when it has no alpha (the
        // X server's 24-bit visual): the software window renderer then copies the
        // picture with memcpy instead of masking off the alpha of every pixel.
        const Uint32 format = SDL_GetWindowPixelFormat(window.get()) == SDL_PIXELFORMAT_RGB888
                                  ? SDL_PIXELFORMAT_RGB888
                                  : SDL_PIXELFORMAT_ARGB8888;
        screenTexture.reset(SDL_CreateTexture(windowRenderer.get(), format, SDL_TEXTUREACCESS_STREAMING,
                                              backBuffer->w, backBuffer->h));
        if (!screenTexture) {
            platformLog(LogLevel::Error, "screen texture: %s", SDL_GetError());
            return false;
        }
        SDL_SetTextureBlendMode(screenTexture.get(), SDL_BLENDMODE_NONE);
        // Drawn pixel for pixel; only for the moment between a change of the window's
        // size and the next frame is it scaled, smoothly.
        SDL_SetTextureScaleMode(screenTexture.get(), SDL_ScaleModeLinear);
        screenTextureLost = false;
        return true;
    }

    // The window's size in pixels, as the window renderer draws it.
    void windowPixels(int& w, int& h) const {
        w = kScreenWidth, h = kScreenHeight;
        if (!windowRenderer) SDL_GetWindowSizeInPixels(window.get(), &w, &h);
        else if (SDL_GetRendererOutputSize(windowRenderer.get(), &w, &h) != 0) w = h = 0;
        if (w <= 0 || h <= 0) w = kScreenWidth, h = kScreenHeight;
    }

    // Lays the picture out for a back buffer of w x h: a new back buffer and its
    // renderer, everything drawn so far scaled into it, the images' textures moved
    // over and the glyphs and video pictures made afresh at the new scale. False
    // (the old layout kept) when the new back buffer cannot be had.
    bool layOut(int w, int h) {
        SdlPtr<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
        SdlPtr<SDL_Renderer> r(surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr);
        if (!r) {
            platformLog(LogLevel::Error, "back buffer %d x %d: %s", w, h, SDL_GetError());
            return false;
        }
        const double newScale = std::min(double(w) / kScreenWidth, double(h) / kScreenHeight);
        if (newScale > 1.0 && !workers)
            workers = std::make_unique<RowWorkers>(RowWorkers::helpersFor(std::thread::hardware_concurrency()));
        const int aw = std::max(1, int(std::lround(kScreenWidth * newScale)));
        const int ah = std::max(1, int(std::lround(kScreenHeight * newScale)));
        const SDL_Rect newArea{(w - aw) / 2, (h - ah) / 2, aw, ah};
        SDL_FillRect(surface.get(), nullptr, 0xFF000000u);
        if (backBuffer) {
            // The last picture stays on screen until the next frame draws anew.
            finishDrawing();
            SDL_Rect from = area;
            SDL_Rect to = newArea;
            SDL_SoftStretchLinear(backBuffer.get(), &from, surface.get(), &to);
        }
        repeated.forget();  // drawn by finishDrawing; the textures move
        repeated.makeRoom(aw, ah);
        for (ImageEntry& e : images) {
            e.opaque.reset();
            e.scaled.reset();
            e.premultipliedOf = e.foldedOf = nullptr;
            if (e.texture) e.texture = moveTexture(e.texture.get(), r.get(), e.width, e.height);
        }
        for (const std::unique_ptr<VideoPlayer>& v : videos) {
            if (v) v->dropTexture();
        }
        if (text) text->setTarget(r.get(), newScale);
        renderer = std::move(r);  // the old renderer goes after every texture of it
        backBuffer = std::move(surface);
        area = newArea;
        scale = newScale;
        lastVideoAreaW = lastVideoAreaH = 0;
        SDL_RenderSetViewport(renderer.get(), &area);
        mask.assign(size_t(area.w) * size_t(area.h), 0);
        ++maskChanges;
        saved.assign(size_t(area.w) * size_t(area.h), 0);
        maskX0 = maskY0 = maskX1 = maskY1 = 0;
        maskSavePending = maskSavedAny = false;
        staleBox = SDL_Rect{0, 0, 0, 0};
        staleMask = onlyMask = -1;
        clearPending = barsDirty = false;  // the new back buffer is black, bars and all
        if (windowRenderer && !createScreenTexture()) screenTextureLost = true;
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

    // The window took another size (full screen, another display, the television
    // switched): the picture is laid out again for it. Not while a mask screen is
    // up, whose pixels are those of the present layout; the frame after it does.
    void followWindowSize() {
        if (!ready || maskActive) return;
        int w = 0, h = 0;
        windowPixels(w, h);
        if (w != backBuffer->w || h != backBuffer->h) layOut(w, h);
    }

    void openPad(int deviceIndex) {
        if (!SDL_IsGameController(deviceIndex)) return;
        SdlPtr<SDL_GameController> pad(SDL_GameControllerOpen(deviceIndex));
        if (pad) {
            platformLog(LogLevel::Info, "pad: %s", SDL_GameControllerName(pad.get()));
            pads.push_back(std::move(pad));
        }
    }

    void closePad(SDL_JoystickID id) {
        for (auto it = pads.begin(); it != pads.end(); ++it) {
            if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(it->get())) == id) {
                pads.erase(it);
                break;
            }
        }
        keyStatePadReset(keys);
    }

    void handleEvent(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: quit = true; break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: repaintWanted = true; break;
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED: displayChanged = true; break;
                    default: break;
                }
                break;
            case SDL_DISPLAYEVENT: displayChanged = true; break;
            case SDL_KEYDOWN:
                if (!e.key.repeat) keyStatePress(keys, e.key.keysym.scancode);
                break;
            case SDL_KEYUP: keyStateRelease(keys, e.key.keysym.scancode); break;
            case SDL_MOUSEBUTTONDOWN: keyStateMouse(keys, e.button.button, true); break;
            case SDL_MOUSEBUTTONUP: keyStateMouse(keys, e.button.button, false); break;
            case SDL_CONTROLLERBUTTONDOWN: keyStatePad(keys, true); break;
            case SDL_CONTROLLERBUTTONUP: keyStatePad(keys, false); break;
            case SDL_CONTROLLERDEVICEADDED: openPad(e.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: closePad(e.cdevice.which); break;
            case SDL_RENDER_DEVICE_RESET: screenTextureLost = true; break;
            case SDL_AUDIODEVICEREMOVED:
                if (!e.adevice.iscapture && audio) audio->deviceRemoved(e.adevice.which);
                break;
            default: break;
        }
    }

    // Shows the screen texture, which holds the last presented picture.
    bool showLastPicture() {
        if (!windowRenderer) return showOnWindowSurface();
        SDL_Renderer* wr = windowRenderer.get();
        int w = 0, h = 0;
        windowPixels(w, h);
        // It covers the window, but for the moment between a change of the window's
        // size and the next frame: only then is the window cleared first (a full-HD
        // clear is a millisecond of every frame).
        if (w != backBuffer->w || h != backBuffer->h) {
            SDL_SetRenderDrawColor(wr, 0, 0, 0, 255);
            SDL_RenderClear(wr);
        }
        if (SDL_RenderCopy(wr, screenTexture.get(), nullptr, nullptr) != 0) return false;
        SDL_RenderPresent(wr);
        repaintWanted = false;
        return true;
    }

    // The back buffer copied into the window's own surface and shown. The window
    // system's 24-bit visual and the back buffer share their bytes, so the copy is a
    // memcpy; only between a change of the window's size and the next frame is it
    // scaled.
    bool showOnWindowSurface() {
        SDL_Surface* ws = SDL_GetWindowSurface(window.get());
        if (ws == nullptr) return false;
        SDL_Surface* bb = backBuffer.get();
        const SDL_PixelFormat* f = ws->format;
        const bool sameBytes = ws->w == bb->w && ws->h == bb->h && f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u &&
                               f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu;
        if (sameBytes) {
            if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
            forRowBands(bands(), 0, bb->h, bb->w, [ws, bb](int first, int end) {
                for (int y = first; y < end; ++y)
                    std::memcpy(static_cast<uint8_t*>(ws->pixels) + size_t(y) * size_t(ws->pitch),
                                static_cast<const uint8_t*>(bb->pixels) + size_t(y) * size_t(bb->pitch),
                                size_t(bb->w) * 4);
            });
            if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
        } else {
            SDL_FillRect(ws, nullptr, SDL_MapRGB(f, 0, 0, 0));
            SDL_SetSurfaceBlendMode(bb, SDL_BLENDMODE_NONE);
            if (SDL_BlitScaled(bb, nullptr, ws, nullptr) != 0) return false;
        }
        if (SDL_UpdateWindowSurface(window.get()) != 0) return false;
        repaintWanted = false;
        return true;
    }

    // During a blocking wait no frame comes to repaint the window: the last picture
    // is shown again whenever the window system asks for it.
    void repaintDuringWait() {
        if (!repaintWanted || !ready) return;
        if (windowRenderer && (screenTextureLost || !screenTexture)) return;
        showLastPicture();
    }

    void pumpPending() {
        if (!sdlStarted) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) handleEvent(e);
    }

    // Waits up to ms for one message and handles it; true when there was one.
    bool waitOneEvent(int ms, SDL_Event& e) {
        if (SDL_WaitEventTimeout(&e, ms) == 0) return false;
        handleEvent(e);
        return true;
    }

    static bool isPress(const SDL_Event& e) {
        return (e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN ||
               e.type == SDL_CONTROLLERBUTTONDOWN;
    }

    // Holds present to 60 frames per second unless vsync already did.
    void paceFrame() {
        const Uint64 now = SDL_GetPerformanceCounter();
        const Uint64 period = counterFrequency / kFramesPerSecond;
        if (lastFrameEnd == 0 || now >= lastFrameEnd + 2 * period) {
            lastFrameEnd = now;  // first frame, or after a blocking wait or a slow frame
            return;
        }
        const Uint64 deadline = lastFrameEnd + period;
        if (now + Uint64(double(period) * kVsyncHeldShare) >= deadline) {
            lastFrameEnd = now;
            return;
        }
        // One absolute sleep to the deadline: the kernel's high-resolution timers
        // wake within a fraction of a millisecond, and spinning for the last stretch
        // would cost a few percent of a core at 60 frames per second.
        const Uint64 waitNs = (deadline - now) * 1000000000ull / counterFrequency;
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += time_t(waitNs / 1000000000ull);
        until.tv_nsec += long(waitNs % 1000000000ull);
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        lastFrameEnd = deadline;  // the ideal time, so oversleeping does not drift the rate
    }
};

// ---------------------------------------------------------------------------------

SdlPlatform::SdlPlatform(SdlPlatformOptions options) : s_(std::make_unique<SdlPlatformState>()) {
    s_->options = options;
    s_->fullScreenW = options.fullScreenWidth;
    s_->fullScreenH = options.fullScreenHeight;
    // Every song starts threads of its own (the open, the decoders, the loudness
    // measurement). glibc gives threads arenas of their own, up to eight per core, and
    // each keeps what it once held, so the resident size climbed for some 50 songs
    // before it levelled off. Two arenas keep the evening's memory low and flat; the
    // threads seldom allocate at the same moment.
    mallopt(M_ARENA_MAX, 2);
    // The platform's own diagnostic log: SDL's log on stderr, the platform's notes
    // at information level, SDL's own categories from warnings up.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO);
    // Keep running, and stay on screen, while another window has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    s_->fullScreen = false;  // windowed until told otherwise
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    s_->rng.seed(std::mt19937::result_type(seed));
}

// True when the renderer is GL rasterised on the CPU (Mesa's llvmpipe, softpipe
// or swrast).
static bool isSoftwareRasterizer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    const char* text = reinterpret_cast<const char*>(name);
    platformLog(LogLevel::Info, "GL renderer: %s", text);
    return std::strstr(text, "llvmpipe") || std::strstr(text, "softpipe") || std::strstr(text, "swrast") ||
           std::strstr(text, "Software Rasterizer");
}

SdlPlatform::~SdlPlatform() { shutdown(); }

// SDL with its video, events, timer and pads; false when SDL itself does not start.
static bool startSdl(SdlPlatformState& s) {
    if (s.sdlStarted) return true;
    if (s.sdlRefused) return false;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        platformLog(LogLevel::Error, "SDL_Init: %s", SDL_GetError());
        s.sdlRefused = true;
        return false;
    }
    s.sdlStarted = true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) platformLog(LogLevel::Warn, "pads: %s", SDL_GetError());
    return true;
}

bool SdlPlatform::startVideo() {
    // SDL failing to start is init's to report, as it always was.
    if (!startSdl(*s_)) return true;
    const std::string unseen = unseenDisplayMessage();
    if (unseen.empty()) return true;
    std::fputs(unseen.c_str(), stderr);
    shutdown();
    return false;
}

int SdlPlatform::init() {
    SdlPlatformState& s = *s_;
    if (s.ready) return 0;
    if (!startSdl(s)) {
        s.sdlRefused = false;  // a later init tries again
        return -1;
    }
    platformLog(LogLevel::Info, "video driver: %s", SDL_GetCurrentVideoDriver());

    const Uint32 windowFlags = s.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    s.window.reset(SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                                    kScreenHeight, windowFlags));
    if (!s.window) {
        platformLog(LogLevel::Error, "window: %s", SDL_GetError());
        return -1;
    }
    // Vsync where the display gives it; an unpaced platform asks for none.
    const Uint32 vsync = s.options.pacedFrames ? SDL_RENDERER_PRESENTVSYNC : 0;
    // The software renderer shows its picture through the window system's own
    // shared-memory images, not through a GL texture of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    s.windowRenderer.reset(SDL_CreateRenderer(s.window.get(), -1, SDL_RENDERER_ACCELERATED | vsync));
    if (s.windowRenderer && isSoftwareRasterizer(s.windowRenderer.get())) {
        // GL drawn by the CPU (llvmpipe under Xvfb, or a machine without a GPU
        // driver) costs more than a plain copy into the window's surface for one
        // picture a frame: measured 4.7 s against 1.8 s CPU per 20 s of playback.
        platformLog(LogLevel::Info, "accelerated renderer draws on the CPU; using the window's surface");
        s.windowRenderer.reset();
    } else if (!s.windowRenderer) {
        platformLog(LogLevel::Warn, "accelerated renderer: %s; using the window's surface", SDL_GetError());
    }
    if (s.windowRenderer) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(s.windowRenderer.get(), &info);
        const bool vsynced = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        platformLog(LogLevel::Info, "renderer: %s%s", info.name, vsynced ? " (vsync)" : "");
    } else if (SDL_GetWindowSurface(s.window.get()) == nullptr) {
        platformLog(LogLevel::Error, "window surface: %s", SDL_GetError());
        return -1;
    }
    // The back buffer has the window's own pixels; the 640 x 480 layout is drawn
    // onto its largest 4:3 area, black bars around it.
    int w = 0, h = 0;
    s.windowPixels(w, h);
    if (!s.layOut(w, h) || (s.windowRenderer && !s.screenTexture)) return -1;
    SDL_SetRenderDrawColor(s.renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(s.renderer.get());
    SDL_RenderFlush(s.renderer.get());

    s.text = std::make_unique<TextRenderer>(s.renderer.get());
    s.text->setTarget(s.renderer.get(), s.scale);
    s.defaultFont = s.text->createFontUtf8(kDefaultFace, kDefaultFontSize, kDefaultFontThickness);

    s.audio = AudioOut::open();  // starts SDL's sound, with the dummy driver as fallback, and logs it

    s.counterFrequency = SDL_GetPerformanceFrequency();
    s.lastFrameEnd = 0;
    s.ready = true;
    return 0;
}

void SdlPlatform::setFullScreen(bool fullScreen) {
    SdlPlatformState& s = *s_;
    s.fullScreen = fullScreen;
    SDL_Window* w = s.window.get();
    if (w == nullptr) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
    if (fullScreen) {
        // Without a window manager (a bare X server) the full-screen request alone
        // moves nothing on screen while SDL already draws for the desktop's size, so
        // the window is first made borderless and as large as the desktop itself.
        SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
        SDL_GetDisplayBounds(display, &bounds);
        if (s.fullScreenW > 0 && s.fullScreenH > 0) bounds.w = s.fullScreenW, bounds.h = s.fullScreenH;
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowPosition(w, bounds.x, bounds.y);
        SDL_SetWindowSize(w, bounds.w, bounds.h);
        // A display size given for tests is the borderless window alone: the desktop
        // mode of a driver without a display would override it.
        const bool givenSize = s.fullScreenW > 0 && s.fullScreenH > 0;
        if (!givenSize && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            platformLog(LogLevel::Warn, "full screen: %s", SDL_GetError());
        platformLog(LogLevel::Info, "full screen: %d x %d", bounds.w, bounds.h);
    } else {
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowBordered(w, SDL_TRUE);
        SDL_SetWindowSize(w, kScreenWidth, kScreenHeight);
        SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_ShowCursor(fullScreen ? SDL_DISABLE : SDL_ENABLE);
    s.pumpPending();
    s.followWindowSize();
}

void SdlPlatform::shutdown() {
    SdlPlatformState& s = *s_;
    if (!s.sdlStarted) return;
    s.ready = false;
    s.videos.clear();  // before the audio device and the renderer they use
    s.images.clear();
    s.text.reset();
    s.audio.reset();
    s.pads.clear();
    s.screenTexture.reset();
    s.windowRenderer.reset();
    s.renderer.reset();
    s.backBuffer.reset();
    s.window.reset();
    s.maskActive = false;
    s.heldTurn.held = false;
    SDL_Quit();
    s.sdlStarted = false;
}

// --- Per frame -----------------------------------------------------------------------

int SdlPlatform::processMessages() {
    SdlPlatformState& s = *s_;
    s.pumpPending();
    if (s.displayChanged) {
        s.displayChanged = false;
        // The desktop's new size: the window is made as large as it again.
        if (s.fullScreen && s.window) setFullScreen(true);
    }
    s.followWindowSize();
    keyStateEndPump(s.keys);
    // The frame starts here: each video takes the picture due now, which this
    // frame then draws and presents a few milliseconds later, and finds its end, so
    // the frame's status, position and draw all see the same video.
    s.decodersBusy = false;
    for (const std::unique_ptr<VideoPlayer>& v : s.videos) {
        if (!v) continue;
        v->advance();
        if (v->status() == 1) s.decodersBusy = true;
    }
    return s.quit ? 1 : 0;
}

int SdlPlatform::clearScreen() {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    s.prepareDraw();  // the clear itself is told when it is done
    SDL_RenderFlush(s.renderer.get());  // what was drawn before lands before the clear
    s.clearPending = true;
    return 0;
}

int SdlPlatform::present() {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    s.finishDrawing();
    if (s.screenTextureLost && !s.createScreenTexture()) return -1;
    s.followWindowSize();
    SDL_Surface* bb = s.backBuffer.get();
    if (s.windowRenderer && SDL_UpdateTexture(s.screenTexture.get(), nullptr, bb->pixels, bb->pitch) != 0) {
        platformLog(LogLevel::Error, "present: %s", SDL_GetError());
        return -1;
    }
    if (!s.showLastPicture()) {
        platformLog(LogLevel::Error, "present: %s", SDL_GetError());
        return -1;
    }
    if (s.options.pacedFrames) s.paceFrame();
    return 0;
}

// --- Time, input, chance ---------------------------------------------------------------

void SdlPlatform::waitMs(int ms) {
    SdlPlatformState& s = *s_;
    if (!s.options.realWaits || ms <= 0) {
        s.pumpPending();
        return;
    }
    if (!s.sdlStarted) {
        SDL_Delay(Uint32(ms));
        return;
    }
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 end = SDL_GetPerformanceCounter() + Uint64(ms) * freq / 1000;
    SDL_Event e;
    for (Uint64 now = SDL_GetPerformanceCounter(); now < end; now = SDL_GetPerformanceCounter()) {
        const int left = int(((end - now) * 1000 + freq - 1) / freq);
        if (s.waitOneEvent(std::min(left, kWaitSliceMs), e)) s.pumpPending();
        s.repaintDuringWait();
    }
}

void SdlPlatform::waitKeyPress() {
    SdlPlatformState& s = *s_;
    if (!s.options.realWaits || !s.sdlStarted) {
        s.pumpPending();
        return;
    }
    SDL_Event e;
    // First until nothing is held, so the key that led here does not end the wait.
    while (!s.quit && keyStateAnyHeld(s.keys)) {
        s.waitOneEvent(kWaitSliceMs, e);
        s.repaintDuringWait();
    }
    // Then until a new press.
    while (!s.quit) {
        const bool press = s.waitOneEvent(kWaitSliceMs, e) && SdlPlatformState::isPress(e);
        s.repaintDuringWait();
        if (press) break;
    }
}

int SdlPlatform::keyDown(int scanCode) { return keyStateIsDown(s_->keys, scanCode) ? 1 : 0; }

DateTime SdlPlatform::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    DateTime d;
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec;
    return d;
}

int SdlPlatform::random(int n) {
    if (n <= 0) return 0;
    std::uniform_int_distribution<int> pick(0, n);
    return pick(s_->rng);
}

// --- Drawing state -----------------------------------------------------------------------

void SdlPlatform::setBlendMode(int mode, int param) {
    SdlPlatformState& s = *s_;
    s.blendMode = (mode == BlendAlpha || mode == BlendAdd) ? mode : BlendNone;
    s.blendParam = clampByte(param);
}

void SdlPlatform::setBrightness(int r, int g, int b) {
    SdlPlatformState& s = *s_;
    s.brightR = clampByte(r);
    s.brightG = clampByte(g);
    s.brightB = clampByte(b);
}

// --- Images and masks --------------------------------------------------------------------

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

int SdlPlatform::loadImage(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    ImageTarget target;
    target.renderer = s.renderer.get();
    const bool read = pngReadArgbInto(path, &ImageTarget::place, &target);
    if (!read) {
        if (target.pixels) SDL_UnlockTexture(target.texture.get());
        platformLog(LogLevel::Warn, "image %s: cannot be read", path ? path : "(null)");
        return -1;
    }
    ImageEntry e;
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

int SdlPlatform::loadMask(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    PngPixels png;
    if (!pngReadArgb(path, png)) {
        platformLog(LogLevel::Warn, "mask %s: cannot be read", path ? path : "(null)");
        return -1;
    }
    ImageEntry e;
    e.isMask = true;
    e.width = png.width;
    e.height = png.height;
    e.mask.resize(png.argb.size());
    for (size_t i = 0; i < png.argb.size(); ++i) e.mask[i] = uint8_t(png.argb[i] & 0xFF);
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

void SdlPlatform::drawImage(int x, int y, int image, bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.imageSize(image, w, h)) return;
    // The same size wherever it stands, so a moving image is scaled once.
    const SDL_Rect dst{s.toDisplay(x), s.toDisplay(y), std::max(1, s.toDisplay(w)), std::max(1, s.toDisplay(h))};
    SDL_Texture* t = s.prepareImage(image, transparent, dst.w, dst.h);
    if (t == nullptr || s.drawOwn(t, dst)) return;
    s.beforeDraw();
    SDL_RenderCopy(s.renderer.get(), t, nullptr, &dst);
}

void SdlPlatform::drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.imageSize(image, w, h)) return;
    int flip = SDL_FLIP_NONE;
    const SDL_Rect dst = s.toDisplay(cornersRect(x1, y1, x2, y2, flip));
    if (dst.w == 0 || dst.h == 0) return;
    SDL_Texture* t = s.prepareImage(image, transparent, dst.w, dst.h);
    if (t == nullptr || (flip == SDL_FLIP_NONE && s.drawOwn(t, dst))) return;
    s.beforeDraw();
    if (flip == SDL_FLIP_NONE) SDL_RenderCopy(s.renderer.get(), t, nullptr, &dst);
    else SDL_RenderCopyEx(s.renderer.get(), t, nullptr, &dst, 0.0, nullptr, SDL_RendererFlip(flip));
}

void SdlPlatform::drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                                   bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.imageSize(image, w, h) || !(scale > 0.0)) return;
    // On a scaled layout the image is first scaled smoothly, once, to the display's
    // scale; the turn then samples that picture.
    const int sw = std::max(1, s.toDisplay(w)), sh = std::max(1, s.toDisplay(h));
    SDL_Texture* t = s.prepareImage(image, transparent, sw, sh);
    if (t == nullptr) return;
    int tw = 0, th = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    const double fx = double(tw) / double(w), fy = double(th) / double(h);
    // Pixel (cx, cy) lands on (x, y); the image is scaled and turned about that point.
    const double at[6] = {x * s.scale, y * s.scale, cx * fx, cy * fy, scale * s.scale / fx, angle};
    const BlitModulation set = SdlPlatformState::textureModulation(t);
    const bool addsLight = set.blend == BlitBlend::Add && set.a == 255 && set.r == 255 && set.g == 255 && set.b == 255;
    const bool aboutCentre = addsLight && 2 * cx == w && 2 * cy == h;
    ImageEntry& e = s.images[size_t(image)];
    SdlPlatformState::HeldTurn& held = s.heldTurn;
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
        held = SdlPlatformState::HeldTurn{true, image, t, src, mod, {at[0], at[1], at[2], at[3], at[4], at[5]},
                                          s.maskChanges};
    } else {
        s.drawTurned(src, mod, at);
    }
    SDL_UnlockTexture(t);
}

void SdlPlatform::drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    s.beforeDraw();
    s.prepareShape(color);
    if (thickness <= 1 && s.scale == 1.0) {
        SDL_RenderDrawLine(s.renderer.get(), x1, y1, x2, y2);
        return;
    }
    // A thick line, or any line on a scaled layout, is a quad around the centre line
    // through the pixel centres, as wide as the line is on the display.
    const float sc = float(s.scale);
    const float width = float(std::max(thickness, 1)) * sc;
    const float dx = float(x2 - x1) * sc, dy = float(y2 - y1) * sc;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) {
        const SDL_Rect dot = s.toDisplay(SDL_Rect{x1 - thickness / 2, y1 - thickness / 2, std::max(thickness, 1),
                                                  std::max(thickness, 1)});
        SDL_RenderFillRect(s.renderer.get(), &dot);
        return;
    }
    const float half = width * 0.5f;
    const float nx = -dy / len * half, ny = dx / len * half;
    float ax = (float(x1) + 0.5f) * sc, ay = (float(y1) + 0.5f) * sc;
    float bx = (float(x2) + 0.5f) * sc, by = (float(y2) + 0.5f) * sc;
    if (thickness <= 1) {
        // A thin line covers its end pixels whole, as one pixel wide line does.
        const float ex = dx / len * sc * 0.5f, ey = dy / len * sc * 0.5f;
        ax -= ex, ay -= ey, bx += ex, by += ey;
    }
    const DrawBlend b = s.shapeBlend();
    const SDL_Color c{clampByte(color.r), clampByte(color.g), clampByte(color.b), b.alpha};
    const SDL_Vertex v[4] = {
        {{ax + nx, ay + ny}, c, {0, 0}},
        {{ax - nx, ay - ny}, c, {0, 0}},
        {{bx - nx, by - ny}, c, {0, 0}},
        {{bx + nx, by + ny}, c, {0, 0}},
    };
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(s.renderer.get(), nullptr, v, 4, kQuad, 6);
}

void SdlPlatform::drawFilledBox(int x1, int y1, int x2, int y2, Color color) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    s.beforeDraw();
    int flip = 0;
    const SDL_Rect r = s.toDisplay(cornersRect(x1, y1, x2, y2, flip));
    if (r.w == 0 || r.h == 0) return;
    s.prepareShape(color);
    SDL_RenderFillRect(s.renderer.get(), &r);
}

void SdlPlatform::createMaskScreen() {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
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
void enlargeMask(ImageEntry& e, int x, int y, double scale, const SDL_Rect& area) {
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

void SdlPlatform::drawMask(int x, int y, int mask) {
    SdlPlatformState& s = *s_;
    if (!s.ready || !s.maskActive || mask < 0 || size_t(mask) >= s.images.size()) return;
    ImageEntry& e = s.images[size_t(mask)];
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

void SdlPlatform::deleteMaskScreen() {
    SdlPlatformState& s = *s_;
    if (!s.ready || !s.maskActive) return;
    s.finishDrawing();
    s.maskActive = false;
    s.maskSavePending = s.maskSavedAny = false;
}

// --- Text ------------------------------------------------------------------------------------

void SdlPlatform::drawText(int x, int y, const char* text, Color color) {
    drawTextWithFont(x, y, text, color, s_->defaultFont);
}

int SdlPlatform::createFont(const char* face, int size, int thickness) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    return s.text->createFont(face, size, thickness);
}

void SdlPlatform::drawTextWithFont(int x, int y, const char* text, Color color, int font) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    s.prepareDraw();
    const SDL_Color c{clampByte(color.r), clampByte(color.g), clampByte(color.b), 255};
    const PixelBuffer target = s.areaPixels();
    const SDL_Rect box = s.text->drawText(font, s.toDisplay(x), s.toDisplay(y), text, c, s.textBlend(), target);
    s.repeated.wrote(box.x, box.y, box.x + box.w, box.y + box.h);
}

// --- Video -------------------------------------------------------------------------------------

static_assert(VideoPlayer::kOpening == kVideoOpening);

int SdlPlatform::openVideo(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready || path == nullptr) return -1;
    // Opened in the background: a stalled share or a slow disk never holds a frame.
    std::unique_ptr<VideoPlayer> player = VideoPlayer::openInBackground(path, s.audio.get(), s.sound);
    if (!player) {
        platformLog(LogLevel::Warn, "video %s: cannot be played (not a local file)", path);
        return -1;
    }
    player->expectPictureArea(s.lastVideoAreaW, s.lastVideoAreaH, s.lastVideoKeptShape);
    s.videos.push_back(std::move(player));
    return int(s.videos.size());
}

int64_t SdlPlatform::videoLength(int video) {
    VideoPlayer* v = s_->video(video);
    return v ? v->length100ns() : -1;
}

void SdlPlatform::playVideo(int video) {
    if (VideoPlayer* v = s_->video(video)) v->play();
}

void SdlPlatform::pauseVideo(int video) {
    if (VideoPlayer* v = s_->video(video)) v->pause();
}

void SdlPlatform::seekVideo(int video, int ms) {
    if (VideoPlayer* v = s_->video(video)) v->seekMs(ms);
}

int SdlPlatform::videoStatus(int video) {
    VideoPlayer* v = s_->video(video);
    return v ? v->status() : -1;
}

int SdlPlatform::videoPosition(int video) {
    VideoPlayer* v = s_->video(video);
    return v ? v->positionMs() : -1;
}

void SdlPlatform::drawVideo(int x1, int y1, int x2, int y2, int video) {
    SdlPlatformState& s = *s_;
    VideoPlayer* v = s.video(video);
    if (v == nullptr || !s.ready) return;
    int flip = 0;
    const SDL_Rect dst = s.toDisplay(cornersRect(x1, y1, x2, y2, flip));
    // As large as the whole display allows: drawn outside the layout's area too, the
    // renderer's viewport opened to the whole back buffer meanwhile.
    const bool onDisplay = s.videoFit == VideoFitKeepShapeOnDisplay;
    // A picture over the whole layout (its bars included, which the player paints
    // black) leaves nothing of the pending clear to see.
    const bool coversLayout = dst.x <= 0 && dst.y <= 0 && dst.x + dst.w >= s.area.w && dst.y + dst.h >= s.area.h;
    if (!s.maskActive && v->hasPicture() && dst.w > 0 && dst.h > 0 && (onDisplay || coversLayout))
        s.clearNow(true);
    s.beforeDraw();
    if (dst.w == 0 || dst.h == 0) return;
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), nullptr);
    if (onDisplay) s.barsDirty = true;
    const SDL_Rect area = onDisplay ? SDL_Rect{0, 0, s.backBuffer->w, s.backBuffer->h} : dst;
    const PixelBuffer pixels = onDisplay ? PixelBuffer{s.pixelRow(0), s.backBuffer->w, s.backBuffer->h,
                                                       s.backBuffer->pitch / 4}
                                         : PixelBuffer{s.areaRow(0), s.area.w, s.area.h, s.backBuffer->pitch / 4};
    // Where the picture landed, in display pixels of the viewport in force: what is
    // drawn over the picture goes here, into this rectangle, before the viewport is
    // put back.
    const SDL_Rect shown = v->draw(s.renderer.get(), area, s.videoFit != VideoFitStretch, &pixels, s.videoBands());
    (void)shown;
    s.lastVideoAreaW = area.w, s.lastVideoAreaH = area.h, s.lastVideoKeptShape = s.videoFit != VideoFitStretch;
    if (onDisplay) SDL_RenderSetViewport(s.renderer.get(), &s.area);
}

void SdlPlatform::setVideoFit(int fit) {
    s_->videoFit = (fit == VideoFitKeepShape || fit == VideoFitKeepShapeOnDisplay) ? fit : VideoFitStretch;
}

void SdlPlatform::releaseVideo(int video) {
    SdlPlatformState& s = *s_;
    if (video >= 1 && size_t(video) <= s.videos.size()) s.videos[size_t(video) - 1].reset();
}

SoundChoice SdlPlatform::nextVideoSoundChoice(int video) {
    VideoPlayer* v = s_->video(video);
    return v ? v->nextSoundChoice() : SoundChoice{};
}

void SdlPlatform::showVideoLyrics(int video, bool shown) {
    if (VideoPlayer* v = s_->video(video)) v->showLyrics(shown);
}

// --- Sound -----------------------------------------------------------------------------------

static_assert(kSoundSilentDb == kChainSilentDb);

void SdlPlatform::setSoundKey(int semitones) {
    SdlPlatformState& s = *s_;
    s.sound.key = std::clamp(semitones, -kSoundKeyLimit, kSoundKeyLimit);
    for (const std::unique_ptr<VideoPlayer>& v : s.videos) {
        if (v) v->setSoundKey(s.sound.key);
    }
}

void SdlPlatform::setSoundVolumeDb(int dB) {
    SdlPlatformState& s = *s_;
    s.sound.volumeDb = std::clamp(dB, kSoundSilentDb, 0);
    for (const std::unique_ptr<VideoPlayer>& v : s.videos) {
        if (v) v->setSoundVolumeDb(s.sound.volumeDb);
    }
}

void SdlPlatform::setSoundLoudnessMatched(bool on) { s_->sound.loudnessMatched = on; }

// --- For tests and benchmarks ---------------------------------------------------------------

uint32_t SdlPlatform::backBufferPixel(int x, int y) {
    SdlPlatformState& s = *s_;
    if (!s.ready || x < 0 || y < 0 || x >= s.backBuffer->w || y >= s.backBuffer->h) return 0;
    s.finishDrawing();
    return s.pixelRow(y)[x];
}

bool SdlPlatform::copyBackBuffer(uint32_t* out) {
    SdlPlatformState& s = *s_;
    if (!s.ready || out == nullptr) return false;
    s.finishDrawing();
    const int w = s.backBuffer->w;
    for (int y = 0; y < s.backBuffer->h; ++y) std::copy_n(s.pixelRow(y), w, out + size_t(y) * size_t(w));
    return true;
}

SDL_Rect SdlPlatform::backBufferSize() const {
    const SdlPlatformState& s = *s_;
    if (!s.ready) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{0, 0, s.backBuffer->w, s.backBuffer->h};
}

SDL_Rect SdlPlatform::layoutArea() const { return s_->area; }

void SdlPlatform::finishHeldDrawing() {
    if (s_->ready) s_->settleHeldDrawing();
}

int SdlPlatform::keptPicturesShown() const { return s_->repeated.putBackCount(); }

int SdlPlatform::keptPicturesShownInPart() const { return s_->repeated.partialPutBackCount(); }

int SdlPlatform::textWidth(const char* text, int font) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return 0;
    return s.text->measureText(font < 0 ? s.defaultFont : font, text);
}

double SdlPlatform::videoAvOffsetSeconds(int video) {
    VideoPlayer* v = s_->video(video);
    return v ? v->lastAvOffsetSeconds() : 0.0;
}
