// The decoder threads of a song: each takes packets of its stream's queue through the
// shared decode rule and hands the frames to its frame queue, dropping what a seek has
// made stale and what ends before a seek's target.
#include "media/picture_fit.h"
#include "media/player_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Frames within this much of the seek target are kept (timestamp rounding).
constexpr double kSeekSlack = 0.001;
// A switched-to track starts this far ahead of the mix: decoding its first frames
// from the packets kept takes a few milliseconds, the mix takes a device buffer at a time.
constexpr double kSwitchLeadSeconds = 0.03;

// One decoded frame into frame: 1 got one, 0 none (this serial has ended, or the queue
// was woken), -1 aborted.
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
            const int ret = packetQueueGet(*d.queue, d.pkt.get(), &serial, &target, true);
            if (ret < 0) return -1;
            if (ret == 0) return 0;  // woken (packetQueueWake): the thread looks at its task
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

// Decoding forward to a seek target, frames that end before it are dropped.
bool beforeSeekTarget(const Decoder& d, double pts, double duration) {
    return pts + duration <= d.seekTarget + kSeekSlack && d.seekTarget > 0.0;
}

void fillSlot(QueuedFrame* slot, const Decoder& d, AVFrame* frame, double pts, double duration) {
    slot->serial = d.pktSerial;
    slot->pts = pts;
    slot->duration = duration;
    slot->dropBefore = d.seekTarget;
    av_frame_move_ref(slot->frame.get(), frame);
}

// The size the frame loop shows the picture at; before it has said, the size the
// picture takes in the rectangle it will most likely be drawn into.
PictureSize shownSize(const MediaPlayerImpl& p, const AVFrame* frame) {
    const PictureSize size = p.pictureSize.load(std::memory_order_relaxed);
    if (size.width > 0 && size.height > 0) return size;
    const PictureSize area = p.pictureArea.load(std::memory_order_relaxed);
    if (area.width <= 0 || area.height <= 0 || frame->width <= 0 || frame->height <= 0) return PictureSize{};
    const PictureFit fit =
        fitPicture(area.width, area.height,
                   pictureAspect(frame->width, frame->height, frame->sample_aspect_ratio.num,
                                 frame->sample_aspect_ratio.den),
                   p.pictureAreaKeepsShape.load(std::memory_order_relaxed));
    return PictureSize{fit.width, fit.height};
}

// Hands a decoded frame to its queue, or drops it when it ends before a seek's
// target. With a scaler, a picture is converted to the size wanted then (when one is)
// once there is room for it; one a seek has made stale is dropped unseen, so it is
// queued as it is. False when the queue has been closed.
bool queueDecodedFrame(const Decoder& d, FrameQueue& q, AVFrame* frame, double pts, double duration,
                       PictureScaler* scaler = nullptr, const MediaPlayerImpl* player = nullptr) {
    if (beforeSeekTarget(d, pts, duration)) {
        av_frame_unref(frame);
        return true;
    }
    QueuedFrame* slot = frameQueuePeekWritable(q);
    if (!slot) return false;
    if (scaler && d.pktSerial == d.queue->serial.load()) {
        if (player->picturesAsDecoded.load(std::memory_order_relaxed)) {
            // Uploaded as decoded: only a format the upload does not take is converted.
            if (!isUploadablePicture(frame->format)) scaler->toYuv420(frame);
        } else {
            const PictureSize size = shownSize(*player, frame);
            // Not scaled: the main thread converts it as it draws.
            if (size.width > 0 && size.height > 0) scaler->scale(frame, size.width, size.height);
        }
    }
    fillSlot(slot, d, frame, pts, duration);
    frameQueuePush(q);
    return true;
}

}  // namespace

void MediaPlayerImpl::videoLoop() {
    FramePtr frame(av_frame_alloc());
    FramePtr held(av_frame_alloc());
    if (!frame || !held) return;
    const double tb = av_q2d(videoSt->time_base);
    // Pictures go to the frame loop at the size it shows them, unless their pixels are
    // meant to be seen as blocks.
    PictureScaler scaler;
    PictureScaler* const scaling = sharpPixels() ? nullptr : &scaler;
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
        if (!queueDecodedFrame(viddec, pictq, frame.get(), pts, duration, scaling, this)) break;
    }
}

