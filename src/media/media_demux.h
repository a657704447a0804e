// A song file's reader: the thread that fills the packet queues of a playing file,
// moves it on a seek and marks its end. What it reads was opened by openMedia
// (song_open.h) and is taken over by demuxerInit; the song's decoder threads
// (decoding.cpp) take the packets out of the queues.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/io_guard.h"
#include "media/media_open.h"
#include "media/song_open.h"
#include "media/video_queues.h"

// Shared by its owner and the reader thread, so a reader stuck in the kernel can be
// let go with everything it touches.
struct Demuxer {
    std::shared_ptr<IoGuard> io = std::make_shared<IoGuard>();  // before ic: it outlives the format context
    std::shared_ptr<MemoryInput> memory;                        // a zipped member's bytes, read by ic
    FormatPtr ic;
    int videoIndex = -1;
    int audioIndex = -1;  // the sound track the song starts on
    PacketQueue videoq;
    // One queue per sound track (soundIndexes[i] into soundq[i]). Only the playing
    // track's queue is decoded; the others keep their last kSoundBacklogSeconds, so a
    // switch starts at once, without a seek.
    std::vector<int> soundIndexes;
    std::vector<std::unique_ptr<PacketQueue>> soundq;
    std::atomic<int> soundPlaying{0};       // index into soundq, set by the sound decoder
    std::atomic<double> soundTakenAt{NAN};  // seconds from the start: the last sound packet decoded
    // The subtitle stream's packets go to the lyrics as they are read (set before the reader starts).
    int subtitleIndex = -1;
    std::function<void(const AVPacket*)> subtitleSink;

    std::mutex mutex;
    std::condition_variable cond;
    bool seekRequest = false;              // guarded by mutex
    std::atomic<bool> queueRanDry{false};  // a decoder took a queue's last packet: the reader reads on
    int seekRequestMs = 0;
    int seekRequestSerial = 0;
    std::atomic<bool> seekPending{false};  // asked for, not yet done by the reader
    std::atomic<bool> eof{false};          // the reader has reached the end since the last seek
    // A stream whose picture is drawn by every packet since its start (CD+G): a seek reads
    // it again from the start, and the decoder drops what ends before the target.
    bool seekFromStart = false;
};

// Sound a waiting track keeps behind the packet the playing track decodes: more than
// the decoded sound waiting for the device, so a switch finds what it needs.
constexpr double kSoundBacklogSeconds = 1.0;

// Takes over the opened file's format context and streams and makes the queues. The
// context's reads then end by d.io (it may have been opened under another guard).
bool demuxerInit(Demuxer& d, OpenedMedia& m);
// The reader thread's work: reads until the end of the file (then waits for a seek)
// or until demuxerAbort.
void demuxerRun(Demuxer& d);
// The reader moves to ms and starts serial in every queue (later than any before).
void demuxerRequestSeek(Demuxer& d, int ms, int serial);
// Every packet of the file is queued (and no seek waits to be done).
bool demuxerReadAll(const Demuxer& d);
// A read or seek of the reader has stalled (ioStalled).
bool demuxerStalled(const Demuxer& d);
// Wakes and ends the reader and every blocking read; the queues refuse from then on.
void demuxerAbort(Demuxer& d);
