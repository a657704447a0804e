// A mask's values on the display: the mask placed at a layout point, each display
// pixel of the layout's area taking the mask pixel its centre falls on. Both canvases
// block the same pixels for the same mask.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// A mask file's values, one byte a pixel: the PNG's blue channel. False (and a warning
// in the log naming path) when the file cannot be read.
bool readMaskValues(const char* path, int& width, int& height, std::vector<uint8_t>& values);

// The values of a width x height mask placed at layout point (x, y) on a layout drawn
// at scale into area: box (in the area's pixels, clipped to it) and one byte per
// pixel of box in shown. True when some value is non-zero.
bool maskOnDisplay(const std::vector<uint8_t>& mask, int width, int height, int x, int y, double scale,
                   const SDL_Rect& area, SDL_Rect& box, std::vector<uint8_t>& shown);