void MediaPlayerImpl::switchSoundTrack(int track) {
    // The old track's decoder waits, emptied, for a switch back to it.
    av_packet_unref(auddec.pkt.get());
    auddec.packetPending = false;
    decoderFlush(auddec.rule);
    soundCodecs[static_cast<size_t>(decodedTrack)] = std::move(auddec.rule.codec);
    auddec.rule = StreamDecoder{};
    auddec.rule.codec = std::move(soundCodecs[static_cast<size_t>(track)]);
    decoderFlush(auddec.rule);
    auddec.queue = demux.soundq[static_cast<size_t>(track)].get();
    auddec.finished.store(0);
    decodedTrack = track;
    demux.soundPlaying.store(track);
    // The new sound goes into the lane the mix does not play from: the other one once
    // the mix plays this decoder's last switch, else the one that switch never filled.
    if (mixedGeneration.load() == decodedGeneration) writeLane ^= 1;
    ++decodedGeneration;
    generationFrames = 0;
    // The new track's sound starts a little ahead of what the mix takes now, so its
    // first frame is ready when the mix gets there.
    const double mixed = mixedTo.load();
    switchFrom = std::isnan(mixed) ? 0.0 : mixed + kSwitchLeadSeconds;
    switchSerial = soundSerial();
}

// A press of the switch is taken once the mix has done the last one (its fade over),
// so a press during a fade never cuts it off; and once the new track has sound where
// the old one is decoded to, so until then the old one plays on, then fades. A new
// track that has ended, or an old one that has, is switched to (from) at once.
int MediaPlayerImpl::dueSwitch(double decodedTo) {
    if (choiceKind != SoundChoiceKind::Track) return -1;
    const int wanted = choice.load();
    if (wanted == decodedTrack || wanted < 0 || wanted >= static_cast<int>(soundStreams.size())) return -1;
    if (generationFrames > 0 && mixedGeneration.load() != decodedGeneration) return -1;
    const bool oldEnded = auddec.finished.load() == soundSerial();
    const double mixed = mixedTo.load();
    const double from = std::isnan(mixed) ? 0.0 : mixed + kSwitchLeadSeconds;
    const AVStream* st = soundStreams[static_cast<size_t>(wanted)];
    const double tb = av_q2d(st->time_base);
    PacketQueue& q = *demux.soundq[static_cast<size_t>(wanted)];
    const QueuedFrom queued = packetQueueFrom(q, static_cast<int64_t>((from + startTime) / tb));
    if (!queued.found) return queued.ended || oldEnded ? wanted : -1;  // else not read that far yet
    if (queued.start == INT64_MIN || oldEnded) return wanted;
    const double start = static_cast<double>(queued.start) * tb - startTime;
    // A later start waits until the old track is decoded past it by the crossfade.
    return start <= from || start + kSoundSwitchFadeSeconds <= decodedTo ? wanted : -1;
}

void MediaPlayerImpl::audioLoop() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    double nextPts = 0.0;
    for (;;) {
        if (const int track = dueSwitch(nextPts); track >= 0) {
            switchSoundTrack(track);
            nextPts = switchFrom;
        }
        const int got = decoderDecodeFrame(auddec, frame.get());
        if (got < 0) break;
        if (got == 0) continue;  // ended, or woken by a switch
        framesDecoded.fetch_add(1);
        if (!decodedFrameUsable(frame.get(), false)) {
            av_frame_unref(frame.get());
            continue;
        }
        const AVStream* st = soundStreams[static_cast<size_t>(decodedTrack)];
        double pts = nextPts;
        if (frame->pts != AV_NOPTS_VALUE) pts = frame->pts * av_q2d(st->time_base) - startTime;
        const double duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        nextPts = pts + duration;
        if (auddec.pktSerial == soundSerial()) demux.soundTakenAt.store(pts);
        // A switched-to track's sound from before the switch point was heard on the old one.
        if (beforeSeekTarget(auddec, pts, duration) ||
            (auddec.pktSerial == switchSerial && pts + duration <= switchFrom)) {
            av_frame_unref(frame.get());
            continue;
        }
        FrameQueue& lane = soundLanes[writeLane];
        QueuedFrame* slot = nullptr;
        bool woken = false;
        int due = -1;
        while (!slot) {
            slot = frameQueuePeekWritableOrWoken(lane, &woken);
            if (!woken || (due = dueSwitch(pts)) >= 0) break;
        }
        if (!slot && !woken) break;  // closed
        if (!slot) {
            av_frame_unref(frame.get());  // the old track's: the switch is made now
            switchSoundTrack(due);
            nextPts = switchFrom;
            continue;
        }
        fillSlot(slot, auddec, frame.get(), pts, duration);
        slot->generation = decodedGeneration;
        slot->track = decodedTrack;
        frameQueuePush(lane);
        ++generationFrames;
    }
}
