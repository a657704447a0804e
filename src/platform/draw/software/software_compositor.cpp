// The software canvas's compositor: the pending clear, the held draws and their
// kept picture, the mask screen's saved pixels put back, and a new layout.
#include <algorithm>
#include <thread>

#include "platform/draw/software/software_canvas_state.h"
#include "platform/platform_log.h"

namespace draw {

// Held draws settle before the pending clear is looked at, since they were issued ahead of it and
// would otherwise land on top of it. With areaCovered true the caller is about to write every
// pixel of the layout opaque, so only the bars are painted here.
void SoftwareCanvas::State::clearNow(bool areaCovered) {
    settleHeldDrawing();
    if (!clearPending) return;
    clearPending = false;
    SDL_Surface* bb = backBuffer.get();
    SDL_SetClipRect(bb, nullptr);  // the renderer sets its own again before it draws
    if (barsDirty) {
        // Top, bottom, left and right of the layout. A 1440 x 1080 area at (240, 0) in a 1920 x
        // 1080 buffer gives two bars of height 0, which are skipped, and two 240 wide.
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

// Blocked pixels go back last: SDL's queued draws must have reached the back buffer first, or they
// would cover the restored ones. The saved pixels and flags stay as they are, so this may run more
// than once during a mask screen.
void SoftwareCanvas::State::finishDrawing() {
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

// Saves the blocked pixels just before the first drawing that could cover them; later calls stop
// at the flag. The clear comes first, so what is saved is the picture after it.
void SoftwareCanvas::State::prepareDraw() {
    clearNow();
    if (!maskSavePending) return;
    maskSavePending = false;
    // From here on mask() saves newly blocked pixels at once, because drawing has begun.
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

// Zeroes just the box the last mask screen left filled. Raising maskChanges keeps open runs and a
// held turn worked out from the old values from being used again.
void SoftwareCanvas::State::clearStaleMask() {
    ++maskChanges;
    for (int y = staleBox.y; y < staleBox.y + staleBox.h; ++y)
        std::fill_n(&mask[size_t(y) * size_t(area.w) + size_t(staleBox.x)], staleBox.w, uint8_t(0));
    staleBox = SDL_Rect{0, 0, 0, 0};
    staleMask = -1;
}

BlitModulation SoftwareCanvas::State::modulation(SDL_Texture* t) {
    BlitModulation mod = textureModulation(t);
    if (maskActive) {
        // Old values must go before the mask is handed out, or the blit would skip pixels that are
        // no longer blocked.
        if (staleBox.w > 0) clearStaleMask();
        mod.skip = mask.data();
    }
    return mod;
}

// Returns false when the texture is not exactly the target's size or cannot be locked, and image()
// then draws through SDL. True may also mean the draw is only held.
bool SoftwareCanvas::State::drawOwn(SDL_Texture* t, const SDL_Rect& dst) {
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
    // A covering draw starts a new run, and a smaller one joins only while a run is held. Under a
    // mask screen everything is drawn at once.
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

// Also replays held draws, using the modulation stored with each one, so later changes to the
// texture's settings do not alter them.
bool SoftwareCanvas::State::drawStraight(const HeldDraw& d) {
    auto* t = static_cast<SDL_Texture*>(const_cast<void*>(d.source));
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) return false;
    // The pitch comes in bytes and the buffer counts pixels of four bytes: 3280 becomes 820.
    const ConstPixelBuffer from{static_cast<const uint32_t*>(pixels), d.w, d.h, pitch / 4};
    if (d.plainCopy)
        copyStraightInBands(bands(), areaPixels(), from, d.x, d.y);
    else
        blitStraightInBands(bands(), areaPixels(), from, d.x, d.y, d.mod);
    SDL_UnlockTexture(t);
    repeated.wrote(d.x, d.y, d.x + d.w, d.y + d.h);
    return true;
}

void SoftwareCanvas::State::drawTurned(ConstPixelBuffer src, const BlitModulation& mod,
                                       const double (&at)[6]) {
    blitRotatedInBands(bands(), areaPixels(), src, at[0], at[1], at[2], at[3], at[4], at[5], mod);
    // Each span is reported one pixel wider on every side: row 10 from 20 to 30 becomes x 19 to
    // 31, rows 9 to 11.
    turnedSpans(area.w, area.h, src.width, src.height, at[0], at[1], at[2], at[3], at[4], at[5],
                [this](int row, int x0, int x1) { repeated.wrote(x0 - 1, row - 1, x1 + 1, row + 2); });
}

void SoftwareCanvas::State::settleHeldDrawing() {
    if (heldTurn.held) {
        // Dropped before drawing, so the turn is drawn once.
        heldTurn.held = false;
        drawTurned(heldTurn.src, heldTurn.mod, heldTurn.at);
    }
    if (!repeated.holding()) return;
    SDL_RenderFlush(renderer.get());
    repeated.settle(areaPixels(), bands(), [this](const HeldDraw& d) { drawStraight(d); });
}

// The new surface and renderer are made first, so a failure returns with the old layout still
// usable.
bool SoftwareCanvas::State::layOut(int w, int h, const SDL_Rect& newArea, double newScale) {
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
    // Opaque and scaled copies belong to the old renderer and are made again when next needed.
    // Masks have no texture to move.
    for (SoftwareImage& e : images) {
        e.opaque.reset();
        e.scaled.reset();
        e.premultipliedOf = e.foldedOf = nullptr;
        if (e.texture) e.texture = moveTexture(e.texture.get(), r.get(), e.width, e.height);
    }
    renderer = std::move(r);  // the old renderer goes after every texture of it
    // The old surface is released after the renderer that draws into it.
    backBuffer = std::move(surface);
    area = newArea;
    scale = newScale;
    SDL_RenderSetViewport(renderer.get(), &area);
    mask.assign(size_t(area.w) * size_t(area.h), 0);
    ++maskChanges;
    saved.assign(size_t(area.w) * size_t(area.h), 0);
    // An open mask screen stays open, but blocks nothing until mask() is called again.
    maskX0 = maskY0 = maskX1 = maskY1 = 0;
    maskSavePending = maskSavedAny = false;
    staleBox = SDL_Rect{0, 0, 0, 0};
    staleMask = onlyMask = -1;
    clearPending = barsDirty = false;  // the new back buffer is black, bars and all
    platformLog(LogLevel::Info, "picture: %d x %d, layout %d x %d at (%d, %d)", w, h, area.w, area.h, area.x,
                area.y);
    return true;
}

// Must run while the old renderer lives, as its texture is read through a lock. On failure the
// result is empty, and drawable() then refuses that image.
SdlPtr<SDL_Texture> SoftwareCanvas::State::moveTexture(SDL_Texture* old, SDL_Renderer* to, int w, int h) {
    SdlPtr<SDL_Texture> t(SDL_CreateTexture(to, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    void* from = nullptr;
    int pitch = 0;
    if (!t || SDL_LockTexture(old, nullptr, &from, &pitch) != 0) return nullptr;
    SDL_UpdateTexture(t.get(), nullptr, from, pitch);
    SDL_UnlockTexture(old);
    return t;
}

}  // namespace draw
