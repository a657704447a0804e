// A song file as the platform plays it: the engine's player, the texture its
// pictures go into, and its sound fed to the sound device. The owner advances each
// one once per frame; status, position and draw only read what the last advance
// left.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "media/media_player.h"
#include "platform/draw/software/row_workers.h"
#include "platform/platform.h"

class AudioOut;
struct DecodedTexture;
struct LyricsTexture;
struct VideoTexture;
class SongSoundFeed;

class VideoPlayer {
public:
    // Null when the file cannot be opened or holds no decodable stream. Without a
    // sound device (audio null) the file plays without its sound.
    static std::unique_ptr<VideoPlayer> open(const char* path, AudioOut* audio,
                                             const SoundSettings& settings = {});
    // Opens on a thread of its own and returns at once (null only for a path that
    // names a protocol): status() is kOpening until an advance finds the open done.
    static std::unique_ptr<VideoPlayer> openInBackground(const char* path, AudioOut* audio,
                                                         const SoundSettings& settings = {});
    static constexpr int kOpening = MediaPlayer::kOpening;
    ~VideoPlayer();

    int64_t length100ns() const { return media_->length100ns(); }
    void play() { media_->play(); }
    void pause() { media_->pause(); }
    void seekMs(int ms) { media_->seekMs(ms); }
    void hold(bool held) { media_->hold(held); }
    void moveTo(int ms) { media_->moveTo(ms); }
    void fadeOut(int fadeMs) { media_->fadeOut(fadeMs); }
    // Once per frame, before the frame asks anything. Once the file is open its sound
    // is handed to the device, or, when the device went away since the open, the
    // song takes its sound itself.
    void advance();
    int status() const { return media_->status(); }
    int positionMs() const { return media_->positionMs(); }
    // Draws the picture the last advance took into area (the renderer's pixels),
    // scaled once from its decoded size straight to the size it is shown at: by the
    // engine's decoder for the pictures after the first at a size, so the frame
    // only copies them.
    // Stretched to fill area, or with keepShape as large as its shape allows inside
    // it, centred, the rest of area black. Then the song's lyrics over it (when
    // shown), rendered at the pixel size of the picture's rectangle (of area while
    // there is no picture). Returns the rectangle the picture covers (empty when
    // nothing was drawn): what is drawn over the picture goes there, right after this
    // call. The textures live on that renderer until the player is released, drawn on
    // another one or told dropTexture, so do one of these before destroying the
    // renderer.
    // pixels, when given, are the renderer's own (its viewport's): a picture the
    // decoder made at the shown size is copied straight into them, without a texture.
    // The copy is split over rows by workers when given.
    SDL_Rect draw(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape = false,
                  const PixelBuffer* pixels = nullptr, RowWorkers* workers = nullptr);
    // The same on a renderer that draws on a GPU: the picture uploaded as decoded (its
    // YUV planes, once per new picture) and scaled by the renderer into its place, the
    // lyrics over it; a picture the upload does not take is drawn as draw does. From
    // the first call the decoder hands pictures over at their decoded size.
    SDL_Rect drawUploaded(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape);
    // The rectangle the picture will most likely be drawn into, before the first draw
    // says: the decoder makes its first pictures for it.
    void expectPictureArea(int width, int height, bool keepShape) {
        media_->setPictureArea(width, height, keepShape);
    }
    // A picture has been decoded: the next draw covers its whole area.
    bool hasPicture() const;
    // Lets go of the textures (their renderer is about to go); the next draw makes them.
    void dropTexture();
    // Nearest-neighbour scaling for this video's pictures (blocks of low-resolution
    // graphics stay crisp); otherwise a smooth filter.
    void setSharpPixels(bool sharp);

    void setSoundKey(int semitones) { media_->setSoundKey(semitones); }
    void setSoundVolumeDb(int dB) { media_->setSoundVolumeDb(dB); }
    void setSoundTempo(int percent) { media_->setSoundTempo(percent); }
    // The next sound track or channel choice (MediaPlayer::nextSoundChoice).
    SoundChoice nextSoundChoice();
    SoundChoice soundChoice() const;

    void showLyrics(bool shown) { lyricsShown_ = shown; }
    bool lyricsShown() const { return lyricsShown_; }
    bool hasLyrics() const { return media_->hasLyrics(); }

    double lastAvOffsetSeconds() const { return media_->lastAvOffsetSeconds(); }
    uint64_t pictureNumber() const { return media_->pictureNumber(); }  // moves with each picture taken
    double pictureSeconds() const { return media_->pictureSeconds(); }  // that picture's song time
    bool loudnessMeasured() const { return media_->loudnessMeasured(); }

private:
    VideoPlayer(std::unique_ptr<MediaPlayer> media, AudioOut* audio);
    void feedSound();
    SDL_Rect drawPicture(SDL_Renderer* renderer, const SDL_Rect& area, bool keepShape,
                         const PixelBuffer* pixels, RowWorkers* workers);
    void drawLyrics(SDL_Renderer* renderer, const SDL_Rect& dst);

    std::unique_ptr<MediaPlayer> media_;
    std::unique_ptr<VideoTexture> texture_;
    uint64_t uploadedPicture_ = 0;  // the picture number in the texture; 0 for none
    std::unique_ptr<LyricsTexture> lyricsTexture_;
    std::unique_ptr<DecodedTexture> decoded_;  // drawUploaded's
    uint64_t uploadedDecoded_ = 0;             // the picture number in it; 0 for none
    // How the picture's width compares with its height as shown (its pixels' own
    // shape counted); what keepShape keeps.
    static double shownAspect(const AVFrame* picture);
    AudioOut* audio_ = nullptr;
    int deviceLosses_ = 0;                 // the device's losses when the file was opened
    std::unique_ptr<SongSoundFeed> feed_;  // registered with the device while it plays the song's sound
    bool lyricsShown_ = true;
};
