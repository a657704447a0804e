// A song file as the video engine opens and reads it: the streams it plays, their
// decoders, its length, and the reader thread that fills the packet queues. The
// player (video_player.cpp) and the probe (video_probe.cpp) both open files here,
// so the checker sees the streams and the length the player would.
#pragma once

#include "media/media_path.h"
#include "media/memory_input.h"
#include "media/av_ptrs.h"
#include "media/song_threads.h"
#include "media/video_queues.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SharedZipSong;

// Opening and probing a file never takes longer than this, whatever the file holds.
constexpr double kOpenTimeoutSeconds = 10.0;
// A read (or seek) of a playing file that has not come back after this long has
// stalled: the video counts as failed, and its song ends.
constexpr double kReadStallSeconds = 5.0;
// Damaged pictures a draining decoder may still report before its end; past this many
// the stream counts as ended.
constexpr int kMaxDrainErrors = 64;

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

// A file as the engine opens it: the streams it plays, their decoders, its length.
// Sound tracks a song can switch between; a file with more (a disc rip with many
// languages) offers its first ones.
constexpr int kMaxSoundTracks = 8;

struct OpenedMedia {
    std::shared_ptr<MemoryInput> memory;  // a zipped member's bytes: before ic, which reads them
    FormatPtr ic;
    int videoIndex = -1;  // -1: none to play
    int audioIndex = -1;  // the sound track the song starts on
    int subtitleIndex = -1;  // the first subtitle stream the lyrics can draw; -1: none
    CodecPtr videoCodec;
    CodecPtr audioCodec;
    // Every sound track to choose from, in the file's order (audioIndex among them),
    // and their decoders; the starting track's decoder is audioCodec, its slot here empty.
    std::vector<int> soundIndexes;
    std::vector<CodecPtr> soundCodecs;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
    // A CD+G song: ic holds its sound and this its graphics, read by a reader of their
    // own and timed by the sound's clock. The length is the sound's.
    std::unique_ptr<OpenedMedia> picture;
};

// Opens path within kOpenTimeoutSeconds, when classifyMediaPath finds a regular file,
// with FFmpeg's protocols limited to "file" (nested opens of playlists inherit
// that). Every file FFmpeg opens for it, the song's own and any a playlist or a
// reference inside it names, must pass classifyMediaPath too (the context's io_open);
// one that does not is refused with a log line and ends the open, and a format that
// opens the files it names past io_open (concat, dash, imf) is refused as a whole.
// Then chooses the best picture stream (cover art
// excluded) and, when withSound, every sound track (starting on the first the file
// marks as default, else the first), opens their
// decoders with decoderThreads threads (0: as many as the machine has) and measures
// the length (the container's, else the streams', else where the last packet ends; -1
// when none is found). The first subtitle stream the lyrics can draw is kept too;
// every other stream is discarded. False when the file cannot be opened
// or holds no stream to play.
// A CD+G song (songFilesAt) opens its graphics and its sound as the pair they are
// (openCdgSong).
// A zipped song's members are taken through zip when given, shared with the song's
// other readers (SharedZipSong).
bool openMedia(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m,
               SharedZipSong* zip = nullptr);
// openMedia's steps for one file on disk (path as named on disk), its format found in
// its bytes, or formatName's when given.
bool openMediaFile(const char* path, const char* formatName, bool withSound, int decoderThreads, IoGuard& guard,
                   OpenedMedia& m);
// The same for a file in memory, named name in the log: its format, found in its bytes,
// must be one of formatNames (ended by a null; a single one is taken as it is), so
// nothing in it can lead FFmpeg to another file. m then holds the memory.
bool openMediaMemory(std::shared_ptr<MemoryInput> memory, const char* name, const char* const* formatNames,
                     bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m);
// After the format context is open in m.ic: its streams, decoders and length.
bool chooseStreams(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m);

