#include "media/video_probe.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "media/av_ptrs.h"
#include "media/decode_rule.h"
#include "media/media_log.h"
#include "media/song_open.h"
#include "media/song_threads.h"
#include "media/video_queues.h"

namespace {

// A probe reads no further than this much stream time from the start, nor more than
// so many packets of one stream or of the whole file, nor longer than
// kOpenTimeoutSeconds after the open.
constexpr double kProbeSeconds = 10.0;
constexpr int kProbePacketsPerStream = 300;
constexpr int kProbePackets = 3000;
// Frames one packet may give before the probe stops looking at them.
constexpr int kProbeFramesPerPacket = 256;
// A stretch past its time limit is given up this much later: a read the interrupt
// callback ended, or a packet being decoded, comes back well within it; one stuck in
// the kernel does not.
constexpr double kGiveUpGraceSeconds = 2.0;
// How often the caller looks at a probe still running.
constexpr int kWatchMs = 50;

// A probe shared with the thread that runs it, so that a thread stuck in the kernel
// can be let go with everything it touches.
struct ProbeJob {
    IoGuard guard;  // the probe's opens and reads end by it; abort when given up
    std::string path;
    std::shared_ptr<SharedZipSong> zip;  // a zipped song's members, shared with its other readers
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;  // guarded by mutex
    VideoFacts facts;   // written before done
};

// One stream the probe decodes until a usable frame comes out.
struct ProbeStream {
    int index = -1;
    StreamDecoder decoder;
    bool picture = false;
    int packets = 0;
    bool done = true;  // a frame came out, or the probe gave up on it
    bool* decoded = nullptr;
};

// Sends pkt (null: the end of the stream) and takes frames out by the player's decode
// rule until a frame the player could use comes. True when one came.
bool probeDecode(ProbeStream& s, const AVPacket* pkt, AVFrame* frame) {
    for (int attempt = 0; attempt < 2 && !s.decoder.broken; attempt++) {
        // The decoder is emptied after every packet, so a packet it refuses as full
        // is sent again once its frames have been taken.
        const bool sent = decoderSend(s.decoder, pkt);
        for (int frames = 0; frames < kProbeFramesPerPacket; frames++) {
            if (decoderReceive(s.decoder, frame) != DecodeResult::Frame) break;
            const bool usable = decodedFrameUsable(frame, s.picture);
            av_frame_unref(frame);
            if (usable) return true;
        }
        if (sent) break;
    }
    return false;
}

// Decodes the file's streams until each gave a usable frame, or the probe's bounds
// are reached.
void probeStreams(AVFormatContext* ic, double startTime, ProbeStream (&streams)[2], IoGuard& guard) {
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return;
    for (ProbeStream& s : streams) s.done = s.index < 0;
    auto pending = [&streams] { return !streams[0].done || !streams[1].done; };

    const double deadline = videoNowSeconds() + kOpenTimeoutSeconds;
    guard.deadline.store(deadline);
    int readErrors = 0;
    for (int read = 0; pending() && read < kProbePackets && videoNowSeconds() < deadline; read++) {
        int ret = 0;
        {
            BusyMark busy(guard);
            ret = av_read_frame(ic, pkt.get());
        }
        if (ret < 0) {
            if (readHasEnded(ic, ret, readErrors)) break;
            continue;
        }
        readErrors = 0;
        ProbeStream* s = nullptr;
        for (ProbeStream& candidate : streams) {
            if (candidate.index >= 0 && candidate.index == pkt->stream_index) s = &candidate;
        }
        if (!s || pkt->data == nullptr) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE &&
            ts * av_q2d(ic->streams[s->index]->time_base) - startTime > kProbeSeconds) {
            av_packet_unref(pkt.get());
            break;
        }
        if (!s->done) {
            s->packets++;
            if (probeDecode(*s, pkt.get(), frame.get())) {
                *s->decoded = true;
                s->done = true;
            } else if (s->packets >= kProbePacketsPerStream) {
                s->done = true;
            }
        }
        av_packet_unref(pkt.get());
    }
    // What the decoders still hold comes out at the end.
    for (ProbeStream& s : streams) {
        if (s.decoder.codec && !*s.decoded && s.packets > 0 && probeDecode(s, nullptr, frame.get()))
            *s.decoded = true;
    }
    guard.deadline.store(0.0);
}

// The probe itself, on the job's thread.
VideoFacts probeHere(const char* path, IoGuard& guard, SharedZipSong* zip) {
    VideoFacts facts;
    OpenedMedia m;
    if (!openMedia(path, true, 1, guard, m, zip)) return facts;
    facts.opened = true;
    facts.length100ns = m.length100ns;
    // A CD+G song's picture comes from its graphics, beside the sound.
    OpenedMedia& pictures = m.picture ? *m.picture : m;
    facts.hasPictureStream = pictures.videoIndex >= 0;
    facts.hasSoundStream = m.audioIndex >= 0;
    if (pictures.videoCodec) {
        facts.width = std::max(pictures.videoCodec->width, 0);
        facts.height = std::max(pictures.videoCodec->height, 0);
    }

    // The picture's stream first, the sound's second; a CD+G song's are in two files,
    // each probed on its own.
    ProbeStream streams[2];
    streams[0].index = pictures.videoIndex;
    streams[0].decoder.codec = std::move(pictures.videoCodec);
    streams[0].picture = true;
    streams[0].decoded = &facts.pictureDecoded;
    ProbeStream sound[2];
    ProbeStream& soundStream = m.picture ? sound[1] : streams[1];
    soundStream.index = m.audioIndex;
    soundStream.decoder.codec = std::move(m.audioCodec);
    soundStream.decoded = &facts.soundDecoded;
    if (m.picture) probeStreams(m.picture->ic.get(), m.picture->startTime, streams, guard);
    probeStreams(m.ic.get(), m.startTime, m.picture ? sound : streams, guard);
    return facts;
}

// An open or read of the job stuck where its own limits cannot reach it.
bool jobStuck(const IoGuard& guard) {
    const double deadline = guard.deadline.load();
    return ioStalled(guard) || (deadline > 0.0 && videoNowSeconds() > deadline + kGiveUpGraceSeconds);
}

}  // namespace

VideoFacts probeVideo(const char* path, std::shared_ptr<SharedZipSong> zip) {
    VideoFacts facts;
    if (!path) return facts;
    quietFfmpegLogs();
    auto job = std::make_shared<ProbeJob>();
    job->path = path;
    job->zip = std::move(zip);
    // The probe's thread holds its own share of the job: given up, it is let go.
    SongThreads threads;
    threads.start(
        thread_roles::kProbe, "probe", kWatchMs,
        [job] {
            const VideoFacts found = probeHere(job->path.c_str(), job->guard, job->zip.get());
            std::lock_guard<std::mutex> lock(job->mutex);
            job->facts = found;
            job->done = true;
            job->cond.notify_all();
        },
        [job] { job->guard.abort.store(true); });
    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->cond.wait_for(lock, std::chrono::milliseconds(kWatchMs), [&] { return job->done; })) {
        if (!jobStuck(job->guard)) continue;
        lock.unlock();
        mediaLog(LogLevel::Warn, "video: its storage stopped answering; the probe gave up on %s", path);
        facts.stalled = true;
        return facts;  // the thread is let go as threads ends
    }
    facts = job->facts;
    lock.unlock();
    return facts;
}
