// A picture of the engine put into a texture at the size it is shown at. One the
// engine's decoder has already made RGB32 at that size is copied in as it is; any
// other (CD+G graphics, the first pictures after a change of size) is converted and
// scaled by swscale in one pass, from its decoded size straight to the rectangle's,
// writing into the texture's own pixels. The texture is made again for a new
// renderer or size; the scaler is kept for the next picture.
#pragma once

#include <SDL.h>

#include <vector>

#include "media/av_ptrs.h"
#include "platform/sdl_ptrs.h"

struct VideoTexture {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    int width = 0;  // the texture's size: the picture as shown
    int height = 0;
    SwsPtr sws;
    // Nearest-neighbour scaling, for low-resolution pictures whose pixels are meant
    // to be seen as blocks; otherwise a smooth filter.
    bool sharpPixels = false;
    // Which source column each shown column of a palette picture takes, worked out
    // once per size instead of a division per pixel.
    std::vector<int> paletteColumns;
    int paletteColumnsFrom = 0;  // the picture width the table was made for

    VideoTexture() = default;
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;
};

// Puts the picture, scaled to width x height, into t's texture on renderer. False
// when it cannot.
bool videoTextureUpload(VideoTexture& t, SDL_Renderer* renderer, const AVFrame* f, int width, int height);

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
