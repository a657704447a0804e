// The decoder threads of a song: each takes packets of its stream's queue through the
// shared decode rule and hands the frames to its frame queue, dropping what a seek has
// made stale and what ends before a seek's target.
#include "media/player_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Frames within this much of the seek target are kept (timestamp rounding).
constexpr double kSeekSlack = 0.001;

// One decoded frame into frame: 1 got one, 0 this serial has ended, -1 aborted.
int decoderDecodeFrame(Decoder& d, AVFrame* frame) {
    for (;;) {
        if (d.queue->serial.load() == d.pktSerial && !d.rule.broken) {
            const DecodeResult got = decoderReceive(d.rule, frame);
            if (got == DecodeResult::Frame) return 1;
            if (got == DecodeResult::Ended) {
                d.finished.store(d.pktSerial);
                return 0;
            }
        }
        int serial = 0;
        if (d.packetPending) {
            d.packetPending = false;
            serial = d.pktSerial;
        } else {
            double target = 0.0;
            if (packetQueueGet(*d.queue, d.pkt.get(), &serial, &target, true) < 0) return -1;
            if (serial != d.pktSerial) {
                decoderFlush(d.rule);
                d.finished.store(0);
                d.pktSerial = serial;
                d.seekTarget = target;
            }
        }
        if (serial != d.queue->serial.load()) {
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (d.rule.broken) {
            // Nothing more comes out of a broken decoder; the drain packet marks the end.
            if (d.pkt->data == nullptr) d.finished.store(d.pktSerial);
            av_packet_unref(d.pkt.get());
            continue;
        }
        if (decoderSend(d.rule, d.pkt.get())) {
            av_packet_unref(d.pkt.get());
        } else {
            d.packetPending = true;  // the decoder has frames to give first
        }
    }
}

// Hands a decoded frame to its queue. Decoding forward to a seek target, frames that
// end before it are dropped here. False when the queue has been closed.
bool queueDecodedFrame(const Decoder& d, FrameQueue& q, AVFrame* frame, double pts, double duration) {
    if (pts + duration <= d.seekTarget + kSeekSlack && d.seekTarget > 0.0) {
        av_frame_unref(frame);
        return true;
    }
    QueuedFrame* slot = frameQueuePeekWritable(q);
    if (!slot) return false;
    slot->serial = d.pktSerial;
    slot->pts = pts;
    slot->duration = duration;
    slot->dropBefore = d.seekTarget;
    av_frame_move_ref(slot->frame.get(), frame);
    frameQueuePush(q);
    return true;
}

}  // namespace

void MediaPlayerImpl::videoLoop() {
    FramePtr frame(av_frame_alloc());
    FramePtr held(av_frame_alloc());
    if (!frame || !held) return;
    const double tb = av_q2d(videoSt->time_base);
    double nextPts = 0.0;
    // A picture drawn by every packet since its start (CD+G) is read again from the
    // start after a seek: the last picture before the target is held back and shown at
    // the target, as what the screen holds there.
    const bool drawnFromStart = pictureSource().seekFromStart;
    int heldSerial = -1;
    auto queueHeld = [&] {
        const bool ok = heldSerial != viddec.pktSerial ||
                        queueDecodedFrame(viddec, pictq, held.get(), viddec.seekTarget, frameDuration);
        av_frame_unref(held.get());
        heldSerial = -1;
        return ok;
    };
    for (;;) {
        const int got = decoderDecodeFrame(viddec, frame.get());
        if (got < 0) break;
        if (got == 0) {
            if (heldSerial >= 0 && !queueHeld()) break;
            continue;
        }
        framesDecoded.fetch_add(1);
        if (!decodedFrameUsable(frame.get(), true)) {
            av_frame_unref(frame.get());
            continue;
        }
        double pts = nextPts;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = frame->best_effort_timestamp * tb - pictureStartTime;
        }
        double duration = frameDuration;
        if (frame->pkt_duration > 0) duration = frame->pkt_duration * tb;
        nextPts = pts + duration;
        if (drawnFromStart && viddec.seekTarget > 0.0) {
            if (pts + duration <= viddec.seekTarget + kSeekSlack) {
                av_frame_unref(held.get());
                av_frame_move_ref(held.get(), frame.get());
                heldSerial = viddec.pktSerial;
                continue;
            }
            if (heldSerial >= 0 && !queueHeld()) break;
        }
        if (!queueDecodedFrame(viddec, pictq, frame.get(), pts, duration)) break;
    }
}

void MediaPlayerImpl::audioLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const double tb = av_q2d(audioSt->time_base);
    double nextPts = 0.0;
    for (;;) {
        const int got = decoderDecodeFrame(auddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;
        framesDecoded.fetch_add(1);
        if (!decodedFrameUsable(frame.get(), false)) {
            av_frame_unref(frame.get());
            continue;
        }
        double pts = nextPts;
        if (frame->pts != AV_NOPTS_VALUE) pts = frame->pts * tb - startTime;
        const double duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        nextPts = pts + duration;
        if (!queueDecodedFrame(auddec, sampq, frame.get(), pts, duration)) break;
    }
}

