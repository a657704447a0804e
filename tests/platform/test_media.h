// What the platform tests draw media with: the clips they make (support/clip_files.h),
// a canvas to draw them on and what reading its pixels back needs.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "support/clip_files.h"

// Pumps the platform until the background open of video has finished, for at most
// limitMs; the video's status then (kVideoOpening when it had not finished).
inline int waitForOpen(Platform& platform, int video, int limitMs = 10000) {
    for (int waited = 0; platform.videoStatus(video) == kVideoOpening && waited < limitMs; waited += 5) {
        platform.processMessages();
        SDL_Delay(5);
    }
    return platform.videoStatus(video);
}

// The channels of an ARGB8888 pixel.
inline int red(uint32_t p) {
    return int(p >> 16 & 0xFF);
}
inline int green(uint32_t p) {
    return int(p >> 8 & 0xFF);
}
inline int blue(uint32_t p) {
    return int(p & 0xFF);
}

// Within the rounding of YUV conversion and lossy coding of a flat colour.
constexpr int kColourTolerance = 40;

inline bool near(const Uint8 got[3], const Uint8 want[3]) {
    for (int i = 0; i < 3; i++) {
        if (std::abs(int(got[i]) - int(want[i])) > kColourTolerance) return false;
    }
    return true;
}

// A 640x480 32-bit surface and the software renderer drawing into it, as the
// platform's back buffer is drawn.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Canvas() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    void pixel(int x, int y, Uint8 rgb[3]) {
        SDL_RenderFlush(renderer);
        const Uint32 v = static_cast<Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x];
        SDL_GetRGB(v, surface->format, &rgb[0], &rgb[1], &rgb[2]);
    }
};
