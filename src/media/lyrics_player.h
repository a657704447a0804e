// A song's lyrics: found, read and drawn by libass on a thread of the song's own, so
// the frame loop never waits on a file or on libass. The frame asks for the lyrics
// of the clock's time at its rectangle's pixel size and gets the latest picture the
// thread made (rendered a frame ahead while playing); a failure leaves the song
// playing without lyrics, and the log says why.
#pragma once

#include <functional>
#include <memory>

#include "media/lyrics_track.h"
#include "media/song_threads.h"

struct AVFormatContext;
struct AVPacket;
struct LyricsShared;

// While playing, lyrics are rendered for this far past the clock: the picture made
// now is drawn in the next frame.
constexpr int kLyricsLeadMs = 16;
// A picture rendered for a time further than this from the one asked is not drawn (a
// seek moved the clock and the new picture is still being made).
constexpr int kLyricsStaleMs = 500;

class SongLyrics {
public:
    // Starts the lyrics' thread among the song's threads: it looks for a side-car
    // beside the video (cataloguePath as the catalogue holds it) and reads it, then
    // waits for mediaOpened to learn the file's subtitle track and fonts.
    SongLyrics(const char* cataloguePath, SongThreads& threads);
    ~SongLyrics();
    SongLyrics(const SongLyrics&) = delete;
    SongLyrics& operator=(const SongLyrics&) = delete;

    // Main thread, once the file is open: its first lyrics subtitle stream (-1 for
    // none), the fonts attached to it (their bytes are taken from the streams), where
    // its clock starts (seconds) and its picture's stored size (0 when it has none).
    void mediaOpened(AVFormatContext* ic, int subtitleIndex, double startTime, int videoWidth,
                     int videoHeight);
    // Main thread: the file could not be opened; the thread ends.
    void mediaFailed();
    // For the reader thread: takes the subtitle stream's packets (copies them).
    std::function<void(const AVPacket*)> packetSink() const;

    // Main thread, once per drawn frame: asks for the lyrics at clockMs for a
    // width x height rectangle and returns the latest picture made for it, or null
    // when there is nothing to draw now. Stays valid until the next call.
    const LyricsImage* image(int width, int height, int clockMs, bool playing);

    // Main thread: false once it is known that there is nothing to draw: no side-car
    // and no lyrics track, or lyrics that could not be read or were given up. True
    // while they are still being looked for.
    bool mayHaveLyrics() const;

private:
    std::shared_ptr<LyricsShared> s_;
    LyricsImage front_;  // the picture the frame draws
};
