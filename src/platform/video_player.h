// One opened song video: FFmpeg demux and decode on worker threads, bounded packet
// and frame queues, audio resampled into the AudioOut device, the audio clock as
// master (a video without sound runs on a monotonic clock). The owner advances each
// player once per frame; status, position and draw only read what the last advance
// left, so the order in which a frame calls them does not change what they give.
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
    // Opens on a thread of its own and returns at once (null only for a path that
    // names a protocol): status() is kOpening until an advance finds the open done,
    // then as for open(), or negative when it failed. Released while opening, the
    // open is given up without waiting for it.
    static std::unique_ptr<VideoPlayer> openInBackground(const char* path, AudioOut* audio);
    static constexpr int kOpening = 2;
    ~VideoPlayer();

    int64_t length100ns() const;  // as openMedia measures it, in 100 ns units; -1 while opening
    void play();                  // once, from the current position
    void pause();                 // picture and sound stop at once
    void seekMs(int ms);          // pauses first; the frame at the target becomes current
    // Once per frame, before the frame asks anything: takes the picture whose time has
    // come and notices the end of the video.
    void advance();
    // 1 while playing; 0 once played to its end (picture and sound drained, as the
    // last advance found) or paused; negative when decoding has failed for good or a
    // read has stalled for kReadStallSeconds; kOpening while a background open runs.
    int status() const;
    int positionMs() const;  // the clock now; -1 while opening or when the open failed
    // Copies the picture the last advance took stretched into dst, uploading it on
    // first use. The texture lives on that renderer until the player is released or
    // drawn on another one, so release the players before destroying the renderer.
    void draw(SDL_Renderer* renderer, const SDL_Rect& dst);

    // Figures for the benchmarks: the last shown picture's time minus the audio
    // clock, in seconds (0 when the video has no sound).
    double lastAvOffsetSeconds() const;
    // The song's loudness measurement has ended (false when none was started): from
    // then on its sound plays at the measured gain.
    bool loudnessMeasured() const;

private:
    explicit VideoPlayer(std::unique_ptr<VideoPlayerImpl> impl);
    std::unique_ptr<VideoPlayerImpl> impl_;
};
