// The pieces a playing video is made of, each a struct with its prefixed functions:
// packets waiting for a decoder, decoded frames waiting for the screen or the sound
// device, and the clock the pictures follow. A seek bumps a queue's serial; anything
// that carries an older serial is stale and is dropped where it is met.
#pragma once

#include "platform/owned_ptrs.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

double video_now_seconds();  // monotonic, for clocks and deadlines

// ---- Packet queue --------------------------------------------------------------------

struct PacketQueue {
    std::vector<PacketPtr> ring;     // reusable packet shells, allocated once
    std::vector<int> ringSerial;     // serial each queued packet was put with
    int head = 0;
    int count = 0;
    int64_t bytes = 0;               // payload bytes waiting
    int64_t duration = 0;            // summed packet durations, stream time base
    double seekTarget = 0.0;         // frames of the current serial before this are dropped
    std::atomic<int> serial{1};
    bool abort = false;
    std::mutex mutex;
    std::condition_variable cond;
};

bool packet_queue_init(PacketQueue& q, int capacity);
void packet_queue_destroy(PacketQueue& q);
// Takes over pkt's reference. An empty packet tells the decoder to drain.
bool packet_queue_put(PacketQueue& q, AVPacket* pkt);
bool packet_queue_put_drain(PacketQueue& q, int streamIndex);
// Drops every waiting packet and starts serial (a later one than any before), whose
// frames before seekTarget are dropped.
void packet_queue_flush(PacketQueue& q, double seekTarget, int serial);
// <0 aborted, 0 nothing (only when !block), 1 a packet was moved into pkt.
int packet_queue_get(PacketQueue& q, AVPacket* pkt, int* serial, double* seekTarget, bool block);
void packet_queue_abort(PacketQueue& q);
void packet_queue_sizes(PacketQueue& q, int* count, int64_t* bytes, int64_t* duration);

// ---- Frame queue ---------------------------------------------------------------------

struct QueuedFrame {
    FramePtr frame;
    int serial = 0;
    double pts = 0.0;        // seconds from the start of the file
    double duration = 0.0;   // seconds
    double dropBefore = 0.0; // seek target of this serial (for trimming sound)
};

// A ring written by one decoder thread and read by one consumer. With keepLast, the
// frame last taken stays in the ring (it is the picture on screen) until the next one
// is taken.
struct FrameQueue {
    static constexpr int kMaxSlots = 16;
    std::array<QueuedFrame, kMaxSlots> slots{};
    int maxSize = 0;
    bool keepLast = false;
    int rindex = 0;
    int windex = 0;
    int size = 0;
    int rindexShown = 0;
    bool abort = false;
    std::mutex mutex;
    std::condition_variable cond;
};

bool frame_queue_init(FrameQueue& f, int maxSize, bool keepLast);
void frame_queue_destroy(FrameQueue& f);
void frame_queue_abort(FrameQueue& f);
QueuedFrame* frame_queue_peek_writable(FrameQueue& f);  // blocks; null when aborted
void frame_queue_push(FrameQueue& f);
int frame_queue_nb_remaining(FrameQueue& f);
QueuedFrame* frame_queue_peek(FrameQueue& f);       // the next frame; needs nb_remaining > 0
QueuedFrame* frame_queue_peek_last(FrameQueue& f);  // the frame last taken (keepLast)
void frame_queue_next(FrameQueue& f);

// ---- Clock ---------------------------------------------------------------------------

// A time that runs with the monotonic clock from the last value set, or stands still
// while paused. Like ffplay's Clock it carries a serial: the serial of the pictures and
// sound it follows, the one the latest seek started. A time taken from anything of
// another serial (sound decoded before the seek) is not taken.
struct Clock {
    double pts = 0.0;
    double ptsDrift = 0.0;
    int serial = 1;  // the packet queues start at serial 1
    bool paused = true;
    mutable std::mutex mutex;
};

double clock_get(const Clock& c);
// Runs on from pts at time; ignored while paused or when serial is not the clock's.
void clock_set_at(Clock& c, double pts, int serial, double time);
// Stands still at pts and follows serial from now on (a seek).
void clock_set_paused_at(Clock& c, double pts, int serial);
void clock_pause(Clock& c);                             // stands still where it is now
void clock_resume(Clock& c);                            // runs on from where it stood
