// The decode rule: how a stream's packets go into its decoder and frames come out,
// and the resampler its sound goes through. The player's decoder threads, the probe
// and the loudness meter all follow it, so what they find is what the song plays.
#pragma once

#include "media/av_ptrs.h"

// Damaged pictures a draining decoder may still report before its end; past this many
// the stream counts as ended.
constexpr int kMaxDrainErrors = 64;

struct StreamDecoder {
    CodecPtr codec;
    bool draining = false;  // the end has been sent: no packet follows
    int drainErrors = 0;
    bool broken = false;  // out of memory or a decoder bug: nothing more comes out
};

enum class DecodeResult {
    Frame,        // a frame came out
    NeedsPacket,  // the decoder wants input (or dropped a damaged picture): send the next packet
    Ended,        // the end of the stream came out, or the decoder broke
};

// Sends pkt to the decoder; null or empty sends the end of the stream. False when the
// decoder is full: take frames out, then send the same packet again.
bool decoderSend(StreamDecoder& d, const AVPacket* pkt);
// Takes the next frame out. Once the end has been sent, a damaged picture is skipped
// by asking again, up to kMaxDrainErrors of them, never by waiting for input that will
// not come. At the end the decoder is flushed, ready for a new start.
DecodeResult decoderReceive(StreamDecoder& d, AVFrame* frame);
// Forgets what the decoder holds, for a new start after a seek.
void decoderFlush(StreamDecoder& d);
// A frame the player can show or play: a picture with a size, sound with samples at a rate.
bool decodedFrameUsable(const AVFrame* frame, bool picture);

// The resampler a stream's sound goes through: made again whenever a frame's format,
// rate or channel layout differs from the last frame's. The player's mix and the
// loudness measurement both convert with it, so what is measured is what is heard.
struct SoundResampler {
    SwrPtr swr;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout{};
    int inRate = 0;

    SoundResampler() = default;
    SoundResampler(const SoundResampler&) = delete;
    SoundResampler& operator=(const SoundResampler&) = delete;
    ~SoundResampler() { av_channel_layout_uninit(&inLayout); }
};
// Ready to convert f into this layout, format and rate; false when no resampler can
// be made for it (the frame is then skipped).
bool soundResamplerFollow(SoundResampler& r, const AVFrame* f, const AVChannelLayout& outLayout,
                          AVSampleFormat outFormat, int outRate);
