// Large pictures shown much smaller are halved before swscale: the halving must give
// each sample the exactly rounded mean of its 2 x 2 block whatever the plane's size,
// stride or row order, reading and writing nothing outside the planes; and the scaler's
// pictures made that way must look like those of one swscale pass from the decoded
// picture, in colour, in place and in shape.
#include "media/picture_halving.h"

#include <gtest/gtest.h>

#include "media/picture_scaler.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A plane of random samples, rows stride bytes apart. With none past the rows, the last
// ends the buffer: a halving reading past it is caught by AddressSanitizer.
struct Plane {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    uint8_t at(int x, int y) const { return bytes[size_t(y) * size_t(stride) + size_t(x)]; }
};

Plane randomPlane(int width, int height, int stride, unsigned seed) {
    Plane p{width, height, stride, std::vector<uint8_t>(size_t(stride) * size_t(height))};
    std::mt19937 random(seed);
    for (uint8_t& b : p.bytes) b = uint8_t(random());
    return p;
}

// The mean of a 2 x 2 block, sample by sample: an odd size's last column or row taken twice.
uint8_t referenceMean(const Plane& p, int x, int y) {
    const int x0 = 2 * x;
    const int y0 = 2 * y;
    const int x1 = std::min(x0 + 1, p.width - 1);
    const int y1 = std::min(y0 + 1, p.height - 1);
    return uint8_t((p.at(x0, y0) + p.at(x1, y0) + p.at(x0, y1) + p.at(x1, y1) + 2) / 4);
}

constexpr uint8_t kUntouched = 0xA5;

