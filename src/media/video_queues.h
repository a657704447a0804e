// The pieces a playing video is made of, each a struct with its prefixed functions:
// packets waiting for a decoder, decoded frames waiting for the screen or the sound
// device, and the clock the pictures follow. A seek starts a new serial in the queues
// and the clock; anything that carries an older serial is stale and is dropped where
// it is met.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/av_ptrs.h"

double videoNowSeconds();  // monotonic, for clocks and deadlines

// ---- Packet queue --------------------------------------------------------------------

struct PacketQueue {
    std::vector<PacketPtr> ring;  // reusable packet shells, allocated once
    std::vector<int> ringSerial;  // serial each queued packet was put with
    int head = 0;
    int count = 0;
    int64_t bytes = 0;        // payload bytes waiting
    int64_t duration = 0;     // summed packet durations, stream time base
    double seekTarget = 0.0;  // frames of the current serial before this are dropped
    std::atomic<int> serial{1};
    bool abort = false;
    bool woken = false;  // packetQueueWake: a waiting get returns with nothing
    std::mutex mutex;
    std::condition_variable cond;
    // Told when a get takes the last packet, so the reader does not nap while its
    // decoder waits (a picture drawn from its start reads minutes of packets after a
    // seek). Set before the queue is used; null for none.
    std::atomic<bool>* ranDry = nullptr;
    std::condition_variable* ranDryWake = nullptr;
};

bool packetQueueInit(PacketQueue& q, int capacity);
void packetQueueDestroy(PacketQueue& q);
// Takes over pkt's reference. An empty packet tells the decoder to drain.
bool packetQueuePut(PacketQueue& q, AVPacket* pkt);
bool packetQueuePutDrain(PacketQueue& q, int streamIndex);
// Drops every waiting packet and starts serial (a later one than any before), whose
// frames before seekTarget are dropped.
void packetQueueFlush(PacketQueue& q, double seekTarget, int serial);
// <0 aborted, 0 nothing (only when !block), 1 a packet was moved into pkt.
int packetQueueGet(PacketQueue& q, AVPacket* pkt, int* serial, double* seekTarget, bool block);
void packetQueueAbort(PacketQueue& q);
// A get blocked on q returns 0 (nothing) once, so its thread can look at a new task.
void packetQueueWake(PacketQueue& q);
// Drops the oldest packets while there are more than keepAtMost, or while they end
// before endBefore (in the stream's time base; packets without a time stay). For the
// queues whose packets wait in case they are wanted, never decoded meanwhile.
void packetQueueDropOlder(PacketQueue& q, int64_t endBefore, int keepAtMost);
void packetQueueSizes(PacketQueue& q, int* count, int64_t* bytes, int64_t* duration);
// What a waiting queue of the current serial holds from a time on (the stream's time
// base): where its first packet ending after that time starts, and whether the
// stream's end (the drain packet) is queued. A packet without a time counts as
// starting at once.
struct QueuedFrom {
    bool found = false;
    int64_t start = 0;
    bool ended = false;
};
QueuedFrom packetQueueFrom(PacketQueue& q, int64_t after);

// ---- Frame queue ---------------------------------------------------------------------

struct QueuedFrame {
    FramePtr frame;
    int serial = 0;
    double pts = 0.0;         // seconds from the start of the file
    double duration = 0.0;    // seconds
    double dropBefore = 0.0;  // seek target of this serial (for trimming sound)
    int generation = 0;       // sound: the track switch it was decoded after (0 before any)
    int track = 0;            // sound: the track it was decoded from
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
    bool woken = false;  // frameQueueWake: a waiting writer returns with nothing
    std::mutex mutex;
    std::condition_variable cond;
};

bool frameQueueInit(FrameQueue& f, int maxSize, bool keepLast);
void frameQueueDestroy(FrameQueue& f);
void frameQueueAbort(FrameQueue& f);
QueuedFrame* frameQueuePeekWritable(FrameQueue& f);  // blocks; null when aborted
// As frameQueuePeekWritable, but also null (once, *woken set) after frameQueueWake.
QueuedFrame* frameQueuePeekWritableOrWoken(FrameQueue& f, bool* woken);
void frameQueueWake(FrameQueue& f);
void frameQueuePush(FrameQueue& f);
int frameQueueRemaining(FrameQueue& f);
QueuedFrame* frameQueuePeek(FrameQueue& f);      // the next frame; needs nb_remaining > 0
QueuedFrame* frameQueuePeekLast(FrameQueue& f);  // the frame last taken (keepLast)
void frameQueueNext(FrameQueue& f);

// ---- Clock ---------------------------------------------------------------------------

// A time that runs with the monotonic clock from the last value set, or stands still
// while paused. Like ffplay's Clock it carries a serial: the serial of the pictures and
// sound it follows, the one the latest seek started. A time taken from anything of
// another serial (sound decoded before the seek) is not taken.
struct Clock {
    double pts = 0.0;    // the time it stood at (paused) or was set to at `time`
    double time = 0.0;   // videoNowSeconds() when it was set
    double speed = 1.0;  // song seconds per second while it runs (the tempo)
    int serial = 1;      // the packet queues start at serial 1
    bool paused = true;
    mutable std::mutex mutex;
};

double clockGet(const Clock& c);
// Runs on from pts at time; ignored while paused or when serial is not the clock's.
void clockSetAt(Clock& c, double pts, int serial, double time);
// Stands still at pts and follows serial from now on (a seek).
void clockSetPausedAt(Clock& c, double pts, int serial);
void clockPause(Clock& c);   // stands still where it is now
void clockResume(Clock& c);  // runs on from where it stood
// Runs on from now at this many song seconds per second.
void clockSetSpeed(Clock& c, double speed);
