/*
 * Turns a decoded video frame into a YUV texture on an SDL renderer, leaving colour conversion to
 * SDL. The frame's colour tags first select a conversion mode, or refuse the frame; then the
 * cached texture is reused or remade and the planes are copied in. False means the texture does
 * not hold this frame.
 */
#include "platform/draw/gpu/decoded_texture.h"

#include "media/picture_scaler.h"
#include "platform/platform_log.h"

bool decodedConversion(const AVFrame* f, SDL_YUV_CONVERSION_MODE& mode) {
    const bool fullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    const bool bt709 = f->colorspace == AVCOL_SPC_BT709;
    // SDL's JPEG mode is full range with BT.601 coefficients and its BT.709 mode is limited range,
    // so neither fits a frame that is both.
    if (fullRange && bt709) return false;
    mode = fullRange ? SDL_YUV_CONVERSION_JPEG : bt709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
    return true;
}

bool decodedTextureUpload(DecodedTexture& t, SDL_Renderer* renderer, const AVFrame* f) {
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
    // Refusal comes before the global conversion mode or the cached texture is touched. NV12 has
    // only two planes, so its third line size is not checked.
    if (!isUploadablePicture(f->format) || !decodedConversion(f, mode) || f->linesize[0] <= 0 ||
        f->linesize[1] <= 0 || (f->format != AV_PIX_FMT_NV12 && f->linesize[2] <= 0))
        return false;
    const Uint32 format = f->format == AV_PIX_FMT_NV12 ? SDL_PIXELFORMAT_NV12 : SDL_PIXELFORMAT_IYUV;
    // The renderers read the conversion when a texture is made or drawn: one video is
    // shown at a time, so it is set for this one's.
    SDL_SetYUVConversionMode(mode);
    // The mode counts too: a 1280x720 NV12 frame in BT.709 after one in BT.601 gets a new texture.
    if (!t.texture || t.renderer != renderer || t.width != f->width || t.height != f->height ||
        t.format != format || t.mode != mode) {
        const char* was = SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");  // scaled smoothly, as made
        t.texture.reset(
            SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, f->width, f->height));
        if (was)
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, was);
        else
            SDL_ResetHint(SDL_HINT_RENDER_SCALE_QUALITY);
        // After a failure the null texture makes the next call try again.
        t.renderer = t.texture ? renderer : nullptr;
        if (!t.texture) {
            platformLog(LogLevel::Warn, "video: no %dx%d YUV texture: %s", f->width, f->height,
                        SDL_GetError());
            return false;
        }
        // Every video is drawn opaque.
        SDL_SetTextureBlendMode(t.texture.get(), SDL_BLENDMODE_NONE);
        t.width = f->width, t.height = f->height, t.format = format, t.mode = mode;
    }
    if (format == SDL_PIXELFORMAT_NV12)
        return SDL_UpdateNVTexture(t.texture.get(), nullptr, f->data[0], f->linesize[0], f->data[1],
                                   f->linesize[1]) == 0;
    return SDL_UpdateYUVTexture(t.texture.get(), nullptr, f->data[0], f->linesize[0], f->data[1],
                                f->linesize[1], f->data[2], f->linesize[2]) == 0;
}
