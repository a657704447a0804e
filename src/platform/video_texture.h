// A decoded picture of the engine put into a texture at the size it is shown at:
// swscale converts and scales it in one pass, from its decoded size straight to the
// rectangle's, writing into the texture's own pixels. The texture is made again for
// a new renderer or size; the scaler is kept for the next picture.
#pragma once

#include "media/av_ptrs.h"
#include "platform/sdl_ptrs.h"

#include <SDL.h>

struct VideoTexture {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    int width = 0;   // the texture's size: the picture as shown
    int height = 0;
    SwsPtr sws;
    // Nearest-neighbour scaling, for low-resolution pictures whose pixels are meant
    // to be seen as blocks; otherwise a smooth filter.
    bool sharpPixels = false;

    VideoTexture() = default;
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;
};

// Puts the picture, scaled to width x height, into t's texture on renderer. False
// when it cannot.
bool videoTextureUpload(VideoTexture& t, SDL_Renderer* renderer, const AVFrame* f, int width, int height);
