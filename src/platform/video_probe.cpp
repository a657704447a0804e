#include "platform/video_probe.h"

#include "platform/media_demux.h"
#include "platform/owned_ptrs.h"

#include <algorithm>

namespace {

// A probe reads no further than this much stream time from the start, nor more than
// so many packets of one stream or of the whole file, nor longer than
// kOpenTimeoutSeconds after the open.
constexpr double kProbeSeconds = 10.0;
constexpr int kProbePacketsPerStream = 300;
constexpr int kProbePackets = 3000;
// Frames one packet may give before the probe stops looking at them.
constexpr int kProbeFramesPerPacket = 256;

// One stream the probe decodes until a usable frame comes out.
struct ProbeStream {
    int index = -1;
    AVCodecContext* codec = nullptr;
    bool picture = false;
    int packets = 0;
    bool done = true;  // a frame came out, or the probe gave up on it
    bool* decoded = nullptr;
};

// Sends pkt (null: the end of the stream) and takes frames out until a usable one
// comes, as the player's decoder threads would have it. True when one came.
bool probeDecode(ProbeStream& s, const AVPacket* pkt, AVFrame* frame) {
    const bool drain = pkt == nullptr;
    int errors = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        // The decoder is emptied after every packet, so a packet it refuses as full
        // is sent again once its frames have been taken.
        const bool sent = avcodec_send_packet(s.codec, pkt) != AVERROR(EAGAIN);
        for (int frames = 0; frames < kProbeFramesPerPacket;) {
            const int ret = avcodec_receive_frame(s.codec, frame);
            if (ret >= 0) {
                frames++;
                const bool usable = s.picture ? frame->width > 0 && frame->height > 0
                                              : frame->nb_samples > 0 && frame->sample_rate > 0;
                av_frame_unref(frame);
                if (usable) return true;
                continue;
            }
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF || ret == AVERROR(ENOMEM) || ret == AVERROR_BUG) break;
            // A damaged frame: draining, the next one is asked for; otherwise the
            // next packet goes on.
            if (!drain || ++errors > kMaxDrainErrors) break;
        }
        if (sent) break;
    }
    return false;
}

}  // namespace

VideoFacts probeVideo(const char* path) {
    VideoFacts facts;
    if (!path) return facts;
    quietFfmpegLogs();
    IoGuard guard;  // before m: it outlives the format context
    OpenedMedia m;
    if (!openMedia(path, true, 1, guard, m)) return facts;
    facts.opened = true;
    facts.length100ns = m.length100ns;
    facts.hasPictureStream = m.videoIndex >= 0;
    facts.hasSoundStream = m.audioIndex >= 0;
    if (m.videoCodec) {
        facts.width = std::max(m.videoCodec->width, 0);
        facts.height = std::max(m.videoCodec->height, 0);
    }

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return facts;
    ProbeStream streams[2];
    streams[0] = {m.videoIndex, m.videoCodec.get(), true, 0, m.videoIndex < 0, &facts.pictureDecoded};
    streams[1] = {m.audioIndex, m.audioCodec.get(), false, 0, m.audioIndex < 0, &facts.soundDecoded};
    auto pending = [&streams] { return !streams[0].done || !streams[1].done; };

    AVFormatContext* ic = m.ic.get();
    const double deadline = video_now_seconds() + kOpenTimeoutSeconds;
    guard.deadline.store(deadline);
    int readErrors = 0;
    for (int read = 0; pending() && read < kProbePackets && video_now_seconds() < deadline; read++) {
        const int ret = av_read_frame(ic, pkt.get());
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
        if (ts != AV_NOPTS_VALUE && ts * av_q2d(ic->streams[s->index]->time_base) - m.startTime > kProbeSeconds) {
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
        if (s.codec && !*s.decoded && s.packets > 0 && probeDecode(s, nullptr, frame.get())) *s.decoded = true;
    }
    return facts;
}
