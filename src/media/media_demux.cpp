#include "media/media_demux.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <chrono>

namespace {

// Demuxed bytes allowed to wait in both packet queues together: bounds memory for any file.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// A queue holding more packets than this and at least kEnoughSeconds is full enough to
// stop reading; decoding never starves on ordinary files.
constexpr int kMinPackets = 25;
constexpr double kEnoughSeconds = 1.0;
// Packet shells per stream; the reader also waits when a ring is full.
constexpr int kPacketRing = 512;
// A sound track that does not play never holds more packets than this, so it never
// fills its ring and holds the reader up (a file whose tracks lie far apart).
constexpr int kWaitingSoundPackets = kPacketRing / 2;
// How long the reader naps when there is nothing to do; seeks and the end wake it sooner.
constexpr int kReaderNapMs = 10;

// What the reader carries from one step to the next; a seek starts it afresh.
struct ReaderState {
    int readErrors = 0;
    bool eof = false;  // the end of the file has been queued
};

// The queue of a sound stream; -1 for a stream that is not a sound track.
int soundQueueOf(const Demuxer& d, int streamIndex) {
    for (size_t i = 0; i < d.soundIndexes.size(); i++) {
        if (d.soundIndexes[i] == streamIndex) return static_cast<int>(i);
    }
    return -1;
}

// The tracks that do not play keep only their last kSoundBacklogSeconds behind the
// playing one, and never fill their ring: they never hold the reader up.
void trimWaitingSound(Demuxer& d, int playing) {
    const double takenAt = d.soundTakenAt.load();
    const double start =
        d.ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(d.ic->start_time) / AV_TIME_BASE : 0.0;
    for (size_t i = 0; i < d.soundq.size(); i++) {
        if (static_cast<int>(i) == playing) continue;
        int64_t endBefore = INT64_MIN;
        if (!std::isnan(takenAt)) {
            const AVStream* st = d.ic->streams[d.soundIndexes[i]];
            endBefore =
                static_cast<int64_t>((takenAt - kSoundBacklogSeconds + start) / av_q2d(st->time_base));
        }
        packetQueueDropOlder(*d.soundq[i], endBefore, kWaitingSoundPackets);
    }
}

// The seek asked for since the last step, taken from the request; false when none waits.
bool takeSeekRequest(Demuxer& d, int& ms, int& serial) {
    std::unique_lock<std::mutex> lock(d.mutex);
    if (!d.seekRequest) return false;
    ms = d.seekRequestMs;
    serial = d.seekRequestSerial;
    d.seekRequest = false;
    return true;
}

// Moves the file to ms (to its start for a stream drawn from its start) and starts
// serial in every queue, the packets before it dropped.
void seekTo(Demuxer& d, int ms, int serial, ReaderState& r) {
    AVFormatContext* ic = d.ic.get();
    const int64_t target = (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) +
                           (d.seekFromStart ? 0 : static_cast<int64_t>(ms) * (AV_TIME_BASE / 1000));
    int ret = 0;
    {
        BusyMark busy(*d.io);
        ret = av_seek_frame(ic, -1, target, AVSEEK_FLAG_BACKWARD);
        if (ret < 0) ret = avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, 0);
    }
    if (ret < 0) logAvError("cannot seek in", ic->url, ret);
    const double targetSeconds = ms / 1000.0;
    packetQueueFlush(d.videoq, targetSeconds, serial);
    for (auto& q : d.soundq) packetQueueFlush(*q, targetSeconds, serial);
    d.soundTakenAt.store(NAN);
    r = ReaderState{};
    d.eof.store(false);
    d.seekPending.store(false);
}

// A stream's queue holds enough for the reader to rest (no stream: always enough).
bool holdsEnough(const AVStream* st, int count, int64_t duration) {
    return !st ||
           (count > kMinPackets && (duration == 0 || av_q2d(st->time_base) * duration > kEnoughSeconds));
}

// The queues are full enough for the reader to rest: the bytes of all of them together,
// or the picture's and the playing sound track's rings and stretches. The playing
// track and the picture decide; the waiting tracks, trimmed first, only count towards
// the bytes.
bool queuesFull(Demuxer& d) {
    AVFormatContext* ic = d.ic.get();
    const int playing = d.soundPlaying.load();
    trimWaitingSound(d, playing);
    int vc = 0, ac = 0;
    int64_t vb = 0, vd = 0, ad = 0;
    packetQueueSizes(d.videoq, &vc, &vb, &vd);
    int64_t soundBytes = 0;
    for (size_t i = 0; i < d.soundq.size(); i++) {
        int c = 0;
        int64_t b = 0, du = 0;
        packetQueueSizes(*d.soundq[i], &c, &b, &du);
        soundBytes += b;
        if (static_cast<int>(i) == playing) ac = c, ad = du;
    }
    const AVStream* videoSt = d.videoIndex >= 0 ? ic->streams[d.videoIndex] : nullptr;
    const AVStream* audioSt =
        d.soundq.empty() ? nullptr : ic->streams[d.soundIndexes[static_cast<size_t>(playing)]];
    return vb + soundBytes > kMaxQueueBytes || vc >= kPacketRing || ac >= kPacketRing ||
           (holdsEnough(videoSt, vc, vd) && holdsEnough(audioSt, ac, ad));
}

