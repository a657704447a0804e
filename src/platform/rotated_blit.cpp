/*
 * Draws a scaled and turned image into a pixel buffer, source point (cx, cy) landing on (x, y), by
 * walking destination pixels and looking up the source pixel under each centre. The corners'
 * bounding box, clipped to the destination, gives the rows; slab() then narrows each row to the
 * stretch inside the source, once for u and once for v. Pixels left are tinted, then copied, added
 * or blended, and written opaque.
 */
#include "platform/rotated_blit.h"

#include <algorithm>
#include <cmath>

namespace {

inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }  // exact for v <= 255 * 255

// The range of t for which lo <= start + t * step < hi, as [first, last]; empty when
// first > last.
void slab(double start, double step, double lo, double hi, double& first, double& last) {
    // A zero step, as at angle 0, would divide by zero below; the coordinate is then constant
    // along the row, so all of it or none is inside.
    if (step == 0.0) {
        if (start >= lo && start < hi) return;  // every t
        // Stays empty through a second call, since first only grows and last only shrinks.
        first = 1.0;
        last = 0.0;
        return;
    }
    double a = (lo - start) / step, b = (hi - start) / step;
    if (a > b) std::swap(a, b);
    first = std::max(first, a);
    last = std::min(last, b);
}

}  // namespace

void blitRotated(PixelBuffer dst, ConstPixelBuffer src, double x, double y, double cx, double cy, double scale,
                  double angle, BlitModulation mod) {
    // Written as !(scale > 0.0) so that a NaN scale is turned away too.
    if (dst.pixels == nullptr || src.pixels == nullptr || src.width <= 0 || src.height <= 0 || !(scale > 0.0)) return;
    const double cosA = std::cos(angle), sinA = std::sin(angle);

    // Bounding box of the turned source on the destination.
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    const double cornersU[4] = {0.0, double(src.width), double(src.width), 0.0};
    const double cornersV[4] = {0.0, 0.0, double(src.height), double(src.height)};
    for (int i = 0; i < 4; ++i) {
        const double du = (cornersU[i] - cx) * scale, dv = (cornersV[i] - cy) * scale;
        const double px = x + du * cosA - dv * sinA, py = y + du * sinA + dv * cosA;
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    if (std::isnan(minX) || std::isnan(minY) || std::isnan(maxX) || std::isnan(maxY)) return;  // infinite scale
    // Clamped before the conversion to int: a huge scale must not overflow it.
    auto toInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    const int x0 = std::max(0, toInt(std::floor(minX))), x1 = std::min(dst.width, toInt(std::ceil(maxX)));
    const int y0 = std::max(0, toInt(std::floor(minY))), y1 = std::min(dst.height, toInt(std::ceil(maxY)));
    if (x0 >= x1 || y0 >= y1) return;

    // Inverse map: a destination step of one pixel in x or y moves this far in the source.
    const double uPerX = cosA / scale, vPerX = -sinA / scale;
    const double uPerY = sinA / scale, vPerY = cosA / scale;
    const bool modulated = mod.r != 255 || mod.g != 255 || mod.b != 255;

    for (int py = y0; py < y1; ++py) {
        // Source position of the centre of pixel (x0, py).
        const double dx = x0 + 0.5 - x, dy = py + 0.5 - y;
        const double u0 = cx + dx * uPerX + dy * uPerY;
        const double v0 = cy + dx * vPerX + dy * vPerY;
        double first = 0.0, last = double(x1 - x0 - 1);
        slab(u0, uPerX, 0.0, double(src.width), first, last);
        slab(v0, vPerX, 0.0, double(src.height), first, last);
        if (first > last) continue;
        // One pixel wider at each end against rounding in the division; the tests inside the loop
        // decide exactly.
        const int i0 = std::max(0, toInt(std::ceil(first)) - 1);
        const int i1 = std::min(x1 - x0 - 1, toInt(std::floor(last)) + 1);
        uint32_t* out = dst.pixels + size_t(py) * dst.pitch + x0;
        // The skip mask has dst.width bytes to a row, not dst.pitch.
        const uint8_t* blocked = mod.skip ? mod.skip + size_t(py) * dst.width + x0 : nullptr;
        for (int i = i0; i <= i1; ++i) {
            if (blocked && blocked[i] != 0) continue;
            const double u = u0 + i * uPerX, v = v0 + i * vPerX;
            // Tested before the conversion, which truncates towards zero: -0.5 would become column
            // 0.
            if (!(u >= 0.0 && v >= 0.0)) continue;
            const int su = int(u), sv = int(v);
            if (su >= src.width || sv >= src.height) continue;
            const uint32_t s = src.pixels[size_t(sv) * src.pitch + su];
            uint32_t sr = s >> 16 & 0xFF, sg = s >> 8 & 0xFF, sb = s & 0xFF;
            if (modulated) sr = div255(sr * mod.r), sg = div255(sg * mod.g), sb = div255(sb * mod.b);
            uint32_t& d = out[i];
            if (mod.blend == BlitBlend::Copy) {
                d = 0xFF000000u | sr << 16 | sg << 8 | sb;
                continue;
            }
            const uint32_t a = div255((s >> 24) * mod.a);
            if (a == 0) continue;
            const uint32_t dr = d >> 16 & 0xFF, dg = d >> 8 & 0xFF, db = d & 0xFF;
            uint32_t r, g, b;
            if (mod.blend == BlitBlend::Add) {
                r = std::min(255u, dr + div255(sr * a));
                g = std::min(255u, dg + div255(sg * a));
                b = std::min(255u, db + div255(sb * a));
            } else {
                // The weights add up to 255, keeping the sum within div255's exact range: 200 over
                // 100 at a = 128 gives 38300, hence 150.
                r = div255(sr * a + dr * (255 - a));
                g = div255(sg * a + dg * (255 - a));
                b = div255(sb * a + db * (255 - a));
            }
            d = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}
