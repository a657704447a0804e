// The software canvas's state, shared by the files that draw it: the back buffer,
// the image store, the mask screen and the shortcuts' bookkeeping.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/draw/software/repeated_draws.h"
#include "platform/draw/software/rotated_blit.h"
#include "platform/draw/software/row_workers.h"
#include "platform/draw/software/software_canvas.h"
#include "platform/sdl_ptrs.h"

namespace draw {

// How drawing is blended onto the back buffer: the SDL mode and the alpha modulation.
struct DrawBlend {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255;
};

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
    bool hasAlpha = false;  // some pixel is not fully opaque
    bool isMask = false;
    std::vector<uint8_t> mask;  // mask images: the blue component of each pixel
    // A mask's values at the display's scale where it was last drawn, one byte per
    // display pixel of box (in the layout's area): the same mask drawn at the same place
    // every frame is enlarged once.
    std::vector<uint8_t> shown;
    int shownX = 0, shownY = 0;
    double shownScale = 0.0;
    SDL_Rect shownBox{0, 0, 0, 0};
    bool shownAny = false;      // some value of box is non-zero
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
    // pixel still holds its value of the moment it became blocked (a mask screen
    // under which only turned images draw never pays for the copy). pending: blocked
    // pixels not saved yet; savedAny: saved holds pixels to put back.
    bool maskSavePending = false;
    bool maskSavedAny = false;
    // A mask screen's values stay in mask after it ends: a mask screen equal to the
    // last one (the same single mask at the same place) finds them there, so they are
    // cleared (and the next mask copied in) only when another mask or place comes.
    // staleBox holds them; staleMask is the one mask they are (its handle and
    // shownVersion), or -1 when they are several.
    SDL_Rect staleBox{0, 0, 0, 0};
    int staleMask = -1;
    uint64_t staleVersion = 0;
    int onlyMask = -1;  // the single mask drawn on this mask screen so far; -1 none or several
    uint64_t onlyMaskVersion = 0;
    // The open runs of mask, row by row, for turned images; made again when mask's
    // values change (maskChanges moves), which a mask screen equal to the last never does.
    uint64_t maskChanges = 0;
    uint64_t openRunsOf = ~uint64_t(0);
    std::vector<int32_t> openFirst, openRuns;

    // A clear is left pending until something touches the back buffer: where an
    // opaque picture covers the whole layout next, clearing 8 MB of a full-HD back
    // buffer under it would be wasted.
    // The bars beside the layout stay black unless a video drew over them.
    bool clearPending = false;
    bool barsDirty = false;
    // The frame's opening picture and the images straight over it, held back: when a
    // frame draws what the last one drew, the result is copied from the one kept.
    RepeatedDraws repeated;
    // A turned image adding light at full strength about its own centre, held back
    // until anything else draws or looks: when the same turn comes again half a turn
    // apart, the pair is one draw of the image added to itself turned half a turn
    // (foldHalfTurn), half the pixels read.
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
    void clearNow(bool areaCovered = false);

    // Pending drawing done and blocked pixels restored: the back buffer is final.
    void finishDrawing();

    // Before anything but a turned image draws: blocked pixels not saved yet are saved
    // now, while they still hold their blocked-time values. The drawing may write
    // anywhere in the area.
    void beforeDraw() {
        prepareDraw();
        repeated.wroteAnything();
    }
    // The same for a drawing that tells repeated where it wrote, or writes nothing.
    void prepareDraw();

    static DrawBlend imageBlend(bool transparent, const Paint& paint);

    static DrawBlend shapeBlend(const Paint& paint) { return imageBlend(false, paint); }

    // Antialiased glyph edges are always blended; the mode only adds opacity or adds light.
    static DrawBlend textBlend(const Paint& paint) { return imageBlend(true, paint); }

    const SoftwareImage* drawable(int handle) const;

    SDL_Texture* opaqueTexture(SoftwareImage& e);

    // The image scaled smoothly, once, from its own size to w x h; the source itself
    // when it cannot be kept at that size.
    SDL_Texture* scaledTexture(SoftwareImage& e, SDL_Texture* source, int w, int h);

    static SDL_Texture* scaledOnTheFly(SDL_Texture* source);

    // The texture to draw an image with at w x h display pixels, its blending and
    // brightness set; null for a handle that names no drawable image.
    SDL_Texture* prepareImage(int handle, bool transparent, int w, int h, const Paint& paint);

    // The blend mode, opacity and brightness set on t.
    static BlitModulation textureModulation(SDL_Texture* t);

    // The platform's own blending of t's pixels (blend mode, opacity and brightness as
    // set on it); with a mask screen up, blocked pixels are left alone.
    // The stale values of an earlier mask screen gone, before they could block.
    void clearStaleMask();

    BlitModulation modulation(SDL_Texture* t);

    // An image already at its shown size, drawn pixel for pixel by the platform's own
    // loops: SDL's software blender takes several times longer over a panel or the
    // logo at full-HD scale, its copy moves eight bytes at a time where memcpy moves
    // sixty-four, and blocked pixels are skipped rather than saved and put back. False
    // when SDL has to draw it (an image scaled on the fly).
    bool drawOwn(SDL_Texture* t, const SDL_Rect& dst);

    // An image pixel for pixel into the layout's area, by the platform's own loops.
    bool drawStraight(const HeldDraw& d);

    // A turned image onto the layout's area; repeated is told the rows it reached, a
    // pixel wider either side: a band finds its rows' pixel centres from its own
    // corner, and the last bit of rounding may differ.
    void drawTurned(ConstPixelBuffer src, const BlitModulation& mod, const double (&at)[6]);

    // The held draws land in the back buffer, or the picture kept of them.
    void settleHeldDrawing();

    // Images' pixels remade or moved: what is held lands, and nothing kept is trusted.
    void imagesChanged() {
        settleHeldDrawing();
        repeated.forget();
    }

    // The image's own size, or false for a handle that names no drawable image.
    bool imageSize(int handle, int& width, int& height) const;

    void prepareShape(SDL_Color c, const Paint& paint);

    // Lays the picture out for a back buffer of w x h: a new back buffer and its
    // renderer, everything drawn so far scaled into it, the images' textures moved
    // over. False (the old layout kept) when the new back buffer cannot be had.
    bool layOut(int w, int h, const SDL_Rect& newArea, double newScale);

    // A streaming image texture's pixels in a new one on another renderer; null when
    // it cannot be made (the image then draws nothing).
    static SdlPtr<SDL_Texture> moveTexture(SDL_Texture* old, SDL_Renderer* to, int w, int h);
};

}  // namespace draw
