// A player's picture on the GPU canvas: uploaded as decoded and scaled by the GPU.
#include "media/picture_fit.h"
#include "media/picture_scaler.h"
#include "platform/draw/gpu/decoded_texture.h"
#include "platform/draw/software/video_texture.h"
#include "platform/video_player.h"

SDL_Rect VideoPlayer::drawUploaded(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape) {
    // From now on the decoder hands its pictures over at their decoded size.
    media_->setPicturesAsDecoded();
    const AVFrame* picture = media_->picture();
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
    const bool uploadable = picture && picture->width > 0 && picture->height > 0 && !media_->sharpPixels() &&
                            isUploadablePicture(picture->format) && decodedConversion(picture, mode);
    if (!uploadable) return draw(renderer, area, keepShape);  // converted as the software canvas does
    if (area.w <= 0 || area.h <= 0) return SDL_Rect{0, 0, 0, 0};
    const PictureFit fit = fitPicture(area.w, area.h, shownAspect(picture), keepShape);
    const SDL_Rect shown{area.x + fit.x, area.y + fit.y, fit.width, fit.height};
    if (keepShape && (shown.w != area.w || shown.h != area.h)) {
        // The bars: black whatever was drawn there before.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer, &area);
    }
    if (uploadedDecoded_ != media_->pictureNumber() || decoded_->renderer != renderer) {
        uploadedDecoded_ = 0;
        if (!decodedTextureUpload(*decoded_, renderer, picture)) return draw(renderer, area, keepShape);
        uploadedDecoded_ = media_->pictureNumber();
    }
    media_->pictureShown();
    SDL_SetYUVConversionMode(decoded_->mode);  // read again as the texture is drawn
    SDL_RenderCopy(renderer, decoded_->texture.get(), nullptr, &shown);
    drawLyrics(renderer, shown);
    return shown;
}
