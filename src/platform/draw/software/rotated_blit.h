// Drawing an image into a 32-bit ARGB pixel buffer by the platform's own loops:
// turned and scaled about a pivot (one pass over the destination, each pixel centre
// mapped back to the nearest source pixel, no temporary picture), or pixel for pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct PixelBuffer {
    uint32_t* pixels = nullptr;  // 0xAARRGGBB
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
};

struct ConstPixelBuffer {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
};

// AddPremultiplied is Add for a source whose colours are multiplied by its alpha
// already, at full opacity and brightness: dst = min(1, dst + src).
enum class BlitBlend { Copy, Alpha, Add, AddPremultiplied };

struct BlitModulation {
    BlitBlend blend = BlitBlend::Alpha;
    uint8_t r = 255, g = 255, b = 255;  // colour modulation (brightness)
    uint8_t a = 255;                    // opacity: scales the source alpha for Alpha and Add
    // Optional: one byte per destination pixel (row length = destination width);
    // pixels whose byte is non-zero are left alone (the mask screen blocks them).
    const uint8_t* skip = nullptr;
    // Optional, for blitRotated in place of skip: the same mask as the runs of pixels
    // it leaves open, row by row. Row r's runs are the [x0, x1) pairs of openRuns from
    // pair openFirst[r] to pair openFirst[r + 1]. A turned image then never reads the
    // mask's bytes, a megabyte and more at full HD, nor steps over its blocked ones.
    const int32_t* openFirst = nullptr;
    const int32_t* openRuns = nullptr;
};

// The runs of zero bytes of a mask of width x height bytes (row r at mask + r * width),
// as BlitModulation's openFirst (height + 1 entries) and openRuns.
void findOpenRuns(const uint8_t* mask, int width, int height, std::vector<int32_t>& first,
                  std::vector<int32_t>& runs);

// Source point (cx, cy) lands on destination point (x, y); the source is scaled by
// scale and turned by angle radians, clockwise with y pointing down. Points are
// continuous coordinates: pixel (i, j) covers [i, i + 1) x [j, j + 1).
//  Copy:  dst = src * colour
//  Alpha: dst = src * colour * a' + dst * (1 - a'),  a' = src alpha * opacity
//  Add:   dst = min(1, dst + src * colour * a')
void blitRotated(PixelBuffer dst, ConstPixelBuffer src, double x, double y, double cx, double cy,
                 double scale, double angle, BlitModulation mod);

// The pixels of the destination blitRotated can reach with the same arguments, as
// [x0, x1) x [y0, y1); false when it reaches none.
bool turnedBox(int dstWidth, int dstHeight, int srcWidth, int srcHeight, double x, double y, double cx,
               double cy, double scale, double angle, int& x0, int& y0, int& x1, int& y1);

// Row by row, the pixels blitRotated with the same arguments can write:
// span(py, x0, x1) for each row py it reaches, pixels [x0, x1) of it.
void turnedSpans(int dstWidth, int dstHeight, int srcWidth, int srcHeight, double x, double y, double cx,
                 double cy, double scale, double angle, const std::function<void(int, int, int)>& span);

// Two draws of one picture adding light (AddPremultiplied) about its centre, half a
// turn apart, are one draw of folded: each pixel the saturating sum of src's pixel
// and the one opposite it through the centre (a saturating sum of sums comes out the
// same in any order). The second half's samples are the same source pixels but where
// a pixel centre maps to within rounding of a source pixel's edge: there it may take
// the neighbour (a few pixels a frame of some 60,000 for a turned 300 px image). Along
// an axis every centre falls on an edge, so halfTurnApart keeps those angles out: it
// is true when b is a half turn on from a (either way round, whole turns aside) to
// within what moves a point radius pixels from the pivot by a twentieth of a pixel,
// and neither lies along an axis.
void foldHalfTurn(ConstPixelBuffer src, std::vector<uint32_t>& folded);
bool halfTurnApart(double a, double b, double radius);

// The source pixel for pixel with its top left corner at (x, y), clipped to the
// destination; the same blending, modulation and skipping as blitRotated.
void blitStraight(PixelBuffer dst, ConstPixelBuffer src, int x, int y, BlitModulation mod);

// The source copied row by row (alpha and all), clipped to the destination.
void copyStraight(PixelBuffer dst, ConstPixelBuffer src, int x, int y);
