/*
 * Keeps the players in a list where a handle is the slot's position plus one, and passes sound
 * changes on to them. Releasing a video leaves its slot null, which lookups return as null and the
 * loops step over. Sound settings are stored as well as sent, so a player opened later starts from
 * the same values.
 */
#include "platform/video_set.h"

#include <algorithm>

#include "media/sound_chain.h"
#include "platform/platform.h"
#include "platform/platform_log.h"

static_assert(VideoPlayer::kOpening == kVideoOpening);
static_assert(kSoundSilentDb == kChainSilentDb);

int VideoSet::open(const char* path, AudioOut* audio) {
    // Opened in the background: a stalled share or a slow disk never holds a frame.
    std::unique_ptr<VideoPlayer> player = VideoPlayer::openInBackground(path, audio, sound_);
    if (!player) {
        platformLog(LogLevel::Warn, "video %s: cannot be played (not a local file)", path);
        return -1;
    }
    player->expectPictureArea(lastAreaW_, lastAreaH_, lastKeptShape_);
    videos_.push_back(std::move(player));
    // The size after the push is the handle, 1 for the first; a refused path uses up no number.
    return int(videos_.size());
}

VideoPlayer* VideoSet::get(int handle) const {
    if (handle < 1 || size_t(handle) > videos_.size()) return nullptr;
    return videos_[size_t(handle) - 1].get();
}

void VideoSet::release(int handle) {
    // Erasing the slot would renumber later videos: with three open, releasing 2 would leave
    // handle 3 naming nothing.
    if (handle >= 1 && size_t(handle) <= videos_.size()) videos_[size_t(handle) - 1].reset();
}

void VideoSet::clear() {
    // Numbering restarts at 1, so a handle kept from before can name a newer video.
    videos_.clear();
}

bool VideoSet::advance() {
    bool playing = false;
    for (const std::unique_ptr<VideoPlayer>& v : videos_) {
        if (!v) continue;
        v->advance();
        // No early return here, since the remaining videos still need their advance this frame.
        if (v->status() == 1) playing = true;
    }
    return playing;
}

void VideoSet::drawnInto(const SDL_Rect& area, bool keptShape) {
    lastAreaW_ = area.w, lastAreaH_ = area.h, lastKeptShape_ = keptShape;
}

void VideoSet::forgetArea() {
    lastAreaW_ = lastAreaH_ = 0;
}

void VideoSet::dropPictures() {
    for (const std::unique_ptr<VideoPlayer>& v : videos_) {
        if (v) v->dropTexture();
    }
}

void VideoSet::setKey(int semitones) {
    sound_.key = std::clamp(semitones, -kSoundKeyLimit, kSoundKeyLimit);
    for (const std::unique_ptr<VideoPlayer>& v : videos_) {
        if (v) v->setSoundKey(sound_.key);
    }
}

void VideoSet::setTempo(int percent) {
    sound_.tempoPercent = std::clamp(percent, kTempoMinPercent, kTempoMaxPercent);
    for (const std::unique_ptr<VideoPlayer>& v : videos_) {
        if (v) v->setSoundTempo(sound_.tempoPercent);
    }
}

void VideoSet::setVolumeDb(int dB) {
    // 0 dB is the ceiling: a request for 3 is stored and sent as 0.
    sound_.volumeDb = std::clamp(dB, kSoundSilentDb, 0);
    for (const std::unique_ptr<VideoPlayer>& v : videos_) {
        if (v) v->setSoundVolumeDb(sound_.volumeDb);
    }
}
