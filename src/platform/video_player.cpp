#include "platform/video_player.h"

#include <algorithm>
#include <cmath>

#include "media/lyrics_track.h"
#include "media/media_path.h"
#include "media/picture_fit.h"
#include "media/picture_scaler.h"
#include "platform/audio_out.h"
#include "platform/draw/gpu/decoded_texture.h"
#include "platform/draw/software/video_texture.h"

// The song's sound as one of the device's sources.
class SongSoundFeed : public SoundSource {
public:
    explicit SongSoundFeed(MediaPlayer& media) : media_(media) {}
    int pullSound(uint8_t* out, int len) override { return media_.pullSound(out, len); }
    void soundDeviceLost() override { media_.soundDeviceLost(); }

private:
    MediaPlayer& media_;
};

namespace {

// The engine's view of the device: its format, or null when the engine cannot make
// sound in it (the file then plays without sound). A device being looked for counts:
// the open takes up what the search found before the file's sound is made.
const SoundFormat* deviceFormat(AudioOut* audio, SoundFormat& format) {
    if (!audio || (audio->device() == 0 && !audio->searching()) || !audio->soundFormat(format))
        return nullptr;
    return &format;
}

// Without a device there is no sound to play at a measured loudness.
SoundSettings forDevice(const AudioOut* audio, SoundSettings settings) {
    if (!audio) settings.loudnessMatched = false;
    return settings;
}

}  // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::open(const char* path, AudioOut* audio,
                                               const SoundSettings& settings) {
    if (!path) return nullptr;
    if (audio) {
        audio->reopenIfLost();  // a device gone or missing at start-up may be back
        audio->finishSearch();  // this open blocks anyway
    }
    SoundFormat format;
    std::unique_ptr<MediaPlayer> media =
        MediaPlayer::open(path, deviceFormat(audio, format), forDevice(audio, settings));
    if (!media) return nullptr;
    std::unique_ptr<VideoPlayer> v(new VideoPlayer(std::move(media), audio));
    v->feedSound();
    return v;
}

std::unique_ptr<VideoPlayer> VideoPlayer::openInBackground(const char* path, AudioOut* audio,
                                                           const SoundSettings& settings) {
    if (!path || namesProtocol(path)) return nullptr;  // refused before any device is looked for
    if (audio) audio->reopenIfLost();  // a device gone or missing at start-up may be back; never waits
    SoundFormat format;
    std::unique_ptr<MediaPlayer> media =
        MediaPlayer::openInBackground(path, deviceFormat(audio, format), forDevice(audio, settings));
    if (!media) return nullptr;
    return std::unique_ptr<VideoPlayer>(new VideoPlayer(std::move(media), audio));
}

VideoPlayer::VideoPlayer(std::unique_ptr<MediaPlayer> media, AudioOut* audio)
    : media_(std::move(media)),
      texture_(std::make_unique<VideoTexture>()),
      lyricsTexture_(std::make_unique<LyricsTexture>()),
      decoded_(std::make_unique<DecodedTexture>()),
      audio_(audio),
      deviceLosses_(audio ? audio->losses() : 0) {}

VideoPlayer::~VideoPlayer() {
    // From here the device no longer pulls this song's sound.
    if (feed_ && audio_) audio_->removeSource(feed_.get());
}

void VideoPlayer::feedSound() {
    if (feed_ || !audio_ || !media_->hasSound()) return;
    feed_ = std::make_unique<SongSoundFeed>(*media_);
    if (audio_->losses() != deviceLosses_ || audio_->device() == 0) {
        media_->soundDeviceLost();  // the device it was opened for went away meanwhile, or none was found
        return;
    }
    audio_->addSource(feed_.get());
}

void VideoPlayer::advance() {
    if (media_->status() == kOpening && audio_) {
        if (audio_->searching()) return;  // the sound goes to the device the search finds
        SoundFormat format;
        if (audio_->soundFormat(format)) media_->setSoundFormat(format);
    }
    media_->advance();
    if (media_->status() != kOpening) feedSound();
}

double VideoPlayer::shownAspect(const AVFrame* picture) {
    return pictureAspect(picture->width, picture->height, picture->sample_aspect_ratio.num,
                         picture->sample_aspect_ratio.den);
}

bool VideoPlayer::hasPicture() const {
    const AVFrame* picture = media_->picture();
    return picture && picture->width > 0 && picture->height > 0;
}

SoundChoice VideoPlayer::nextSoundChoice() {
    return media_->nextSoundChoice();
}

SoundChoice VideoPlayer::soundChoice() const {
    return media_->soundChoice();
}
