#include "platform/png_image.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// libpng's simplified API catches its own errors (setjmp inside the library) and frees
// its structures and row buffers before returning false; no jump crosses our frames.
bool pngReadArgbInto(const char* path, PngPlace place, void* context) {
    if (path == nullptr || place == nullptr) return false;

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

    int rowPixels = 0;
    uint32_t* pixels = place(context, int(image.width), int(image.height), &rowPixels);
    if (pixels == nullptr || rowPixels < int(image.width)) {
        png_image_free(&image);
        return false;
    }
    // Stride in components; one component is one byte for 8-bit formats, so a row of
    // n pixels is 4 n.
    if (!png_image_finish_read(&image, nullptr, pixels, png_int_32(rowPixels) * 4, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool pngReadArgb(const char* path, PngPixels& out) {
    out = PngPixels{};
    auto place = [](void* context, int width, int height, int* rowPixels) -> uint32_t* {
        PngPixels& p = *static_cast<PngPixels*>(context);
        p.width = width;
        p.height = height;
        p.argb.assign(size_t(width) * size_t(height), 0);
        *rowPixels = width;
        return p.argb.data();
    };
    if (!pngReadArgbInto(path, place, &out)) {
        out = PngPixels{};
        return false;
    }
    return true;
}

bool pngWriteArgb(const char* path, int width, int height, const uint32_t* argb) {
    if (path == nullptr || argb == nullptr || width <= 0 || height <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = kNativeArgbFormat;
    // Written beside under a name of this process's and renamed into place, so that a
    // reader (another test process drawing the same picture) never sees half a file.
    const std::string part = std::string(path) + ".part" + std::to_string(::getpid());
    const int ok = png_image_write_to_file(&image, part.c_str(), 0, argb, png_int_32(width * 4), nullptr);
    png_image_free(&image);
    if (ok == 0) {
        std::remove(part.c_str());
        return false;
    }
    return std::rename(part.c_str(), path) == 0;
}