// Naps kReaderNapMs, or less when a seek is asked for, a decoder has taken a queue's
// last packet or the reader is ended.
void rest(Demuxer& d) {
    std::unique_lock<std::mutex> lock(d.mutex);
    d.cond.wait_for(lock, std::chrono::milliseconds(kReaderNapMs),
                    [&] { return d.io->abort.load() || d.seekRequest || d.queueRanDry.exchange(false); });
}

// The end of the file: every stream's decoder is told by an empty packet.
void queueEnd(Demuxer& d, ReaderState& r) {
    if (d.videoIndex >= 0) packetQueuePutDrain(d.videoq, d.videoIndex);
    for (size_t i = 0; i < d.soundq.size(); i++) packetQueuePutDrain(*d.soundq[i], d.soundIndexes[i]);
    r.eof = true;
    if (!d.seekPending.load()) d.eof.store(true);
}

// A packet read goes to its stream's queue, or a subtitle's to the lyrics; others are dropped.
void handOn(Demuxer& d, AVPacket* pkt) {
    const int sound = soundQueueOf(d, pkt->stream_index);
    if (pkt->stream_index == d.videoIndex) {
        packetQueuePut(d.videoq, pkt);
    } else if (sound >= 0) {
        packetQueuePut(*d.soundq[static_cast<size_t>(sound)], pkt);
    } else if (pkt->stream_index == d.subtitleIndex && d.subtitleSink) {
        d.subtitleSink(pkt);
        av_packet_unref(pkt);
    } else {
        av_packet_unref(pkt);
    }
}

// Reads the next packet and hands it on; a read that ends the file queues the end.
void readPacket(Demuxer& d, AVPacket* pkt, ReaderState& r) {
    int ret = 0;
    {
        BusyMark busy(*d.io);
        ret = av_read_frame(d.ic.get(), pkt);
    }
    if (ret < 0) {
        if (readHasEnded(d.ic.get(), ret, r.readErrors)) queueEnd(d, r);
        return;
    }
    r.readErrors = 0;
    if (pkt->data == nullptr) {
        // An empty packet in the queue means the end of the stream to the decoder.
        av_packet_unref(pkt);
        return;
    }
    handOn(d, pkt);
}

void readerLoop(Demuxer& d) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return;
    ReaderState r;
    while (!d.io->abort.load()) {
        int seekMs = 0;
        int seekSerial = 0;
        if (takeSeekRequest(d, seekMs, seekSerial)) seekTo(d, seekMs, seekSerial, r);
        const bool full = queuesFull(d);  // trims the waiting tracks even at the end
        if (full || r.eof) {
            rest(d);
            continue;
        }
        readPacket(d, pkt.get(), r);
    }
}

}  // namespace

bool demuxerInit(Demuxer& d, OpenedMedia& m) {
    d.memory = std::move(m.memory);
    d.ic = std::move(m.ic);
    moveUnderGuard(d.ic.get(), *d.io);
    d.videoIndex = m.videoIndex;
    d.audioIndex = m.audioIndex;
    d.subtitleIndex = m.subtitleIndex;
    d.soundIndexes = m.soundIndexes;
    if (!packetQueueInit(d.videoq, kPacketRing)) return false;
    d.videoq.ranDry = &d.queueRanDry;
    d.videoq.ranDryWake = &d.cond;
    for (size_t i = 0; i < d.soundIndexes.size(); i++) {
        d.soundq.push_back(std::make_unique<PacketQueue>());
        if (!packetQueueInit(*d.soundq.back(), kPacketRing)) return false;
        d.soundq.back()->ranDry = &d.queueRanDry;
        d.soundq.back()->ranDryWake = &d.cond;
        if (d.soundIndexes[i] == d.audioIndex) d.soundPlaying.store(static_cast<int>(i));
    }
    return true;
}

void demuxerRun(Demuxer& d) {
    readerLoop(d);
}

void demuxerRequestSeek(Demuxer& d, int ms, int serial) {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.seekRequest = true;
    d.seekRequestMs = ms;
    d.seekRequestSerial = serial;
    d.seekPending.store(true);
    d.eof.store(false);
    d.cond.notify_all();
}

bool demuxerReadAll(const Demuxer& d) {
    return d.eof.load() && !d.seekPending.load();
}

bool demuxerStalled(const Demuxer& d) {
    return ioStalled(*d.io);
}

void demuxerAbort(Demuxer& d) {
    d.io->abort.store(true);
    packetQueueAbort(d.videoq);
    for (auto& q : d.soundq) packetQueueAbort(*q);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.cond.notify_all();
}
