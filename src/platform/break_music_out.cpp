#include "platform/break_music_out.h"

#include <algorithm>
#include <cmath>

#include "media/media_log.h"
#include "platform/platform.h"

BreakMusicOut::BreakMusicOut(AudioOut& audio, const char* folder, std::uint32_t seed)
    : audio_(audio), folder_(folder ? folder : ""), seed_(seed) {
    attach();
}

BreakMusicOut::~BreakMusicOut() {
    if (attached_) audio_.removeSource(this);
}

void BreakMusicOut::attach() {
    if (audio_.device() == 0 || !audio_.soundFormat(format_)) return;
    music_ = std::make_unique<BreakMusic>(folder_.c_str(), format_, seed_++, passOver_);
    music_->setVolume(volume_);
    music_->setLevel(on_, 0.0);
    audio_.addSource(this);
    attached_ = true;
}

void BreakMusicOut::setLevel(bool on, int fadeMs) {
    on_ = on;
    if (!attached_) {
        // The device went away: look for one again (never waiting) and play on it once found.
        audio_.reopenIfLost();
        audio_.searching();
        attach();
    }
    if (music_) music_->setLevel(on, fadeMs / 1000.0);
}

void BreakMusicOut::setVolumeDb(int dB) {
    volume_ = dB <= kSoundSilentDb ? 0.0f : static_cast<float>(std::pow(10.0, std::min(dB, 0) / 20.0));
    if (music_) music_->setVolume(volume_);
}

void BreakMusicOut::service() {
    if (!attached_ || !music_) return;
    const std::string stalled = music_->stalledTrack();
    if (stalled.empty()) return;
    mediaLog(LogLevel::Warn, "break music: %s stopped answering, skipped", stalled.c_str());
    passOver_.push_back(stalled);
    music_->stop();
    // The device must not be inside the old one's pull while it is swapped.
    audio_.removeSource(this);
    retired_.push_back(std::move(music_));
    music_ = std::make_unique<BreakMusic>(folder_.c_str(), format_, seed_++, passOver_);
    music_->setVolume(volume_);
    music_->setLevel(on_, kBreakTrackSkipFadeSeconds);
    audio_.addSource(this);
}

void BreakMusicOut::nextTrack() {
    if (music_) music_->nextTrack();
}

int BreakMusicOut::pullSound(uint8_t* out, int len) {
    return music_ ? music_->pull(out, len) : 0;
}

void BreakMusicOut::soundDeviceLost() {
    // The device no longer pulls: the music made for it goes, and a later raise finds the next device.
    // Stopped, not ended here: ending waits for its threads, and this runs in a frame.
    attached_ = false;
    if (!music_) return;
    music_->stop();
    retired_.push_back(std::move(music_));
}
