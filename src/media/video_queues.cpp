/*
 * Passes packets and decoded frames between threads through two fixed rings, and keeps a clock
 * that is extrapolated from the steady clock. A packet is stamped with the queue's serial when
 * put, and a get hands that serial out with the seek target. A frame's writer peeks a slot, fills
 * it outside the lock and then pushes it; the reader peeks and then calls next. Init and destroy
 * take no lock, so no other thread may be using the ring then. Nothing here clears an abort once
 * it is set.
 */
#include "media/video_queues.h"

#include <algorithm>
#include <chrono>

// The zero point is arbitrary: only differences and comparisons of these times mean anything.
double videoNowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- Packet queue --------------------------------------------------------------------

bool packetQueueInit(PacketQueue& q, int capacity) {
    q.ring.clear();
    q.ringSerial.assign(static_cast<size_t>(capacity), 0);
    for (int i = 0; i < capacity; i++) {
        // Put and get only move references between shells, so a queue whose init failed here must
        // not be used.
        q.ring.emplace_back(av_packet_alloc());
        if (!q.ring.back()) return false;
    }
    return true;
}

void packetQueueDestroy(PacketQueue& q) {
    q.ring.clear();
    q.ringSerial.clear();
    q.count = 0;
    q.bytes = 0;
    q.duration = 0;
}

bool packetQueuePut(PacketQueue& q, AVPacket* pkt) {
    std::lock_guard<std::mutex> lock(q.mutex);
    const int capacity = static_cast<int>(q.ring.size());
    // Never waits for room: pkt is left blank whether it was queued or refused. A ring without
    // slots also returns here, before the modulo by capacity.
    if (q.abort || q.count >= capacity) {
        av_packet_unref(pkt);
        return false;
    }
    // With capacity 4, head 3 and 2 packets waiting, the new one goes to slot (3 + 2) % 4 = 1.
    const int tail = (q.head + q.count) % capacity;
    av_packet_move_ref(q.ring[static_cast<size_t>(tail)].get(), pkt);
    q.ringSerial[static_cast<size_t>(tail)] = q.serial.load();
    q.count++;
    // Size and duration are read from the slot, as the move has blanked pkt.
    q.bytes += q.ring[static_cast<size_t>(tail)]->size;
    q.duration += q.ring[static_cast<size_t>(tail)]->duration;
    q.cond.notify_one();
    return true;
}

// A fresh packet has null data, which is how packetQueueFrom knows the drain. It takes a slot like
// any other packet, so a full queue refuses it.
bool packetQueuePutDrain(PacketQueue& q, int streamIndex) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    pkt->stream_index = streamIndex;
    const bool ok = packetQueuePut(q, pkt);
    av_packet_free(&pkt);
    return ok;
}

void packetQueueFlush(PacketQueue& q, double seekTarget, int serial) {
    std::lock_guard<std::mutex> lock(q.mutex);
    const int capacity = static_cast<int>(q.ring.size());
    for (int i = 0; i < q.count; i++)
        av_packet_unref(q.ring[static_cast<size_t>((q.head + i) % capacity)].get());
    q.head = 0;
    q.count = 0;
    q.bytes = 0;
    q.duration = 0;
    // Target and serial change under the lock that dropped the old packets, so a later get cannot
    // pair an old packet with the new target.
    q.seekTarget = seekTarget;
    q.serial.store(serial);
    q.cond.notify_one();
}

