// The GPU canvas's mask screen, without reading pixels back. When a mask comes, the
// target's pixels it blocks are kept in a texture (the target copied, then cut down
// to the blocked pixels through the masks' alpha); drawing goes on freely; and when
// anyone looks, the blocked pixels are cut out of the target and the kept ones added
// into the holes. A pixel blocked earlier keeps its earlier value: the target is put
// right before each new copy.
#include <algorithm>
#include <vector>

#include "platform/draw/gpu/gpu_blend_modes.h"
#include "platform/draw/gpu/gpu_canvas_state.h"
#include "platform/draw/mask_values.h"

namespace draw {

void GpuCanvas::State::putBackBlocked() {
    if (!maskActive || !maskAny || maskBox.w <= 0 || maskBox.h <= 0) return;
    toTarget();
    SDL_SetTextureBlendMode(blocked.get(), kCutOut);
    SDL_RenderCopy(renderer, blocked.get(), &maskBox, &maskBox);
    SDL_SetTextureBlendMode(kept.get(), kAddBoth);
    SDL_RenderCopy(renderer, kept.get(), &maskBox, &maskBox);
}

void GpuCanvas::beginMaskScreen() {
    State& s = *s_;
    if (!s.target) return;
    s.putBackBlocked();  // a second create starts over from a clear mask
    s.maskActive = true;
    s.maskAny = false;
    s.maskBox = SDL_Rect{0, 0, 0, 0};
}

namespace {

// The mask's values where it is placed, as a texture of its box: white, opaque where
// the mask blocks.
void showMask(GpuCanvas::State& s, GpuImage& e, int x, int y) {
    if (e.shownScale == s.scale && e.shownX == x && e.shownY == y) return;
    e.shownX = x, e.shownY = y, e.shownScale = s.scale;
    e.shown.reset();
    std::vector<uint8_t> values;
    e.shownAny = maskOnDisplay(e.mask, e.width, e.height, x, y, s.scale, s.area, e.shownBox, values);
    if (!e.shownAny) return;
    std::vector<uint32_t> pixels(values.size());
    std::transform(values.begin(), values.end(), pixels.begin(),
                   [](uint8_t v) { return v != 0 ? 0xFFFFFFFFu : 0x00FFFFFFu; });
    e.shown = s.makeStatic(pixels.data(), e.shownBox.w, e.shownBox.h, SDL_ScaleModeNearest);
    e.shownAny = e.shown != nullptr;
}

SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
    if (a.w <= 0 || a.h <= 0) return b;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void GpuCanvas::mask(int mask, int x, int y) {
    State& s = *s_;
    if (!s.target || !s.maskActive || mask < 0 || size_t(mask) >= s.images.size()) return;
    GpuImage& e = s.images[size_t(mask)];
    if (!e.isMask || e.width <= 0 || e.height <= 0) return;
    showMask(s, e, x, y);
    if (!e.shownAny) return;
    if (!s.blocked) s.blocked = s.makeTarget(s.area.w, s.area.h);
    if (!s.kept) s.kept = s.makeTarget(s.area.w, s.area.h);
    if (!s.blocked || !s.kept) return;
    // The target right where earlier masks block, then kept whole for now.
    s.putBackBlocked();
    s.into(s.kept.get());
    SDL_RenderCopy(s.renderer, s.target.get(), &s.area, nullptr);
    // This mask joins the others.
    s.into(s.blocked.get());
    if (!s.maskAny) {
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 0);
        SDL_RenderClear(s.renderer);
    }
    SDL_SetTextureBlendMode(e.shown.get(), SDL_BLENDMODE_BLEND);
    SDL_RenderCopy(s.renderer, e.shown.get(), nullptr, &e.shownBox);
    s.maskAny = true;
    s.maskBox = unite(s.maskBox, e.shownBox);
    // What is kept: the blocked pixels alone.
    s.into(s.kept.get());
    SDL_SetTextureBlendMode(s.blocked.get(), kKeepWhere);
    SDL_RenderCopy(s.renderer, s.blocked.get(), nullptr, nullptr);
    s.toTarget();
}

void GpuCanvas::endMaskScreen() {
    State& s = *s_;
    if (!s.target || !s.maskActive) return;
    s.putBackBlocked();
    s.maskActive = s.maskAny = false;
}

bool GpuCanvas::maskScreenUp() const {
    return s_->maskActive;
}

}  // namespace draw
