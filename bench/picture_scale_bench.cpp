// Cost of converting one decoded picture to its shown size in RGB32 on the picture
// decoder's thread: yuv420p pictures of 480p, 1080p and 2160p shown at 640 x 480 and
// at 1440 x 1080, by a plain one-pass swscale (what the decoder's scaler did before it
// halved large pictures first) and by PictureScaler::scale. Prints the median
// milliseconds per picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "figure_line.h"
#include "media/picture_scaler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPictures = 100;
constexpr int kWarmUpPictures = 5;  // contexts, pools and halving buffers made here

struct Size {
    const char* name;
    int width, height;
};

// A picture with detail everywhere (diagonal ramps and a moving chroma pattern), BT.709
// in the limited range like most videos.
FramePtr makeSource(int width, int height) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(16 + (x + 3 * y) % 220);
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(16 + (x * 7 + y) % 225);
            f->data[2][y * f->linesize[2] + x] = uint8_t(16 + (x + y * 5) % 225);
        }
    }
    return f;
}

// Times of one picture's conversion, in milliseconds.
class Times {
public:
    template <typename Work>
    bool add(Work& work) {
        const Clock::time_point start = Clock::now();
        if (!work()) return false;
        ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return true;
    }
    double median() {
        if (ms_.empty()) return -1.0;
        std::nth_element(ms_.begin(), ms_.begin() + ms_.size() / 2, ms_.end());
        return ms_[ms_.size() / 2];
    }

private:
    std::vector<double> ms_;
};

// One swscale pass from the decoded picture to the shown one.
class OnePass {
public:
    OnePass(const AVFrame* src, int width, int height) : src_(src), out_(av_frame_alloc()) {
        out_->format = kShownPictureFormat;
        out_->width = width;
        out_->height = height;
        if (av_frame_get_buffer(out_.get(), 64) < 0) return;
        sws_.reset(sws_getContext(
            src->width, src->height, AV_PIX_FMT_YUV420P, width, height, kShownPictureFormat,
            smoothScaleFlags(src->width, src->height, width, height), nullptr, nullptr, nullptr));
        if (sws_) setPictureColours(sws_.get(), src);
    }
    bool operator()() {
        return sws_ && sws_scale(sws_.get(), src_->data, src_->linesize, 0, src_->height, out_->data,
                                 out_->linesize) > 0;
    }

private:
    const AVFrame* src_;
    FramePtr out_;
    SwsPtr sws_;
};

// The decoder's scaler, handed a new reference to the picture each time as decoding does.
class Scaler {
public:
    Scaler(const AVFrame* src, int width, int height)
        : src_(src), work_(av_frame_alloc()), width_(width), height_(height) {}
    bool operator()() {
        av_frame_unref(work_.get());
        return av_frame_ref(work_.get(), src_) >= 0 && scaler_.scale(work_.get(), width_, height_);
    }

private:
    const AVFrame* src_;
    FramePtr work_;
    PictureScaler scaler_;
    int width_, height_;
};

// Prints both ways' median for one source and shown size, their pictures taken in
// turn so that the machine's ups and downs fall on both alike.
bool compare(const Size& source, const AVFrame* src, const Size& shown) {
    OnePass onePass(src, shown.width, shown.height);
    Scaler scaler(src, shown.width, shown.height);
    Times before;
    Times after;
    for (int i = 0; i < kWarmUpPictures; ++i) {
        if (!onePass() || !scaler()) return false;
    }
    for (int i = 0; i < kPictures; ++i) {
        if (!before.add(onePass) || !after.add(scaler)) return false;
    }
    std::printf("%-7s %-12s %10.2f %10.2f\n", source.name, shown.name, before.median(), after.median());
    const std::string key =
        std::string(source.name) + "_" + std::to_string(shown.width) + "x" + std::to_string(shown.height);
    printFigure("one_pass_ms_" + key, before.median());
    printFigure("scaler_ms_" + key, after.median());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main() {
    const Size sources[] = {{"480p", 854, 480}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
    const Size shown[] = {{"640 x 480", 640, 480}, {"1440 x 1080", 1440, 1080}};
    std::printf("yuv420p to RGB32, median ms per picture over %d pictures\n", kPictures);
    std::printf("%-7s %-12s %10s %10s\n", "source", "shown at", "one pass", "scaler");
    for (const Size& s : sources) {
        const FramePtr src = makeSource(s.width, s.height);
        if (!src) {
            std::fprintf(stderr, "cannot make a %s picture\n", s.name);
            return 1;
        }
        for (const Size& to : shown) {
            if (!compare(s, src.get(), to)) {
                std::fprintf(stderr, "%s could not be shown at %s\n", s.name, to.name);
                return 1;
            }
        }
    }
    return 0;
}
