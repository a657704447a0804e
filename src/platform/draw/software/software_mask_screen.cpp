// The software canvas's mask screen: mask values over the layout's area, and the
// pixels they block saved when first drawn over and put back when anyone looks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/mask_values.h"
#include "platform/draw/software/software_canvas_state.h"

namespace draw {

void SoftwareCanvas::beginMaskScreen() {
    State& s = *s_;
    if (!s.backBuffer) return;
    if (s.maskActive)
        s.finishDrawing();  // a second create starts over from a clear mask
    else
        s.settleHeldDrawing();  // a held turn was drawn without one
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
    e.shownX = x, e.shownY = y, e.shownScale = scale;
    ++e.shownVersion;
    e.shownAny = maskOnDisplay(e.mask, e.width, e.height, x, y, scale, area, e.shownBox, e.shown);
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
    if (inPlace)
        s.staleBox = SDL_Rect{0, 0, 0, 0}, s.staleMask = -1;
    else if (s.staleBox.w > 0)
        s.clearStaleMask();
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
        if (firstMask)
            std::memcpy(m, src, size_t(box.w));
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

}  // namespace draw
