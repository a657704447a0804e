// Pictures handed out at the size the owner shows them: converted to RGB32 on the
// picture decoder's thread, in their colours and their shape on screen; CD+G graphics
// and pictures with no size asked for left as decoded.
#include <gtest/gtest.h>

#include "media/media_player.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/cdg_songs.h"
#include "support/clip_files.h"

namespace {

namespace fs = std::filesystem;

// Two bars, stored 240 x 180 with pixels 4:3 wide (16:9 on screen), coded BT.709 in
// the limited range: a red one on the left, a blue one on the right.
constexpr int kStoredWidth = 240;
constexpr int kStoredHeight = 180;
constexpr int kLeftBar[3] = {200, 60, 40};
constexpr int kRightBar[3] = {60, 80, 200};
// The coding's rounding; the BT.601 matrix or the full range would be 12 levels off or more.
constexpr int kLevels = 6;

fs::path barsClip() {
    const fs::path path = testMediaDir("picture-size") / "bars_709.mp4";
    const bool made = makeClip(path,
                               "-f lavfi -i 'color=c=0xC83C28:s=120x180:r=25:d=4[a];"
                               "color=c=0x3C50C8:s=120x180:r=25:d=4[b];[a][b]hstack,setsar=4/3,"
                               "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p' "
                               "-colorspace bt709 -color_range tv -c:v libx264 -preset ultrafast -qp 0");
    return made ? path : fs::path();
}

// Advances as a frame loop does until the picture handed out is one want accepts, for
// at most a few seconds.
const AVFrame* pictureWhere(MediaPlayer& m, const std::function<bool(const AVFrame*)>& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        m.advance();
        const AVFrame* p = m.picture();
        if (p && want(p)) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

bool convertedTo(const AVFrame* p, int w, int h) {
    return p->format == AV_PIX_FMT_RGB32 && p->width == w && p->height == h;
}

// The colour of an RGB32 picture's pixel is within kLevels of want.
::testing::AssertionResult colourAt(const AVFrame* p, int x, int y, const int want[3]) {
    const uint32_t v = *reinterpret_cast<const uint32_t*>(p->data[0] + y * p->linesize[0] + x * 4);
    const int got[3] = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(got[i] - want[i]) > kLevels) {
            return ::testing::AssertionFailure()
                   << "(" << x << ", " << y << ") is " << got[0] << "," << got[1] << "," << got[2]
                   << ", want " << want[0] << "," << want[1] << "," << want[2];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PictureSize, PicturesComeAtTheAskedSizeInTheirColoursAndShape) {
    const fs::path clip = barsClip();
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the bars";
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"as on screen, smaller", 160, 90},
        {"stretched square, larger", 400, 400},
        {"odd sizes", 333, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MediaPlayer::open(clip.c_str(), nullptr, SoundSettings{});
        ASSERT_NE(m, nullptr);
        m->setPictureSize(c.width, c.height);
        m->play();
        const AVFrame* p =
            pictureWhere(*m, [&](const AVFrame* f) { return convertedTo(f, c.width, c.height); });
        ASSERT_NE(p, nullptr) << "no RGB32 picture of " << c.width << " x " << c.height;
        EXPECT_TRUE(colourAt(p, c.width / 4, c.height / 2, kLeftBar));
        EXPECT_TRUE(colourAt(p, c.width * 3 / 4, c.height / 2, kRightBar));
        EXPECT_TRUE(colourAt(p, 0, 0, kLeftBar));
        EXPECT_TRUE(colourAt(p, c.width - 1, c.height - 1, kRightBar));
        // The same shape on screen as the decoded picture: 16:9.
        const AVRational shape = av_mul_q(AVRational{p->width, p->height}, p->sample_aspect_ratio);
        EXPECT_EQ(av_cmp_q(shape, AVRational{16, 9}), 0) << shape.num << "/" << shape.den;
    }
}

TEST(PictureSize, ANewSizeMidPlayTakesOverWithinAFewPictures) {
    const fs::path clip = barsClip();
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the bars";
    auto m = MediaPlayer::open(clip.c_str(), nullptr, SoundSettings{});
    ASSERT_NE(m, nullptr);
    m->play();
    // None asked for: as decoded.
    const AVFrame* p = pictureWhere(*m, [](const AVFrame*) { return true; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(p->width, kStoredWidth);
    EXPECT_EQ(p->height, kStoredHeight);
    const int sizes[][2] = {{320, 180}, {96, 54}, {0, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        m->setPictureSize(s[0], s[1]);
        if (s[0] == 0) {
            p = pictureWhere(*m, [](const AVFrame* f) { return f->format == AV_PIX_FMT_YUV420P; });
            ASSERT_NE(p, nullptr) << "pictures not back to as decoded";
            EXPECT_EQ(p->width, kStoredWidth);
            continue;
        }
        p = pictureWhere(*m, [&](const AVFrame* f) { return convertedTo(f, s[0], s[1]); });
        ASSERT_NE(p, nullptr) << "no picture at the new size";
        EXPECT_TRUE(colourAt(p, s[0] / 4, s[1] / 2, kLeftBar));
        EXPECT_TRUE(colourAt(p, s[0] * 3 / 4, s[1] / 2, kRightBar));
    }
    EXPECT_EQ(m->status(), 1) << "the clip ended before every size was seen";
}

// For an owner that uploads pictures as decoded: YUV 4:2:0 as it is, any other format
// converted to planar 4:2:0, all at the stored size whatever size was asked for.
TEST(PictureSize, PicturesAsDecodedComeAtTheStoredSizeInYuv420) {
    struct Case {
        const char* name;
        const char* pixelFormat;  // as coded
        int kept;                 // as handed out: kept as decoded, else converted
    };
    const Case cases[] = {
        {"planar 4:2:0", "yuv420p", AV_PIX_FMT_YUV420P},
        {"10-bit", "yuv420p10le", AV_PIX_FMT_YUV420P},
        {"4:4:4", "yuv444p", AV_PIX_FMT_YUV420P},
        {"RGB", "bgr0", AV_PIX_FMT_YUV420P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path clip =
            testMediaDir("picture-size") / (std::string("as_decoded_") + c.pixelFormat + ".mkv");
        const std::string args = "-f lavfi -i testsrc2=s=240x180:r=25:d=2 -c:v ffv1 -pix_fmt ";
        ASSERT_TRUE(makeClip(clip, args + c.pixelFormat));
        auto m = MediaPlayer::open(clip.c_str(), nullptr, SoundSettings{});
        ASSERT_NE(m, nullptr);
        m->setPictureSize(400, 300);  // asked for, then overruled
        m->setPicturesAsDecoded();
        m->play();
        // Past the pictures decoded before the call.
        const AVFrame* p = pictureWhere(*m, [&](const AVFrame*) { return m->positionMs() > 600; });
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->format, c.kept) << av_get_pix_fmt_name(AVPixelFormat(p->format));
        EXPECT_EQ(p->width, kStoredWidth);
        EXPECT_EQ(p->height, kStoredHeight);
        // The picture's content came through: testsrc2's corners are not all alike.
        const size_t lastPixel = size_t(p->height - 1) * size_t(p->linesize[0]) + size_t(p->width - 1);
        EXPECT_NE(p->data[0][0], p->data[0][lastPixel]);
    }
}

TEST(PictureSize, CdgGraphicsStayAsDecodedWhateverTheSize) {
    const std::vector<cdg_songs::Song> songs = cdg_songs::songs();
    ASSERT_FALSE(songs.empty()) << "the CD+G songs could not be made";
    auto m = MediaPlayer::open(songs.front().path.c_str(), nullptr, SoundSettings{});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->sharpPixels());
    m->setPictureSize(640, 480);
    m->play();
    // Past the first pictures: any decoded after the size was asked for.
    const AVFrame* p = pictureWhere(*m, [&](const AVFrame*) { return m->positionMs() > 1200; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, AV_PIX_FMT_PAL8);
    EXPECT_EQ(p->width, 300);
    EXPECT_EQ(p->height, 216);
}

}  // namespace
