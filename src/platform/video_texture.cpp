#include "platform/video_texture.h"

#include "platform/platform_log.h"
#include "media/lyrics_track.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Pictures in these formats go into a streaming texture of the paired format as they
// are (ffplay's sdl_texture_format_map is the model). Any other picture is first
// converted by swscale into RGB32 when it has RGB or alpha components, else into
// YUV 4:2:0, and then goes in by the same table.
struct TextureFormatEntry {
    AVPixelFormat frame;
    Uint32 texture;
};
constexpr TextureFormatEntry kTextureFormatMap[] = {
    {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_RGB32, SDL_PIXELFORMAT_ARGB8888},
};

struct TextureChoice {
    Uint32 texture = SDL_PIXELFORMAT_UNKNOWN;
    AVPixelFormat upload = AV_PIX_FMT_NONE;  // the layout the texture is given
    bool convert = false;                    // upload differs from the frame's own layout
};

const TextureFormatEntry* textureFormatFor(AVPixelFormat format) {
    for (const TextureFormatEntry& e : kTextureFormatMap) {
        if (e.frame == format) return &e;
    }
    return nullptr;
}

TextureChoice chooseTexture(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Rows stored bottom up (negative line sizes) are turned by swscale.
    bool topDown = desc != nullptr;
    for (int plane = 0; desc && plane < 4 && f->data[plane]; plane++) topDown = topDown && f->linesize[plane] > 0;
    if (const TextureFormatEntry* e = textureFormatFor(format); e && topDown) return {e->texture, format, false};
    const bool rgbLike = desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA));
    const AVPixelFormat to = rgbLike ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_YUV420P;
    return {textureFormatFor(to)->texture, to, true};
}

}  // namespace

VideoTexture::~VideoTexture() { av_freep(&convData[0]); }

bool videoTextureUpload(VideoTexture& t, SDL_Renderer* renderer, const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0) return false;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const TextureChoice choice = chooseTexture(f);

    if (!t.texture || t.renderer != renderer || t.format != choice.texture || t.width != f->width ||
        t.height != f->height) {
        t.texture.reset(SDL_CreateTexture(renderer, choice.texture, SDL_TEXTUREACCESS_STREAMING, f->width, f->height));
        if (!t.texture) {
            platformLog(LogLevel::Warn, "video: cannot create a %dx%d texture: %s", f->width, f->height,
                        SDL_GetError());
            t.renderer = nullptr;
            return false;
        }
        // Every video is drawn opaque: an alpha channel in the picture is ignored.
        SDL_SetTextureBlendMode(t.texture.get(), SDL_BLENDMODE_NONE);
        t.renderer = renderer;
        t.format = choice.texture;
        t.width = f->width;
        t.height = f->height;
    }

    if (choice.texture == SDL_PIXELFORMAT_IYUV) {
        // The YUV to RGB conversion of the texture follows the picture's own matrix and range.
        SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
        if (format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG) {
            mode = SDL_YUV_CONVERSION_JPEG;
        } else if (f->colorspace == AVCOL_SPC_BT709) {
            mode = SDL_YUV_CONVERSION_BT709;
        }
        SDL_SetYUVConversionMode(mode);
    }

    const uint8_t* const* planes = f->data;
    const int* linesizes = f->linesize;
    if (choice.convert) {
        // Converted by swscale into a buffer kept for the next picture.
        if (!t.convData[0] || t.convW != f->width || t.convH != f->height || t.convFormat != choice.upload) {
            av_freep(&t.convData[0]);
            if (av_image_alloc(t.convData, t.convLinesize, f->width, f->height, choice.upload, 32) < 0) {
                t.convData[0] = nullptr;
                return false;
            }
            t.convW = f->width;
            t.convH = f->height;
            t.convFormat = choice.upload;
        }
        t.sws.reset(sws_getCachedContext(t.sws.release(), f->width, f->height, format, f->width, f->height,
                                         choice.upload, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!t.sws) return false;
        sws_scale(t.sws.get(), f->data, f->linesize, 0, f->height, t.convData, t.convLinesize);
        planes = t.convData;
        linesizes = t.convLinesize;
    }
    if (choice.texture == SDL_PIXELFORMAT_IYUV) {
        return SDL_UpdateYUVTexture(t.texture.get(), nullptr, planes[0], linesizes[0], planes[1], linesizes[1],
                                    planes[2], linesizes[2]) == 0;
    }
    return SDL_UpdateTexture(t.texture.get(), nullptr, planes[0], linesizes[0]) == 0;
}

bool lyricsTextureUpload(LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    if (!t.texture || t.renderer != renderer || t.width != image.frameWidth ||
        t.height != image.frameHeight) {
        // A new texture holds no lyrics yet, so the number is cleared or the test below could take
        // the image for already uploaded.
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
    if (t.uploaded == image.number) return true;
    const SDL_Rect part{image.x, image.y, image.width, image.height};
    // The image's rows are packed without gaps, four bytes a pixel. On failure the number is not
    // updated.
    if (SDL_UpdateTexture(t.texture.get(), &part, image.pixels.data(), image.width * 4) != 0) return false;
    t.uploaded = image.number;
    return true;
}

void lyricsTextureDraw(const LyricsTexture& t, SDL_Renderer* renderer, const LyricsImage& image,
                       const SDL_Rect& dst) {
    // Only the part just uploaded: the rest of the texture holds older pictures.
    const SDL_Rect part{image.x, image.y, image.width, image.height};
    // Scales from the lyrics frame to dst: with a frame 640 wide drawn 1280 wide at dst.x 100, an
    // image at x 50 starts at 100 + 50 * 1280 / 640 = 200.
    const SDL_Rect to{dst.x + image.x * dst.w / image.frameWidth, dst.y + image.y * dst.h / image.frameHeight,
                      image.width * dst.w / image.frameWidth, image.height * dst.h / image.frameHeight};
    SDL_RenderCopy(renderer, t.texture.get(), &part, &to);
}
