// What ends FFmpeg's blocking work on a song's files: the guard a format context reads
// under, the marks that time its reads, and the context every song file is opened in,
// whose every file open passes the local-file rule (classifyMediaPath).
#pragma once

#include <atomic>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

// A read (or seek) of a playing file that has not come back after this long has
// stalled: the video counts as failed, and its song ends.
constexpr double kReadStallSeconds = 5.0;

// FFmpeg's own log quietened to errors, once per process.
void quietFfmpegLogs();
// "video: <what> <path>: <FFmpeg's text for err>" on the platform's log.
void logAvError(const char* what, const char* path, int err);
// A failed read ends the file at its end, on an I/O error, or after too many
// errors in a row (counted in readErrors); other failures are retried.
bool readHasEnded(AVFormatContext* ic, int ret, int& readErrors);

// What ends FFmpeg's blocking reads: the player being released, an open (or a
// probe) running past its deadline, a read making no progress for kReadStallSeconds,
// or a file the song led FFmpeg to that the local-file rule refused. Outlives the
// format context it is given to (also its opaque, for the io_open that checks every
// file the context opens). A read stuck in the kernel (a dead network share) never
// sees it; the owner then notices the stall by busySince and lets the thread go
// (SongThreads).
struct IoGuard {
    std::atomic<bool> abort{false};
    std::atomic<double> deadline{0.0};   // on videoNowSeconds(); 0 for none
    std::atomic<double> busySince{0.0};  // when the read, seek or file open under way began; 0 for none
    std::atomic<bool> refused{false};    // a file the song names inside it was refused
    // FFmpeg's own io_open, saved from the context before the checking one replaced it.
    int (*ffmpegOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
};
// A read or seek under way for longer than kReadStallSeconds.
bool ioStalled(const IoGuard& guard);

// Marks a read, seek or file open as under way for as long as it lives (busySince).
// Nested marks (a playlist's entry opened inside a read) keep the outer one's start.
struct BusyMark {
    IoGuard& guard;
    bool outer;
    explicit BusyMark(IoGuard& g);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

// A context for a song's file: its reads end by guard, every file it opens passes the
// local-file rule, and FFmpeg's protocols are limited to "file" (nested opens of
// playlists inherit that). Null when out of memory.
AVFormatContext* guardedSongContext(IoGuard& guard);
// The context, opened under another guard, from now on ends its reads by guard.
void moveUnderGuard(AVFormatContext* ic, IoGuard& guard);
