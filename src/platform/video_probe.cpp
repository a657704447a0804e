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
    streams[0].index = m.videoIndex;
    streams[0].decoder.codec = std::move(m.videoCodec);
    streams[0].picture = true;
    streams[0].decoded = &facts.pictureDecoded;
    streams[1].index = m.audioIndex;
    streams[1].decoder.codec = std::move(m.audioCodec);
    streams[1].decoded = &facts.soundDecoded;
    for (ProbeStream& s : streams) s.done = s.index < 0;
    auto pending = [&streams] { return !streams[0].done || !streams[1].done; };

    AVFormatContext* ic = m.ic.get();
    const double deadline = videoNowSeconds() + kOpenTimeoutSeconds;
    guard.deadline.store(deadline);
    int readErrors = 0;
    for (int read = 0; pending() && read < kProbePackets && videoNowSeconds() < deadline; read++) {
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
        if (s.decoder.codec && !*s.decoded && s.packets > 0 && probeDecode(s, nullptr, frame.get())) *s.decoded = true;
    }
    return facts;
}
