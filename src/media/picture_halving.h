// Halving an 8-bit picture plane, the cheap first step of showing a large picture much
// smaller: a 2 x 2 box average costs a fraction of swscale's area filter over the
// same samples.
#pragma once

#include <cstddef>
#include <cstdint>

// The size of a plane of size samples once halved: the last sample of an odd size makes
// a sample of its own.
constexpr int halvedSize(int size) {
    return (size + 1) / 2;
}

// Writes into dst (halvedSize(width) x halvedSize(height) samples) src's plane of width x
// height halved: each sample the exactly rounded mean of a 2 x 2 block, (a + b + c + d +
// 2) >> 2, the last column or row of an odd size taken twice. Rows are stride bytes
// apart, negative for rows stored bottom up; src and dst must not overlap.
void halvePlane(const uint8_t* src, ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                ptrdiff_t dstStride);
