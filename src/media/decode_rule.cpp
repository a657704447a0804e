/*
 * Runs FFmpeg's send and receive calls as a small state machine held in StreamDecoder, and keeps a
 * resampler matched to the sound frames that arrive. The draining flag that decoderSend sets
 * decides how decoderReceive reads an error, and decoderFlush clears it.
 */
#include "media/decode_rule.h"

bool decoderSend(StreamDecoder& d, const AVPacket* pkt) {
    const bool drain = pkt == nullptr || pkt->data == nullptr;
    const int ret = avcodec_send_packet(d.codec.get(), drain ? nullptr : pkt);
    // Only a full decoder refuses: neither the packet nor the end was taken, so draining stays as
    // it was.
    if (ret == AVERROR(EAGAIN)) return false;
    // An error here may belong to a picture decoded earlier; the end is taken all the same.
    if (drain) {
        d.draining = true;
        d.drainErrors = 0;
    }
    return true;
}

DecodeResult decoderReceive(StreamDecoder& d, AVFrame* frame) {
    if (d.broken) return DecodeResult::Ended;
    for (;;) {
        const int ret = avcodec_receive_frame(d.codec.get(), frame);
        if (ret >= 0) return DecodeResult::Frame;
        if (ret == AVERROR(ENOMEM) || ret == AVERROR_BUG) {
            // decoderFlush leaves this set, so later receives end at once, even after a seek.
            d.broken = true;
            return DecodeResult::Ended;
        }
        if (ret != AVERROR_EOF && !d.draining) return DecodeResult::NeedsPacket;
        // While draining, errors 1 to 64 ask again and the 65th ends the stream; EAGAIN ends it at
        // once, as no packet will follow.
        if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN) && ++d.drainErrors <= kMaxDrainErrors) continue;
        decoderFlush(d);
        return DecodeResult::Ended;
    }
}

void decoderFlush(StreamDecoder& d) {
    // After its end a codec takes no packets until it is flushed.
    avcodec_flush_buffers(d.codec.get());
    d.draining = false;
}

bool decodedFrameUsable(const AVFrame* frame, bool picture) {
    return picture ? frame->width > 0 && frame->height > 0 : frame->nb_samples > 0 && frame->sample_rate > 0;
}

bool soundResamplerFollow(SoundResampler& r, const AVFrame* f, const AVChannelLayout& outLayout,
                          AVSampleFormat outFormat, int outRate) {
    const auto inFormat = static_cast<AVSampleFormat>(f->format);
    if (r.swr && inFormat == r.inFormat && f->sample_rate == r.inRate &&
        av_channel_layout_compare(&f->ch_layout, &r.inLayout) == 0) {
        return true;
    }
    SwrContext* raw = nullptr;
    // FFmpeg 5.1 takes the layouts through non-const pointers; it only reads them.
    const int ret = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                        const_cast<AVChannelLayout*>(&f->ch_layout), inFormat, f->sample_rate,
                                        0, nullptr);
    r.swr.reset(raw);
    if (ret < 0 || swr_init(r.swr.get()) < 0) {
        // With no resampler kept, the next frame tries again even if its format is the same.
        r.swr.reset();
        return false;
    }
    r.inFormat = inFormat;
    r.inRate = f->sample_rate;
    av_channel_layout_uninit(&r.inLayout);
    av_channel_layout_copy(&r.inLayout, &f->ch_layout);
    return true;
}
