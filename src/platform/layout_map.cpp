/*
 * Converts layout coordinates to display pixels. onDisplay settles the scale and the centred area,
 * and the other conversions use that scale. Their results are relative to the area's corner;
 * area.x and area.y are not added here.
 */
#include "platform/layout_map.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

LayoutMap LayoutMap::onDisplay(int w, int h) {
    LayoutMap m;
    // The tighter side decides: 1920 x 1080 gives min(3, 2.25) = 2.25, an area of 1440 x 1080 with
    // x = 240.
    m.scale = std::min(double(w) / kScreenWidth, double(h) / kScreenHeight);
    const int aw = std::max(1, int(std::lround(kScreenWidth * m.scale)));
    const int ah = std::max(1, int(std::lround(kScreenHeight * m.scale)));
    m.area = SDL_Rect{(w - aw) / 2, (h - ah) / 2, aw, ah};
    return m;
}

int LayoutMap::toDisplay(int v) const {
    return int(std::lround(double(v) * scale));
}

SDL_Rect LayoutMap::toDisplay(const SDL_Rect& r) const {
    const int x0 = toDisplay(r.x), y0 = toDisplay(r.y);
    // The size is the difference of the rounded edges. At scale 1.5, columns 0 and 1 become 0..2
    // and 2..3: widths 2 and 1, with no gap.
    return SDL_Rect{x0, y0, toDisplay(r.x + r.w) - x0, toDisplay(r.y + r.h) - y0};
}

SDL_Rect cornersRect(int x1, int y1, int x2, int y2, bool& flipX, bool& flipY) {
    flipX = x2 < x1;
    flipY = y2 < y1;
    if (flipX) std::swap(x1, x2);
    if (flipY) std::swap(y1, y2);
    return SDL_Rect{x1, y1, x2 - x1, y2 - y1};
}

bool lineOnDisplay(const LayoutMap& map, int x1, int y1, int x2, int y2, int thickness, SDL_Rect& dot,
                   SDL_FPoint (&corners)[4]) {
    const float sc = float(map.scale);
    const float width = float(std::max(thickness, 1)) * sc;
    const float dx = float(x2 - x1) * sc, dy = float(y2 - y1) * sc;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Handled first, since the steps below divide by len.
    if (len == 0.0f) {
        dot = map.toDisplay(
            SDL_Rect{x1 - thickness / 2, y1 - thickness / 2, std::max(thickness, 1), std::max(thickness, 1)});
        return false;
    }
    const float half = width * 0.5f;
    // The line's normal, half the width long; a horizontal line to the right gives (0, half).
    const float nx = -dy / len * half, ny = dx / len * half;
    float ax = (float(x1) + 0.5f) * sc, ay = (float(y1) + 0.5f) * sc;
    float bx = (float(x2) + 0.5f) * sc, by = (float(y2) + 0.5f) * sc;
    if (thickness <= 1) {
        // A thin line covers its end pixels whole, as one pixel wide line does.
        const float ex = dx / len * sc * 0.5f, ey = dy / len * sc * 0.5f;
        ax -= ex, ay -= ey, bx += ex, by += ey;
    }
    corners[0] = {ax + nx, ay + ny};
    corners[1] = {ax - nx, ay - ny};
    corners[2] = {bx - nx, by - ny};
    corners[3] = {bx + nx, by + ny};
    return true;
}
