// A player's picture and lyrics drawn on SDL's software renderer: the software
// canvas's way of showing a video, also used straight on a renderer by tests.
#include "media/lyrics_track.h"
#include "media/picture_fit.h"
#include "media/picture_scaler.h"
#include "platform/draw/gpu/decoded_texture.h"
#include "platform/draw/software/video_texture.h"
#include "platform/video_player.h"

SDL_Rect VideoPlayer::draw(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape,
                           const PixelBuffer* pixels, RowWorkers* workers) {
    const SDL_Rect shown = drawPicture(renderer, area, keepShape, pixels, workers);
    if (renderer) drawLyrics(renderer, shown.w > 0 && shown.h > 0 ? shown : area);
    return shown;
}

SDL_Rect VideoPlayer::drawPicture(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape,
                                  const PixelBuffer* pixels, RowWorkers* workers) {
    const AVFrame* picture = media_->picture();
    if (!renderer || !picture || area.w <= 0 || area.h <= 0 || picture->width <= 0 || picture->height <= 0)
        return SDL_Rect{0, 0, 0, 0};
    const PictureFit fit = fitPicture(area.w, area.h, shownAspect(picture), keepShape);
    const SDL_Rect shown{area.x + fit.x, area.y + fit.y, fit.width, fit.height};
    if (keepShape) {
        if (shown.w != area.w || shown.h != area.h) {
            // The bars: black whatever was drawn there before.
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderFillRect(renderer, &area);
        }
    }
    // Low-resolution graphics (CD+G) are enlarged nearest-neighbour, never smoothed,
    // here; any other picture the engine's decoder makes at this size from now on.
    setSharpPixels(media_->sharpPixels());
    if (!texture_->sharpPixels) media_->setPictureSize(shown.w, shown.h);
    if (pixels && !texture_->sharpPixels && picture->format == kShownPictureFormat &&
        picture->width == shown.w && picture->height == shown.h && picture->linesize[0] > 0 &&
        picture->linesize[0] % 4 == 0) {
        // Made at this size by the decoder: one copy into the back buffer, where a
        // texture would take two (its upload, then the draw).
        SDL_RenderFlush(renderer);  // what was queued before lands under the picture
        const ConstPixelBuffer from{reinterpret_cast<const uint32_t*>(picture->data[0]), picture->width,
                                    picture->height, picture->linesize[0] / 4};
        copyStraightInBands(workers, *pixels, from, shown.x, shown.y);
        media_->pictureShown();
        return shown;
    }
    if (uploadedPicture_ != media_->pictureNumber() || texture_->renderer != renderer ||
        texture_->width != shown.w || texture_->height != shown.h) {
        uploadedPicture_ = 0;
        if (!videoTextureUpload(*texture_, renderer, picture, shown.w, shown.h)) return SDL_Rect{0, 0, 0, 0};
        uploadedPicture_ = media_->pictureNumber();
    }
    media_->pictureShown();
    SDL_RenderCopy(renderer, texture_->texture.get(), nullptr, &shown);
    return shown;
}

void VideoPlayer::dropTexture() {
    texture_->texture.reset();
    texture_->renderer = nullptr;
    uploadedPicture_ = 0;
    lyricsTexture_->texture.reset();
    lyricsTexture_->renderer = nullptr;
    lyricsTexture_->uploaded = 0;
    decoded_->texture.reset();  // the GPU canvas's (drawUploaded)
    decoded_->renderer = nullptr;
    uploadedDecoded_ = 0;
}

void VideoPlayer::setSharpPixels(bool sharp) {
    if (texture_->sharpPixels == sharp) return;
    texture_->sharpPixels = sharp;
    uploadedPicture_ = 0;  // scaled again with the other filter
}

void VideoPlayer::drawLyrics(SDL_Renderer* renderer, const SDL_Rect& dst) {
    if (!lyricsShown_ || dst.w <= 0 || dst.h <= 0) return;
    const LyricsImage* image = media_->lyricsImage(dst.w, dst.h);
    if (!image || !lyricsTextureUpload(*lyricsTexture_, renderer, *image)) return;
    lyricsTextureDraw(*lyricsTexture_, renderer, *image, dst);
}