int packetQueueGet(PacketQueue& q, AVPacket* pkt, int* serial, double* seekTarget, bool block) {
    std::unique_lock<std::mutex> lock(q.mutex);
    if (block) q.cond.wait(lock, [&] { return q.abort || q.count > 0 || q.woken; });
    // Cleared by whichever get comes next. If packets are waiting, that get returns one instead of
    // 0.
    q.woken = false;
    if (q.abort) return -1;
    if (q.count == 0) return 0;
    AVPacket* src = q.ring[static_cast<size_t>(q.head)].get();
    *serial = q.ringSerial[static_cast<size_t>(q.head)];
    *seekTarget = q.seekTarget;
    // The totals are lowered before the move, which blanks src.
    q.bytes -= src->size;
    q.duration -= src->duration;
    av_packet_move_ref(pkt, src);
    q.head = (q.head + 1) % static_cast<int>(q.ring.size());
    q.count--;
    // Only ranDry is tested, so ranDryWake must be set whenever it is.
    if (q.count == 0 && q.ranDry) {
        q.ranDry->store(true);
        q.ranDryWake->notify_one();
    }
    return 1;
}

void packetQueueAbort(PacketQueue& q) {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.abort = true;
    q.cond.notify_all();
}

void packetQueueWake(PacketQueue& q) {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.woken = true;
    q.cond.notify_all();
}

void packetQueueDropOlder(PacketQueue& q, int64_t endBefore, int keepAtMost) {
    std::lock_guard<std::mutex> lock(q.mutex);
    const int capacity = static_cast<int>(q.ring.size());
    while (q.count > 0) {
        AVPacket* head = q.ring[static_cast<size_t>(q.head)].get();
        const int64_t ts = head->pts != AV_NOPTS_VALUE ? head->pts : head->dts;
        // With endBefore 1000, a packet at 900 lasting 40 ends at 940 and is old; one at 980 ends
        // at 1020 and is not.
        const bool old = ts != AV_NOPTS_VALUE && ts + std::max<int64_t>(head->duration, 0) < endBefore;
        // Stops at the first packet to keep: a head without a time shields older ones behind it
        // while the count is within keepAtMost.
        if (!old && q.count <= keepAtMost) break;
        q.bytes -= head->size;
        q.duration -= head->duration;
        av_packet_unref(head);
        q.head = (q.head + 1) % capacity;
        q.count--;
    }
}

void packetQueueSizes(PacketQueue& q, int* count, int64_t* bytes, int64_t* duration) {
    std::lock_guard<std::mutex> lock(q.mutex);
    *count = q.count;
    *bytes = q.bytes;
    *duration = q.duration;
}

QueuedFrom packetQueueFrom(PacketQueue& q, int64_t after) {
    std::lock_guard<std::mutex> lock(q.mutex);
    const int capacity = static_cast<int>(q.ring.size());
    const int serial = q.serial.load();
    QueuedFrom from;
    // The scan ends at the first match, so ended is set only when the drain packet comes before
    // one.
    for (int i = 0; i < q.count && !from.found; i++) {
        const int slot = (q.head + i) % capacity;
        if (q.ringSerial[static_cast<size_t>(slot)] != serial) continue;
        const AVPacket* pkt = q.ring[static_cast<size_t>(slot)].get();
        if (!pkt->data) {
            from.ended = true;
            break;
        }
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts == AV_NOPTS_VALUE) {
            from.found = true;
            from.start = INT64_MIN;
        } else if (ts + std::max<int64_t>(pkt->duration, 0) > after) {
            // The start may lie before the time asked for: with after 1000, a packet at 980
            // lasting 40 gives 980.
            from.found = true;
            from.start = ts;
        }
    }
    return from;
}

// ---- Frame queue ---------------------------------------------------------------------

bool frameQueueInit(FrameQueue& f, int maxSize, bool keepLast) {
    // A request for 20 slots gives 16. At least one is needed, as the indexes wrap modulo maxSize.
    f.maxSize = std::min(maxSize, FrameQueue::kMaxSlots);
    f.keepLast = keepLast;
    for (int i = 0; i < f.maxSize; i++) {
        f.slots[static_cast<size_t>(i)].frame.reset(av_frame_alloc());
        if (!f.slots[static_cast<size_t>(i)].frame) return false;
    }
    return true;
}

