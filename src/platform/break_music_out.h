// The break music on the sound device: a source beside the songs' sound, made again
// for the device found after one was lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/break_music.h"
#include "platform/audio_out.h"

class BreakMusicOut final : public SoundSource {
public:
    // Starts listing folder at once (off this thread); silent until raised.
    BreakMusicOut(AudioOut& audio, const char* folder, std::uint32_t seed);
    ~BreakMusicOut() override;
    BreakMusicOut(const BreakMusicOut&) = delete;
    BreakMusicOut& operator=(const BreakMusicOut&) = delete;

    // Main thread, never waiting.
    void setLevel(bool on, int fadeMs);
    void setVolumeDb(int dB);
    void nextTrack();
    // Each frame (main thread): a reader stuck on a stalled track is given up, and a
    // new one plays the folder without that track.
    void service();
    // Tracks given up for a stalled read, in order.
    const std::vector<std::string>& passedOver() const { return passOver_; }

    int pullSound(uint8_t* out, int len) override;
    void soundDeviceLost() override;

    // For tests: the music as it plays now (null without a device).
    BreakMusic* music() { return music_.get(); }

private:
    // On the device open now, if there is one: the music made for its format.
    void attach();

    AudioOut& audio_;
    std::string folder_;
    std::uint32_t seed_;
    SoundFormat format_;
    std::unique_ptr<BreakMusic> music_;
    // Music given up (a track whose storage stalled, a lost device), stopped; ended, or
    // its threads let go, with this.
    std::vector<std::unique_ptr<BreakMusic>> retired_;
    std::vector<std::string> passOver_;
    bool attached_ = false;
    bool on_ = false;
    float volume_ = 1.0f;
};
