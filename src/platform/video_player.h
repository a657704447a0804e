// One opened song video: FFmpeg demux and decode on worker threads, bounded packet
// and frame queues, audio resampled into the AudioOut device, the audio clock as
// master (a video without sound runs on a monotonic clock).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

class AudioOut;
struct VideoPlayerImpl;

class VideoPlayer {
public:
    // Null when the file cannot be opened or holds no decodable stream.
    static std::unique_ptr<VideoPlayer> open(const char* path, AudioOut* audio);
    ~VideoPlayer();

    int64_t length100ns() const;  // container duration in 100 ns units
    void play();                  // once, from the current position
    void pause();                 // picture and sound stop at once
    void seekMs(int ms);          // pauses first; the frame at the target becomes current
    // 1 while playing; 0 once played to its end (picture and sound drained) or
    // paused; negative when decoding has failed for good.
    int status() const;
    int positionMs() const;
    // Uploads the picture whose time has come and copies it stretched into dst. The
    // texture lives on that renderer until the player is released or drawn on another
    // one, so release the players before destroying the renderer.
    void draw(SDL_Renderer* renderer, const SDL_Rect& dst);

    // Figures for the benchmarks: the last shown picture's time minus the audio
    // clock, in seconds (0 when the video has no sound).
    double lastAvOffsetSeconds() const;

private:
    explicit VideoPlayer(std::unique_ptr<VideoPlayerImpl> impl);
    std::unique_ptr<VideoPlayerImpl> impl_;
};
