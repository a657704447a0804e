#include "platform/png_image.h"

#include <png.h>

#include <cstring>

namespace {

// libpng's simplified API lays the four bytes out in memory order; this is the
// order that reads back as 0xAARRGGBB in a native uint32_t.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr png_uint_32 kNativeArgbFormat = PNG_FORMAT_ARGB;
#else
constexpr png_uint_32 kNativeArgbFormat = PNG_FORMAT_BGRA;
#endif

// Larger pictures than these are refused from their header, before anything is
// allocated: a PNG of a few hundred bytes can claim 16384 x 16384 pixels, which would
// cost 1 GB here and another in the texture. 64 Mi pixels (256 MB) still takes an
// 8000 x 8000 picture, far beyond what a 640 x 480 screen shows.
constexpr png_uint_32 kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(64) << 20;

}  // namespace

bool png_read_argb(const char* path, PngPixels& out) {
    out = PngPixels{};
    if (path == nullptr) return false;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
        uint64_t(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return false;
    }
    image.format = kNativeArgbFormat;

    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    // Stride in components; one component is one byte for 8-bit formats, so a row of
    // width pixels is width uint32_t.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), png_int_32(image.width * 4), nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.argb = std::move(pixels);
    return true;
}

bool png_write_argb(const char* path, int width, int height, const uint32_t* argb) {
    if (path == nullptr || argb == nullptr || width <= 0 || height <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = kNativeArgbFormat;
    const int ok = png_image_write_to_file(&image, path, 0, argb, png_int_32(width * 4), nullptr);
    png_image_free(&image);
    return ok != 0;
}
