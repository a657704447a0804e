/*
 * Samples a placed mask into one byte per display pixel, and reads mask values from a PNG. The box
 * is clipped first, then source columns are worked out once and shared by its rows.
 */
#include "platform/draw/mask_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform_log.h"
#include "platform/png_image.h"

bool maskOnDisplay(const std::vector<uint8_t>& mask, int width, int height, int x, int y, double scale,
                   const SDL_Rect& area, SDL_Rect& box, std::vector<uint8_t>& shown) {
    // Both edges are rounded, not the width, so masks that touch in the layout touch on the
    // display: at scale 1.5, layout pixel 1 covers display pixel 2 and layout pixel 2 starts at 3.
    auto display = [scale](int v) { return int(std::lround(double(v) * scale)); };
    const int x0 = std::max(display(x), 0), y0 = std::max(display(y), 0);
    const int x1 = std::min(display(x + width), area.w), y1 = std::min(display(y + height), area.h);
    box = SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    shown.assign(size_t(box.w) * size_t(box.h), 0);
    // Also stops a mask of zero width or height before the clamp below, whose upper bound would be
    // -1.
    if (shown.empty()) return false;
    auto maskPixel = [scale](int at, int from, int size) {
        // A centre can land on the far edge: one mask pixel at 0, scale 1.5, covers display pixels
        // 0 and 1, and 1.5 / 1.5 gives 1, clamped to 0.
        return std::clamp(int(std::floor((at + 0.5) / scale)) - from, 0, size - 1);
    };
    std::vector<int> columns(size_t(box.w));
    for (int px = x0; px < x1; ++px) columns[size_t(px - x0)] = maskPixel(px, x, width);
    for (int py = y0; py < y1; ++py) {
        const int from = maskPixel(py, y, height);
        uint8_t* out = &shown[size_t(py - y0) * size_t(box.w)];
        if (py > y0 && from == maskPixel(py - 1, y, height)) {
            std::memcpy(out, out - box.w, size_t(box.w));  // the same mask row again
            continue;
        }
        const uint8_t* src = &mask[size_t(from) * size_t(width)];
        for (int i = 0; i < box.w; ++i) out[i] = src[columns[size_t(i)]];
    }
    return std::any_of(shown.begin(), shown.end(), [](uint8_t v) { return v != 0; });
}

bool readMaskValues(const char* path, int& width, int& height, std::vector<uint8_t>& values) {
    PngPixels png;
    if (!pngReadArgb(path, png)) {
        platformLog(LogLevel::Warn, "mask %s: cannot be read", path ? path : "(null)");
        return false;
    }
    width = png.width;
    height = png.height;
    values.resize(png.argb.size());
    for (size_t i = 0; i < png.argb.size(); ++i) values[i] = uint8_t(png.argb[i] & 0xFF);
    return true;
}
