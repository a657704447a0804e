// A decoded picture converted to the screen's layout on the picture decoder's thread:
// 32-bit RGB in native order (FFmpeg's RGB32, the texture's ARGB8888) at the size it is
// shown at, so the frame loop only copies it into its texture.
#pragma once

#include <cstddef>

#include "media/av_ptrs.h"

// Shown pictures: 32-bit RGB in native order, the texture's ARGB8888.
constexpr AVPixelFormat kShownPictureFormat = AV_PIX_FMT_RGB32;
// Pictures larger than this on either side are not made (a broken stream's size).
constexpr int kLargestShownSide = 16384;

// The size the main thread shows pictures at; 0 x 0 for pictures as decoded.
struct PictureSize {
    int width = 0;
    int height = 0;
};

// Pictures an owner uploading them as decoded takes as they are: YUV 4:2:0, planar
// (limited or full range) or NV12.
bool isUploadablePicture(int format);

// Sets sws up for f's YUV matrix and range, so its colours come out as full-range RGB.
void setPictureColours(SwsContext* sws, const AVFrame* f);

// The smooth filter for a picture of from size shown at to size: made smaller, each
// pixel the average of the area it covers (as sharp as bilinear's wide filter and
// cheaper: a 2160p picture in a 640 x 480 window costs a quarter less); made larger,
// bilinear.
int smoothScaleFlags(int fromWidth, int fromHeight, int toWidth, int toHeight);

// A picture's planes as swscale reads them: a frame's own within its crop, or a copy
// made smaller.
struct PicturePlanes {
    const uint8_t* data[4] = {};
    int linesize[4] = {};
    int width = 0;
    int height = 0;
};

// Bytes kept from picture to picture: grown when too small, never shrunk, so a steady
// stream of pictures allocates nothing.
class KeptBytes {
public:
    // At least size bytes, aligned for swscale; null when they cannot be had.
    uint8_t* get(size_t size);

private:
    AvBytesPtr bytes_;
    size_t size_ = 0;
};

// Owns the scaler and a pool of output pictures, made again when the size changes.
// One per picture decoder thread. A 4:2:0 picture at least twice the shown size both
// ways is first halved (again while it still is), which keeps the per-picture cost down
// for 1080p and 4K pictures in a window.
class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Replaces frame by its picture in RGB32 at width x height (its timing and other
    // properties kept, its sample aspect ratio set so that it is shown in the same
    // shape). False, frame untouched, when it cannot.
    bool scale(AVFrame* frame, int width, int height);
    // Replaces frame by its picture in planar YUV 4:2:0 at its own size, its colours
    // matrix and range kept (10-bit, 4:2:2, 4:4:4, RGB and palette pictures for an
    // owner that uploads them as decoded). False, frame untouched, when it cannot.
    bool toYuv420(AVFrame* frame);

private:
    bool makePool(int width, int height);
    // from halved until less than twice width x height one way; false when out of memory.
    bool shrinkByHalves(PicturePlanes& from, int width, int height);

    SwsPtr sws_;
    SwsPtr yuvSws_;  // toYuv420's
    // The halved pictures, written in turn.
    KeptBytes halved_[2];
    FramePtr out_;
    AVBufferPool* pool_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};
