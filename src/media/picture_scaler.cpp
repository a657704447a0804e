#include "media/picture_scaler.h"

#include "media/picture_halving.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <climits>

namespace {

// Rows start on this many bytes, as swscale's vector code likes them.
constexpr int kRowAlign = 64;
// Past the last row of a picture the scaler keeps: swscale's vector code may read a
// little beyond it.
constexpr size_t kKeptPadding = 64;

int alignedRow(int bytes) {
    return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

bool halvable(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

bool worthHalving(const PicturePlanes& p, int width, int height) {
    return 2 * int64_t(width) <= p.width && 2 * int64_t(height) <= p.height;
}

// Lays a 4:2:0 picture of width x height out in bytes, each row aligned for swscale.
bool layOut420(int width, int height, KeptBytes& bytes, uint8_t* data[4], int linesize[4]) {
    const int lumaStride = alignedRow(width);
    const int chromaStride = alignedRow(halvedSize(width));
    const size_t lumaBytes = size_t(lumaStride) * size_t(height);
    const size_t chromaBytes = size_t(chromaStride) * size_t(halvedSize(height));
    uint8_t* b = bytes.get(lumaBytes + 2 * chromaBytes + kKeptPadding);
    if (b == nullptr) return false;
    data[0] = b;
    data[1] = b + lumaBytes;
    data[2] = data[1] + chromaBytes;
    data[3] = nullptr;
    linesize[0] = lumaStride;
    linesize[1] = linesize[2] = chromaStride;
    linesize[3] = 0;
    return true;
}

PicturePlanes planesOf(uint8_t* const data[4], const int linesize[4], int width, int height) {
    PicturePlanes p;
    for (int i = 0; i < 4; ++i) {
        p.data[i] = data[i];
        p.linesize[i] = linesize[i];
    }
    p.width = width;
    p.height = height;
    return p;
}

// Halves the 4:2:0 picture from into bytes.
bool halvePicture(const PicturePlanes& from, KeptBytes& bytes, PicturePlanes& to) {
    const int width = halvedSize(from.width);
    const int height = halvedSize(from.height);
    uint8_t* data[4];
    int linesize[4];
    if (!layOut420(width, height, bytes, data, linesize)) return false;
    halvePlane(from.data[0], from.linesize[0], from.width, from.height, data[0], linesize[0]);
    // The chroma planes are the halved picture's size already.
    for (int i = 1; i < 3; ++i) {
        halvePlane(from.data[i], from.linesize[i], width, height, data[i], linesize[i]);
    }
    to = planesOf(data, linesize, width, height);
    return true;
}

// from, in frame's format and colours, converted by sws to RGB32 at out's size.
bool toShownPicture(SwsPtr& sws, const PicturePlanes& from, const AVFrame* frame, AVFrame* out) {
    sws.reset(sws_getCachedContext(
        sws.release(), from.width, from.height, static_cast<AVPixelFormat>(frame->format), out->width,
        out->height, kShownPictureFormat, smoothScaleFlags(from.width, from.height, out->width, out->height),
        nullptr, nullptr, nullptr));
    if (!sws) return false;
    setPictureColours(sws.get(), frame);
    // Rows stored bottom up (negative line sizes) are turned by swscale.
    return sws_scale(sws.get(), from.data, from.linesize, 0, from.height, out->data, out->linesize) > 0;
}

// The sample aspect ratio that shows a picture made shownWidth x shownHeight in the
// shape of the decoded one, width x height of sample aspect ratio sar: the same
// width * sar / height.
AVRational sameShapeSar(int width, int height, AVRational sar, int shownWidth, int shownHeight) {
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    AVRational shape{0, 1};
    av_reduce(&shape.num, &shape.den, int64_t(width) * sar.num, int64_t(height) * sar.den, INT_MAX);
    AVRational shown{0, 1};
    av_reduce(&shown.num, &shown.den, int64_t(shape.num) * shownHeight, int64_t(shape.den) * shownWidth,
              INT_MAX);
    return shown;
}

}  // namespace

uint8_t* KeptBytes::get(size_t size) {
    if (size > size_) {
        bytes_.reset(static_cast<uint8_t*>(av_malloc(size)));
        size_ = bytes_ ? size : 0;
    }
    return bytes_.get();
}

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
    stride_ = alignedRow(width * 4);
    pool_ = av_buffer_pool_init(size_t(stride_) * size_t(height), nullptr);
    return pool_ != nullptr;
}

int smoothScaleFlags(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    return toWidth <= fromWidth && toHeight <= fromHeight ? SWS_AREA : SWS_BILINEAR;
}

bool PictureScaler::shrinkByHalves(PicturePlanes& from, int width, int height) {
    // A picture stored bottom up (negative line sizes) is halved like any other; its
    // halves are stored top down.
    for (int turn = 0; worthHalving(from, width, height); turn ^= 1) {
        PicturePlanes half;
        if (!halvePicture(from, halved_[turn], half)) return false;
        from = half;
    }
    return true;
}

bool PictureScaler::scale(AVFrame* frame, int width, int height) {
    if (!out_ || frame->width <= 0 || frame->height <= 0 || width <= 0 || height <= 0) return false;
    if (width > kLargestShownSide || height > kLargestShownSide) return false;
    if (!makePool(width, height)) return false;
    // Decoders crop their pictures already; a frame from elsewhere may still carry a
    // crop, taken off here so the halving and swscale see the picture as shown.
    if (av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED) < 0) return false;
    PicturePlanes from = planesOf(frame->data, frame->linesize, frame->width, frame->height);
    const AVRational sar = sameShapeSar(from.width, from.height, frame->sample_aspect_ratio, width, height);
    if (halvable(frame->format) && !shrinkByHalves(from, width, height)) return false;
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
    out->sample_aspect_ratio = sar;
    if (!toShownPicture(sws_, from, frame, out)) {
        av_frame_unref(out);
        return false;
    }
    av_frame_unref(frame);
    av_frame_move_ref(frame, out);
    return true;
}

bool isUploadablePicture(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
}

bool PictureScaler::toYuv420(AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    if (frame->width > kLargestShownSide || frame->height > kLargestShownSide) return false;
    if (av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED) < 0) return false;
    FramePtr out(av_frame_alloc());
    if (!out) return false;
    out->format = AV_PIX_FMT_YUV420P;
    out->width = frame->width;
    out->height = frame->height;
    if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), frame) < 0) return false;
    const auto from = static_cast<AVPixelFormat>(frame->format);
    yuvSws_.reset(sws_getCachedContext(yuvSws_.release(), frame->width, frame->height, from, frame->width,
                                       frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr));
    if (!yuvSws_) return false;
    // RGB and palette pictures become limited-range BT.601; YUV keeps its own matrix
    // and range.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(from);
    const bool rgb = desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    const bool fullRange = !rgb && (frame->color_range == AVCOL_RANGE_JPEG || from == AV_PIX_FMT_YUVJ422P ||
                                    from == AV_PIX_FMT_YUVJ444P);
    const int matrix = !rgb && frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    sws_setColorspaceDetails(yuvSws_.get(), sws_getCoefficients(matrix), rgb ? 1 : fullRange,
                             sws_getCoefficients(matrix), fullRange, 0, 1 << 16, 1 << 16);
    const int rows =
        sws_scale(yuvSws_.get(), frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    if (rows <= 0) return false;
    out->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    out->colorspace = rgb ? AVCOL_SPC_SMPTE170M : frame->colorspace;
    av_frame_unref(frame);
    av_frame_move_ref(frame, out.get());
    return true;
}
