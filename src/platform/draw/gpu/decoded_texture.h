// A video's picture on a GPU as it was decoded: its YUV 4:2:0 planes (or NV12) in a
// streaming texture of the picture's own size, updated once per new picture and
// scaled by the renderer into the rectangle it is shown in; the colours converted by
// the renderer for the picture's matrix and range.
#pragma once

#include <SDL.h>

#include "media/av_ptrs.h"
#include "platform/sdl_ptrs.h"

struct DecodedTexture {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    int width = 0, height = 0;
    Uint32 format = 0;
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
};

// The renderer's conversion for f's colours; false when it has none (full-range
// BT.709), and the picture is drawn another way.
bool decodedConversion(const AVFrame* f, SDL_YUV_CONVERSION_MODE& mode);

// f's planes into t's texture on renderer (made for its size, format and conversion);
// false when it cannot.
bool decodedTextureUpload(DecodedTexture& t, SDL_Renderer* renderer, const AVFrame* f);
