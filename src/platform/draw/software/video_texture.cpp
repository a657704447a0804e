/*
 * Both uploads follow one pattern: make the texture again if the renderer or size differs, then
 * write the pixels, and answer false as soon as a step fails. A video picture takes one of three
 * routes, tried in order: palette expansion, a straight copy, or swscale. The size and renderer
 * kept in the struct describe the texture it holds, so they are set only once creation has worked.
 * Lyrics are uploaded first and drawn second, with the same image given to both calls.
 */
#include "platform/draw/software/video_texture.h"

#include "media/lyrics_track.h"
#include "media/picture_scaler.h"
#include "platform/platform_log.h"

namespace {

// The texture's layout: 32-bit ARGB in native order, which is FFmpeg's RGB32
// (kShownPictureFormat).
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_ARGB8888;

// Palette pictures enlarged nearest-neighbour straight from their colour table:
// swscale takes a palette through YUV, which moves a colour by a step.
void expandPalette(const AVFrame* f, VideoTexture& t, uint8_t* pixels, int pitch, int width, int height) {
    std::vector<int>& columns = t.paletteColumns;
    // The table depends on both widths, so a change of either one rebuilds it. Going from 300 to
    // 900 columns, x = 899 gives 899 * 300 / 900 = 299, the last source column, so the index stays
    // inside the row.
    if (int(columns.size()) != width || t.paletteColumnsFrom != f->width) {
        columns.resize(size_t(width));
        t.paletteColumnsFrom = f->width;
        for (int x = 0; x < width; ++x) columns[size_t(x)] = int(int64_t(x) * f->width / width);
    }
    const auto* palette = reinterpret_cast<const uint32_t*>(f->data[1]);
    for (int y = 0; y < height; ++y) {
        // The division comes before the multiplication by linesize, so the offset is a whole
        // number of source rows. With 216 rows shown as 648, y = 5 gives row 1.
        const uint8_t* src = f->data[0] + int64_t(y) * f->height / height * f->linesize[0];
        auto* dst = reinterpret_cast<uint32_t*>(pixels + int64_t(y) * pitch);
        for (int x = 0; x < width; ++x) dst[x] = palette[src[columns[size_t(x)]]] | 0xFF000000u;
    }
}

}  // namespace

bool videoTextureUpload(VideoTexture& t, SDL_Renderer* renderer, const AVFrame* f, int width, int height) {
    if (f->width <= 0 || f->height <= 0 || width <= 0 || height <= 0) return false;
    if (width > kLargestShownSide || height > kLargestShownSide) return false;
    if (!t.texture || t.renderer != renderer || t.width != width || t.height != height) {
        t.texture.reset(
            SDL_CreateTexture(renderer, kTextureFormat, SDL_TEXTUREACCESS_STREAMING, width, height));
        if (!t.texture) {
            platformLog(LogLevel::Warn, "video: cannot create a %dx%d texture: %s", width, height,
                        SDL_GetError());
            // With no renderer recorded, the next call tries to create the texture again.
            t.renderer = nullptr;
            return false;
        }
        // Every video is drawn opaque: an alpha channel in the picture is ignored.
        SDL_SetTextureBlendMode(t.texture.get(), SDL_BLENDMODE_NONE);
        t.renderer = renderer;
        t.width = width;
        t.height = height;
    }
    // Checked before the straight copy and swscale, so a sharp palette picture keeps its exact
    // colours. Without sharpPixels a palette picture goes through swscale.
    if (t.sharpPixels && f->format == AV_PIX_FMT_PAL8 && f->data[1] != nullptr) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(t.texture.get(), nullptr, &pixels, &pitch) != 0) return false;
        expandPalette(f, t, static_cast<uint8_t*>(pixels), pitch, width, height);
        SDL_UnlockTexture(t.texture.get());
        return true;
    }
    // SDL_UpdateTexture copies rows without scaling, so size and format must match exactly. A
    // negative line size goes on to swscale below.
    if (f->format == kShownPictureFormat && f->width == width && f->height == height && f->linesize[0] > 0) {
        // Already converted and scaled by the engine's picture decoder: one copy.
        return SDL_UpdateTexture(t.texture.get(), nullptr, f->data[0], f->linesize[0]) == 0;
    }
    const int flags = t.sharpPixels ? SWS_POINT : smoothScaleFlags(f->width, f->height, width, height);
    // release() hands the old context to sws_getCachedContext, which either returns it when the
    // parameters match or frees it and makes a new one. Keeping ownership here as well would free
    // it twice. On failure the result is null and t.sws is left empty.
    t.sws.reset(sws_getCachedContext(t.sws.release(), f->width, f->height,
                                     static_cast<AVPixelFormat>(f->format), width, height,
                                     kShownPictureFormat, flags, nullptr, nullptr, nullptr));
    if (!t.sws) return false;
    // Set for each picture, since the context may be one kept from an earlier picture.
    setPictureColours(t.sws.get(), f);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.texture.get(), nullptr, &pixels, &pitch) != 0) return false;
    uint8_t* planes[4] = {static_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int linesizes[4] = {pitch, 0, 0, 0};
    // Rows stored bottom up (negative line sizes) are turned by swscale.
    const int rows = sws_scale(t.sws.get(), f->data, f->linesize, 0, f->height, planes, linesizes);
    SDL_UnlockTexture(t.texture.get());
    return rows > 0;
}

bool lyricsTextureUpload(LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    if (!t.texture || t.renderer != renderer || t.width != image.frameWidth ||
        t.height != image.frameHeight) {
        // A new texture holds no lyrics yet, so the number is cleared before creation is tried;
        // otherwise the check below could skip the upload.
        t.uploaded = 0;
        t.texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          image.frameWidth, image.frameHeight));
        if (!t.texture) {
            platformLog(LogLevel::Warn, "lyrics: cannot create a %dx%d texture: %s", image.frameWidth,
                        image.frameHeight, SDL_GetError());
            t.renderer = nullptr;
            return false;
        }
        SDL_SetTextureBlendMode(t.texture.get(), SDL_BLENDMODE_BLEND);
        t.renderer = renderer;
        t.width = image.frameWidth;
        t.height = image.frameHeight;
    }
    // The same picture number means the pixels are already in the texture.
    if (t.uploaded == image.number) return true;
    const SDL_Rect part{image.x, image.y, image.width, image.height};
    // The source rows are packed, four bytes a pixel with no padding. The number is recorded only
    // after success, so a failed upload is tried again.
    if (SDL_UpdateTexture(t.texture.get(), &part, image.pixels.data(), image.width * 4) != 0) return false;
    t.uploaded = image.number;
    return true;
}

void lyricsTextureDraw(const LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image,
                       const SDL_Rect& dst) {
    // Only the part just uploaded: the rest of the texture holds older pictures.
    const SDL_Rect part{image.x, image.y, image.width, image.height};
    // Scales from the lyrics' frame to dst, multiplying before the integer division. In a 640 wide
    // frame drawn 1280 wide, x = 100 lands 200 pixels right of dst.x; at equal sizes nothing
    // changes.
    const SDL_Rect to{dst.x + image.x * dst.w / image.frameWidth, dst.y + image.y * dst.h / image.frameHeight,
                      image.width * dst.w / image.frameWidth, image.height * dst.h / image.frameHeight};
    SDL_RenderCopy(renderer, t.texture.get(), &part, &to);
}