// An open on a thread of its own, so that no frame waits for the disk. The thread
// owns its share of this state: whoever gives up on it sets io->abort and drops its
// pointer, and a thread stuck in the kernel then holds nothing anyone else needs.
struct PendingOpen {
    std::shared_ptr<IoGuard> io = std::make_shared<IoGuard>();  // the opened context's guard
    std::atomic<bool> done{false};
    bool ok = false;     // written before done
    OpenedMedia media;   // taken by the owner once done and ok
};
// The open's thread is one of the song's threads, let go when it is still busy
// letGoAfterMs after the song ended.
std::shared_ptr<PendingOpen> openMediaInBackground(std::string path, bool withSound, int decoderThreads,
                                                  SongThreads& threads, int letGoAfterMs,
                                                  std::shared_ptr<SharedZipSong> zip = nullptr);

// ---- The decode rule: the player's decoder threads and the probe both follow it ------

struct StreamDecoder {
    CodecPtr codec;
    bool draining = false;  // the end has been sent: no packet follows
    int drainErrors = 0;
    bool broken = false;    // out of memory or a decoder bug: nothing more comes out
};

enum class DecodeResult {
    Frame,        // a frame came out
    NeedsPacket,  // the decoder wants input (or dropped a damaged picture): send the next packet
    Ended,        // the end of the stream came out, or the decoder broke
};

// Sends pkt to the decoder; null or empty sends the end of the stream. False when the
// decoder is full: take frames out, then send the same packet again.
bool decoderSend(StreamDecoder& d, const AVPacket* pkt);
// Takes the next frame out. Once the end has been sent, a damaged picture is skipped
// by asking again, up to kMaxDrainErrors of them, never by waiting for input that will
// not come. At the end the decoder is flushed, ready for a new start.
DecodeResult decoderReceive(StreamDecoder& d, AVFrame* frame);
// Forgets what the decoder holds, for a new start after a seek.
void decoderFlush(StreamDecoder& d);
// A frame the player can show or play: a picture with a size, sound with samples at a rate.
bool decodedFrameUsable(const AVFrame* frame, bool picture);

// The resampler a stream's sound goes through: made again whenever a frame's format,
// rate or channel layout differs from the last frame's. The player's mix and the
// loudness measurement both convert with it, so what is measured is what is heard.
struct SoundResampler {
    SwrPtr swr;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout{};
    int inRate = 0;

    SoundResampler() = default;
    SoundResampler(const SoundResampler&) = delete;
    SoundResampler& operator=(const SoundResampler&) = delete;
    ~SoundResampler() { av_channel_layout_uninit(&inLayout); }
};
// Ready to convert f into this layout, format and rate; false when no resampler can
// be made for it (the frame is then skipped).
bool soundResamplerFollow(SoundResampler& r, const AVFrame* f, const AVChannelLayout& outLayout,
                          AVSampleFormat outFormat, int outRate);

// ---- Demuxer: the reader thread of a playing file -------------------------------------

// Shared by its owner and the reader thread, so a reader stuck in the kernel can be
// let go with everything it touches.
struct Demuxer {
    std::shared_ptr<IoGuard> io = std::make_shared<IoGuard>();  // before ic: it outlives the format context
    std::shared_ptr<MemoryInput> memory;  // a zipped member's bytes, read by ic
    FormatPtr ic;
    int videoIndex = -1;
    int audioIndex = -1;  // the sound track the song starts on
    PacketQueue videoq;
    // One queue per sound track (soundIndexes[i] into soundq[i]). Only the playing
    // track's queue is decoded; the others keep their last kSoundBacklogSeconds, so a
    // switch starts at once, without a seek.
    std::vector<int> soundIndexes;
    std::vector<std::unique_ptr<PacketQueue>> soundq;
    std::atomic<int> soundPlaying{0};          // index into soundq, set by the sound decoder
    std::atomic<double> soundTakenAt{NAN};     // seconds from the start: the last sound packet decoded
    // The subtitle stream's packets go to the lyrics as they are read (set before the reader starts).
    int subtitleIndex = -1;
    std::function<void(const AVPacket*)> subtitleSink;

    std::mutex mutex;
    std::condition_variable cond;
    bool seekRequest = false;  // guarded by mutex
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
