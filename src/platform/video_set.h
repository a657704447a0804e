// The videos the system has opened: handle h is the h-th open. Each is opened in the
// background, advanced once a frame, and follows the key and level the host chose.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "media/media_player.h"
#include "platform/video_player.h"

class AudioOut;

class VideoSet {
public:
    // A handle (1 and up), or -1 for a path that cannot be played. The decoder makes
    // its first pictures for the rectangle the last video was drawn into.
    int open(const char* path, AudioOut* audio);
    // The video a handle names; null for a handle that names none (never opened,
    // released, failed).
    VideoPlayer* get(int handle) const;
    void release(int handle);
    void clear();

    // The frame starts: each video takes the picture due now and finds its end.
    // True when some video is playing.
    bool advance();

    // Where the last video was drawn (display pixels), and how: the next song's is
    // most likely drawn there too, so its decoder makes its first pictures for it and
    // the frame loop does not convert full-HD pictures itself. forgetArea: the
    // display's layout changed.
    void drawnInto(const SDL_Rect& area, bool keptShape);
    void forgetArea();
    // The canvas is laid out anew: what each video keeps of it goes first.
    void dropPictures();

    // The key and level every song's sound follows, at once for the songs playing;
    // whether songs opened from now on play at their measured loudness.
    void setKey(int semitones);
    void setVolumeDb(int dB);
    void setTempo(int percent);
    void setDelayMs(int ms) { sound_.delayMs = std::clamp(ms, -kSoundDelayLimitMs, kSoundDelayLimitMs); }
    void setLoudnessMatched(bool on) { sound_.loudnessMatched = on; }

private:
    std::vector<std::unique_ptr<VideoPlayer>> videos_;  // handle h is videos_[h - 1]
    SoundSettings sound_;
    int lastAreaW_ = 0, lastAreaH_ = 0;  // 0 x 0 before the first draw
    bool lastKeptShape_ = false;
};
