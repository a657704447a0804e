// A decoded picture of the engine put into a texture: as it is when the texture
// takes its layout (planar YUV 4:2:0, RGB32), else converted by swscale first. The
// texture is made again for a new renderer, size or format, and the conversion's
// buffer is kept for the next picture.
#pragma once

#include "media/av_ptrs.h"
#include "platform/sdl_ptrs.h"

#include <SDL.h>

struct VideoTexture {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    Uint32 format = 0;
    int width = 0;
    int height = 0;
    SwsPtr sws;
    uint8_t* convData[4] = {nullptr, nullptr, nullptr, nullptr};
    int convLinesize[4] = {0, 0, 0, 0};
    int convW = 0;
    int convH = 0;
    AVPixelFormat convFormat = AV_PIX_FMT_NONE;

    VideoTexture() = default;
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;
    ~VideoTexture();
};

// Puts the picture into t's texture on renderer. False when it cannot.
bool videoTextureUpload(VideoTexture& t, SDL_Renderer* renderer, const AVFrame* f);

struct LyricsImage;

// The song's lyrics in a texture of their rectangle's size: only the part that holds
// lyrics is uploaded and drawn, and only when the engine made a new picture.
struct LyricsTexture {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    int width = 0;
    int height = 0;
    uint64_t uploaded = 0;  // the picture number in the texture; 0 for none
};

// Puts the lyrics picture into t's texture on renderer (a new picture only). False
// when it cannot.
bool lyricsTextureUpload(LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image);
// Draws the uploaded lyrics into dst, the rectangle they were made for, blended.
void lyricsTextureDraw(const LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image,
                       const SDL_Rect& dst);
