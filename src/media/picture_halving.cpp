#include "media/picture_halving.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Output samples from..to of one row pair, one at a time: the row ends SIMD cannot
// reach without reading past them, and CPUs without SSE2.
void halveRowTail(const uint8_t* top, const uint8_t* bottom, int width, int from, int to, uint8_t* out) {
    for (int x = from; x < to; ++x) {
        const int left = 2 * x;
        const int right = left + 1 < width ? left + 1 : left;
        out[x] = static_cast<uint8_t>((top[left] + top[right] + bottom[left] + bottom[right] + 2) >> 2);
    }
}

#if defined(__SSE2__)
// The eight means of the 2 x 2 blocks in 16 bytes of each row, in 16-bit lanes: even and
// odd bytes summed there (at most 4 * 255 + 2, no overflow) and shifted down, so the
// rounding is exact.
inline __m128i blockMeans(const uint8_t* top, const uint8_t* bottom) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i evens = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    const __m128i odds = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(evens, odds), _mm_set1_epi16(2)), 2);
}

// Output samples from the row's start up to its last whole block: the last 16-byte load
// ends at the row's end or before it. Returns where the samples left begin.
int halveRowBlocks(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
    int x = 0;
    // Two blocks to a 16-byte store: about twice as fast as a store of eight.
    for (; 2 * x + 32 <= width; x += 16) {
        const __m128i left = blockMeans(top + 2 * x, bottom + 2 * x);
        const __m128i right = blockMeans(top + 2 * x + 16, bottom + 2 * x + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(left, right));
    }
    if (2 * x + 16 <= width) {
        const __m128i means = blockMeans(top + 2 * x, bottom + 2 * x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(means, means));
        x += 8;
    }
    return x;
}
#else
int halveRowBlocks(const uint8_t*, const uint8_t*, int, uint8_t*) {
    return 0;
}
#endif

// One output row from the row pair top and bottom (the same row at an odd height's end).
void halveRow(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
    halveRowTail(top, bottom, width, halveRowBlocks(top, bottom, width, out), halvedSize(width), out);
}

}  // namespace

void halvePlane(const uint8_t* src, ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                ptrdiff_t dstStride) {
    for (int y = 0; y < halvedSize(height); ++y) {
        const int bottom = 2 * y + 1 < height ? 2 * y + 1 : 2 * y;
        halveRow(src + 2 * y * srcStride, src + bottom * srcStride, width, dst + y * dstStride);
    }
}