void frameQueueDestroy(FrameQueue& f) {
    for (QueuedFrame& s : f.slots) s.frame.reset();
}

void frameQueueAbort(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.abort = true;
    f.cond.notify_all();
}

QueuedFrame* frameQueuePeekWritable(FrameQueue& f) {
    std::unique_lock<std::mutex> lock(f.mutex);
    f.cond.wait(lock, [&] { return f.abort || f.size < f.maxSize; });
    if (f.abort) return nullptr;
    // The slot stays unseen by the reader until frameQueuePush counts it, so one writer can fill
    // it without the lock.
    return &f.slots[static_cast<size_t>(f.windex)];
}

QueuedFrame* frameQueuePeekWritableOrWoken(FrameQueue& f, bool* woken) {
    std::unique_lock<std::mutex> lock(f.mutex);
    f.cond.wait(lock, [&] { return f.abort || f.woken || f.size < f.maxSize; });
    *woken = f.woken && !f.abort;
    f.woken = false;
    // A wake wins over a free slot, and an abort over both.
    if (f.abort || *woken) return nullptr;
    return &f.slots[static_cast<size_t>(f.windex)];
}

void frameQueueWake(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.woken = true;
    f.cond.notify_all();
}

// Does not check for room: call it only after a peek has returned a slot.
void frameQueuePush(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.windex = (f.windex + 1) % f.maxSize;
    f.size++;
    f.cond.notify_one();
}

int frameQueueRemaining(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    // The kept frame is counted in size but already taken: size 3 with one shown leaves 2.
    return f.size - f.rindexShown;
}

QueuedFrame* frameQueuePeek(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    return &f.slots[static_cast<size_t>((f.rindex + f.rindexShown) % f.maxSize)];
}

QueuedFrame* frameQueuePeekLast(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    return &f.slots[static_cast<size_t>(f.rindex)];
}

void frameQueueNext(FrameQueue& f) {
    std::lock_guard<std::mutex> lock(f.mutex);
    // The first call only marks the frame as shown. Each later call releases the shown frame and
    // moves rindex to the one being taken, so the kept frame always costs the writer a slot.
    if (f.keepLast && !f.rindexShown) {
        f.rindexShown = 1;
        return;
    }
    av_frame_unref(f.slots[static_cast<size_t>(f.rindex)].frame.get());
    f.rindex = (f.rindex + 1) % f.maxSize;
    f.size--;
    f.cond.notify_one();
}

// ---- Clock ---------------------------------------------------------------------------

double clockGet(const Clock& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.paused) return c.pts;
    // Set to 10 s at time 100 with speed 1.25, the clock reads 10 + 4 * 1.25 = 15 at time 104.
    return c.pts + (videoNowSeconds() - c.time) * c.speed;
}

void clockSetAt(Clock& c, double pts, int serial, double time) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.paused || serial != c.serial) return;
    c.pts = pts;
    c.time = time;
}

void clockSetPausedAt(Clock& c, double pts, int serial) {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.serial = serial;
    c.paused = true;
    c.pts = pts;
    c.time = videoNowSeconds();
}

void clockPause(Clock& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    // A second pause would otherwise add the time spent standing still.
    if (c.paused) return;
    const double now = videoNowSeconds();
    c.pts += (now - c.time) * c.speed;
    c.time = now;
    c.paused = true;
}

void clockResume(Clock& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.paused) return;
    // Restarting from now keeps the paused stretch out of the reading.
    c.time = videoNowSeconds();
    c.paused = false;
}

void clockSetSpeed(Clock& c, double speed) {
    std::lock_guard<std::mutex> lock(c.mutex);
    const double now = videoNowSeconds();
    // Time already run is added at the old speed first; otherwise 4 s played at 1.0 would jump to
    // 6 on a change to 1.5.
    if (!c.paused) c.pts += (now - c.time) * c.speed;
    c.time = now;
    c.speed = speed;
}