TEST(PictureHalving, EverySampleIsTheRoundedMeanOfItsBlock) {
    struct Case {
        int width, height;
        int padding;  // bytes past each source row; 0: rows packed, the last ends the buffer
        bool bottomUp;
    };
    const Case cases[] = {
        {32, 2, 0, false},    {64, 64, 16, false},  {48, 6, 0, false}, {33, 17, 0, false},
        {17, 3, 5, false},    {31, 31, 1, false},   {15, 4, 0, false}, {16, 1, 0, false},
        {1, 1, 0, false},     {1, 9, 0, false},     {9, 1, 3, false},  {2, 2, 0, false},
        {641, 481, 0, false}, {640, 480, 64, true}, {47, 13, 0, true}, {1, 5, 0, true},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", padding " +
                     std::to_string(c.padding) + (c.bottomUp ? ", bottom up" : ""));
        const Plane src = randomPlane(c.width, c.height, c.width + c.padding, seed++);
        const int outWidth = halvedSize(c.width);
        const int outHeight = halvedSize(c.height);
        // Two bytes past each output row, which must stay as they are.
        const int outStride = outWidth + 2;
        std::vector<uint8_t> out(size_t(outStride) * size_t(outHeight), kUntouched);
        if (c.bottomUp) {
            // The same plane stored bottom up: the top row last, read with a negative stride.
            Plane flipped = src;
            for (int y = 0; y < c.height; ++y) {
                std::copy_n(&src.bytes[size_t(y) * size_t(src.stride)], src.stride,
                            &flipped.bytes[size_t(c.height - 1 - y) * size_t(src.stride)]);
            }
            const uint8_t* top = &flipped.bytes[size_t(c.height - 1) * size_t(src.stride)];
            halvePlane(top, -src.stride, c.width, c.height, out.data(), outStride);
        } else {
            halvePlane(src.bytes.data(), src.stride, c.width, c.height, out.data(), outStride);
        }
        int wrong = 0;
        for (int y = 0; y < outHeight; ++y) {
            for (int x = 0; x < outStride; ++x) {
                const uint8_t want = x < outWidth ? referenceMean(src, x, y) : kUntouched;
                const uint8_t got = out[size_t(y) * size_t(outStride) + size_t(x)];
                if (got != want && wrong++ < 5) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") is " << int(got) << ", want " << int(want);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A picture's colours as functions of the place of a sample's centre across the
// picture, 0 to 1 each way: the same pattern, in the shown picture's pixels, whatever
// the picture's size.
struct Pattern {
    const char* name;
    int levels;  // how far a channel may be from one swscale pass's
    std::function<int(double x, double y)> luma, cb, cr;
};

// Stripes, cycles of them across: low to high and back in straight ramps, steep enough
// that a chroma plane a sample off shows, gentle enough that the area filter over a few
// steps and over one agree.
int stripes(double at, int cycles, int low, int high) {
    const double t = at * cycles - std::floor(at * cycles);
    return low + int((high - low) * (t < 0.5 ? 2 * t : 2 - 2 * t) + 0.5);
}

// The few levels of the halving's rounding and swscale's own; the other matrix or range
// would move the flat colour 17 levels or more. Patterns also differ where the filters
// over several steps and one shape a ramp's turn a little differently.
constexpr int kFlatLevels = 3;
constexpr int kPatternLevels = 8;

const Pattern kPatterns[] = {
    {"flat", kFlatLevels, [](double, double) { return 185; }, [](double, double) { return 50; },
     [](double, double) { return 105; }},
    {"upright stripes", kPatternLevels, [](double x, double) { return stripes(x, 4, 50, 190); },
     [](double x, double) { return stripes(x, 6, 40, 210); },
     [](double x, double) { return stripes(x + 0.1, 5, 60, 200); }},
    {"level stripes", kPatternLevels, [](double, double y) { return stripes(y, 3, 40, 200); },
     [](double, double y) { return stripes(y + 0.05, 5, 50, 200); },
     [](double, double y) { return stripes(y, 4, 40, 180); }},
    {"gradients", kPatternLevels, [](double x, double y) { return 16 + int(110 * (x + y)); },
     [](double x, double) { return 40 + int(180 * x); }, [](double, double y) { return 200 - int(160 * y); }},
};

struct Coding {
    const char* name;
    AVPixelFormat format;
    AVColorSpace matrix;
    AVColorRange range;
};

const Coding kCodings[] = {
    {"BT.709 limited", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
    {"BT.601 limited", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
    {"BT.601 full (yuvj)", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},
};

FramePtr emptyPicture(int width, int height, const Coding& coding) {
    FramePtr f(av_frame_alloc());
    f->format = coding.format;
    f->width = width;
    f->height = height;
    f->colorspace = coding.matrix;
    f->color_range = coding.range;
    f->sample_aspect_ratio = AVRational{1, 1};
    return av_frame_get_buffer(f.get(), 0) < 0 ? nullptr : std::move(f);
}

FramePtr makePicture(int width, int height, const Coding& coding, const Pattern& pattern) {
    FramePtr f = emptyPicture(width, height, coding);
    if (!f) return nullptr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            f->data[0][y * f->linesize[0] + x] = uint8_t(pattern.luma((x + 0.5) / width, (y + 0.5) / height));
        }
    }
    // A chroma sample in the middle of the four luma samples it goes with.
    for (int y = 0; y < halvedSize(height); ++y) {
        for (int x = 0; x < halvedSize(width); ++x) {
            const double across = (2 * x + 1.0) / width;
            const double down = (2 * y + 1.0) / height;
            f->data[1][y * f->linesize[1] + x] = uint8_t(pattern.cb(across, down));
            f->data[2][y * f->linesize[2] + x] = uint8_t(pattern.cr(across, down));
        }
    }
    return f;
}

// One swscale pass with the area filter from the whole decoded picture.
FramePtr onePassReference(const AVFrame* src, int width, int height) {
    FramePtr out(av_frame_alloc());
    out->format = kShownPictureFormat;
    out->width = width;
    out->height = height;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    SwsPtr sws(sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), width, height,
                              kShownPictureFormat, SWS_AREA, nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    setPictureColours(sws.get(), src);
    const int rows = sws_scale(sws.get(), src->data, src->linesize, 0, src->height, out->data, out->linesize);
    return rows > 0 ? std::move(out) : nullptr;
}

// How far got's pixel (x, y) is from want's: the largest difference of a channel, each
// channel matched against want's pixels up to slack pixels away.
int distance(const AVFrame* got, const AVFrame* want, int x, int y, int slack) {
    const uint8_t* g = got->data[0] + y * got->linesize[0] + x * 4;
    int largest = 0;
    for (int i = 0; i < 3; ++i) {
        int nearest = 256;
        for (int wy = std::max(0, y - slack); wy <= std::min(want->height - 1, y + slack); ++wy) {
            for (int wx = std::max(0, x - slack); wx <= std::min(want->width - 1, x + slack); ++wx) {
                nearest =
                    std::min(nearest, std::abs(g[i] - want->data[0][wy * want->linesize[0] + wx * 4 + i]));
            }
        }
        largest = std::max(largest, nearest);
    }
    return largest;
}

// got's pixels are each within levels of want's in every channel, at the same place or
// at most slack pixels from it.
::testing::AssertionResult samePicture(const AVFrame* got, const AVFrame* want, int levels, int slack = 0) {
    if (got->format != want->format || got->width != want->width || got->height != want->height) {
        return ::testing::AssertionFailure()
               << "a " << got->width << " x " << got->height << " picture of format " << got->format
               << ", want " << want->width << " x " << want->height;
    }
    for (int y = 0; y < got->height; ++y) {
        for (int x = 0; x < got->width; ++x) {
            const int d = distance(got, want, x, y, slack);
            if (d > levels) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << d << " levels off";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The shape p is shown in is width : height.
::testing::AssertionResult shownAs(const AVFrame* p, int width, int height) {
    const AVRational shape = av_mul_q(AVRational{p->width, p->height}, p->sample_aspect_ratio);
    if (av_cmp_q(shape, AVRational{width, height}) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "shown as " << shape.num << ":" << shape.den << ", want " << width << ":" << height;
}

struct ScaleCase {
    int fromWidth, fromHeight, toWidth, toHeight;
};

bool oddSized(const ScaleCase& s) {
    return s.fromWidth % 2 != 0 || s.fromHeight % 2 != 0;
}

// An odd size's halves are up to a sample longer than the picture each time, its
// chroma's up to two: near its far edges luma and chroma land up to a pixel from where
// one pass puts them, a little more so where the filters meet the edge.
constexpr int kOddSlack = 1;
constexpr int kOddLevels = 2;

const ScaleCase kScaleCases[] = {
    {1920, 1080, 640, 360},    // halved once, then scaled
    {1920, 1080, 480, 480},    // halved twice, squeezed sideways
    {1280, 720, 640, 360},     // halved to the shown size exactly
    {3840, 2160, 640, 480},    // 4K in a window
    {3840, 2160, 1440, 1080},  // 4K on a full-HD screen
    {1921, 1083, 640, 360},    // odd sizes, halved once
    {3843, 2163, 800, 450},    // odd sizes, halved twice
};

std::string caseName(const ScaleCase& s, const Coding& coding, const Pattern& pattern) {
    return std::to_string(s.fromWidth) + " x " + std::to_string(s.fromHeight) + " to " +
           std::to_string(s.toWidth) + " x " + std::to_string(s.toHeight) + ", " + coding.name + ", " +
           pattern.name;
}

// picture's samples read in coding's format, matrix and range.
FramePtr codedAs(const AVFrame* picture, const Coding& coding) {
    FramePtr f(av_frame_clone(picture));
    if (!f) return nullptr;
    f->format = coding.format;
    f->colorspace = coding.matrix;
    f->color_range = coding.range;
    return f;
}

TEST(PictureScalerHalving, LooksLikeOneAreaPassFromTheDecodedPictureInItsShape) {
    for (const ScaleCase& s : kScaleCases) {
        for (const Pattern& pattern : kPatterns) {
            const FramePtr samples = makePicture(s.fromWidth, s.fromHeight, kCodings[0], pattern);
            ASSERT_NE(samples, nullptr);
            for (const Coding& coding : kCodings) {
                SCOPED_TRACE(caseName(s, coding, pattern));
                FramePtr picture = codedAs(samples.get(), coding);
                ASSERT_NE(picture, nullptr);
                const FramePtr want = onePassReference(picture.get(), s.toWidth, s.toHeight);
                ASSERT_NE(want, nullptr);
                PictureScaler scaler;
                ASSERT_TRUE(scaler.scale(picture.get(), s.toWidth, s.toHeight));
                const bool odd = oddSized(s);
                EXPECT_TRUE(samePicture(picture.get(), want.get(), pattern.levels + (odd ? kOddLevels : 0),
                                        odd ? kOddSlack : 0));
                EXPECT_TRUE(shownAs(picture.get(), s.fromWidth, s.fromHeight));
            }
        }
    }
}

// Copies picture into a larger one at (left, top), the margins a loud magenta that must
// not show, its rows stored bottom up when asked.
FramePtr framedCopy(const AVFrame* picture, int left, int top, int right, int bottom, bool bottomUp) {
    const Coding coding{"", static_cast<AVPixelFormat>(picture->format), picture->colorspace,
                        picture->color_range};
    FramePtr f = emptyPicture(picture->width + left + right, picture->height + top + bottom, coding);
    if (!f) return nullptr;
    const uint8_t margin[3] = {105, 200, 230};
    for (int i = 0; i < 3; ++i) {
        const int shift = i == 0 ? 0 : 1;
        const int rows = i == 0 ? f->height : halvedSize(f->height);
        for (int y = 0; y < rows; ++y) {
            std::fill_n(f->data[i] + y * f->linesize[i], f->linesize[i], margin[i]);
        }
        const int width = i == 0 ? picture->width : halvedSize(picture->width);
        const int height = i == 0 ? picture->height : halvedSize(picture->height);
        for (int y = 0; y < height; ++y) {
            const int row = bottomUp ? rows - 1 - (y + (top >> shift)) : y + (top >> shift);
            std::copy_n(picture->data[i] + y * picture->linesize[i], width,
                        f->data[i] + row * f->linesize[i] + (left >> shift));
        }
        if (bottomUp) {
            f->data[i] += (rows - 1) * f->linesize[i];
            f->linesize[i] = -f->linesize[i];
        }
    }
    f->crop_left = size_t(left);
    f->crop_top = size_t(top);
    f->crop_right = size_t(right);
    f->crop_bottom = size_t(bottom);
    return f;
}

TEST(PictureScalerHalving, TakesTheCropOffAndReadsRowsStoredBottomUp) {
    struct Case {
        const char* name;
        int left, top, right, bottom;
        bool bottomUp;
    };
    const Case cases[] = {
        {"cropped", 100, 40, 36, 20, false},
        {"stored bottom up", 0, 0, 0, 0, true},
        {"cropped, stored bottom up", 64, 18, 2, 30, true},
    };
    for (const Case& c : cases) {
        for (const Pattern& pattern : kPatterns) {
            SCOPED_TRACE(std::string(c.name) + ", " + pattern.name);
            const FramePtr visible = makePicture(1920, 1080, kCodings[0], pattern);
            ASSERT_NE(visible, nullptr);
            const FramePtr want = onePassReference(visible.get(), 640, 360);
            ASSERT_NE(want, nullptr);
            FramePtr picture = framedCopy(visible.get(), c.left, c.top, c.right, c.bottom, c.bottomUp);
            ASSERT_NE(picture, nullptr);
            PictureScaler scaler;
            ASSERT_TRUE(scaler.scale(picture.get(), 640, 360));
            EXPECT_TRUE(samePicture(picture.get(), want.get(), pattern.levels));
            EXPECT_TRUE(shownAs(picture.get(), 1920, 1080));
            EXPECT_EQ(picture->crop_left + picture->crop_top + picture->crop_right + picture->crop_bottom, 0u)
                << "the crop taken off again";
        }
    }
}

}  // namespace
