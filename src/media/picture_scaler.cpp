#include "media/picture_scaler.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixdesc.h>
}

#include <climits>

namespace {

// Rows start on this many bytes, as swscale's vector code likes them.
constexpr int kRowAlign = 64;

}  // namespace

void setPictureColours(SwsContext* sws, const AVFrame* f) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const bool fullRange = f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

PictureScaler::PictureScaler() : out_(av_frame_alloc()) {}

PictureScaler::~PictureScaler() {
    // Pictures still queued keep their buffers; the pool goes with the last of them.
    av_buffer_pool_uninit(&pool_);
}

bool PictureScaler::makePool(int width, int height) {
    if (pool_ && width == width_ && height == height_) return true;
    av_buffer_pool_uninit(&pool_);
    width_ = width;
    height_ = height;
    stride_ = (width * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
    pool_ = av_buffer_pool_init(size_t(stride_) * size_t(height), nullptr);
    return pool_ != nullptr;
}

int smoothScaleFlags(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    return toWidth <= fromWidth && toHeight <= fromHeight ? SWS_AREA : SWS_BILINEAR;
}

bool PictureScaler::scale(AVFrame* frame, int width, int height) {
    if (!out_ || frame->width <= 0 || frame->height <= 0 || width <= 0 || height <= 0) return false;
    if (width > kLargestShownSide || height > kLargestShownSide) return false;
    if (!makePool(width, height)) return false;
    sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), width, height, kShownPictureFormat,
                                    smoothScaleFlags(frame->width, frame->height, width, height), nullptr, nullptr,
                                    nullptr));
    if (!sws_) return false;
    setPictureColours(sws_.get(), frame);
    AVFrame* out = out_.get();
    out->buf[0] = av_buffer_pool_get(pool_);
    if (!out->buf[0] || av_frame_copy_props(out, frame) < 0) {
        av_frame_unref(out);
        return false;
    }
    out->data[0] = out->buf[0]->data;
    out->linesize[0] = stride_;
    out->format = kShownPictureFormat;
    out->width = width;
    out->height = height;
    out->color_range = AVCOL_RANGE_JPEG;
    out->colorspace = AVCOL_SPC_RGB;
    // The same shape on screen: width * sar / height as the decoded picture's.
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    AVRational shape{0, 1};
    av_reduce(&shape.num, &shape.den, int64_t(frame->width) * sar.num, int64_t(frame->height) * sar.den, INT_MAX);
    av_reduce(&out->sample_aspect_ratio.num, &out->sample_aspect_ratio.den, int64_t(shape.num) * height,
              int64_t(shape.den) * width, INT_MAX);
    // Rows stored bottom up (negative line sizes) are turned by swscale.
    if (sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, out->data, out->linesize) <= 0) {
        av_frame_unref(out);
        return false;
    }
    av_frame_unref(frame);
    av_frame_move_ref(frame, out);
    return true;
}
