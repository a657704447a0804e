// Which canvas draws the frames, chosen once the window is open: the GPU canvas where
// the window's accelerated renderer draws on a GPU (not GL rasterised on the CPU) and
// offers what it needs, the software canvas otherwise. MELORICA_CANVAS=gpu or
// =software in the environment forces one (tests, a venue whose driver misbehaves).
// The log names the canvas and why, on one line.
#pragma once

#include <memory>

#include "platform/draw/canvas.h"

class Display;

// The canvas for display, which is settled for it; null when the display cannot
// show pictures at all.
std::unique_ptr<draw::Canvas> makeCanvas(Display& display);
