// PNG files in and out through libpng, as 32-bit ARGB pixels (0xAARRGGBB in a
// uint32_t, rows top to bottom, no padding). Transparency is kept as the alpha
// component, whatever form the file stores it in (alpha channel, tRNS, palette).
#pragma once

#include <cstdint>
#include <vector>

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// False (and out left empty) when the file is missing or is not a readable PNG.
bool pngReadArgb(const char* path, PngPixels& out);

// Where a picture's pixels go once its size is known: the first row, with rowPixels set
// to the distance from one row to the next; null refuses the picture.
using PngPlace = uint32_t* (*)(void* context, int width, int height, int* rowPixels);
// Reads the header, asks place for memory, and decodes straight into it. False when the
// file is missing, is not a readable PNG, is too large, or place refused it; the memory
// place gave may then hold part of a picture.
bool pngReadArgbInto(const char* path, PngPlace place, void* context);

// Writes an 8-bit RGBA PNG, whole or not at all (under a passing name, then renamed).
// False when the file cannot be written.
bool pngWriteArgb(const char* path, int width, int height, const uint32_t* argb);
