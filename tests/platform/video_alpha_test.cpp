// Videos are drawn opaque: a picture with an alpha channel, even one that is fully
// transparent, covers what was drawn under it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace {

struct AlphaClip {
    const char* file;
    const char* args;
};

TEST(VideoAlpha, TransparentPicturesAreDrawnOpaque) {
    const AlphaClip clips[] = {
        // Red at alpha 0, as RGBA (PNG in QuickTime) and as ARGB (QuickTime animation).
        {"red_alpha0_png.mov",
         "-f lavfi -i color=c=red:s=64x48:r=25:d=1,format=rgba,colorchannelmixer=aa=0 -c:v png"},
        {"red_alpha0_qtrle.mov",
         "-f lavfi -i color=c=red:s=64x48:r=25:d=1,format=argb,colorchannelmixer=aa=0 -c:v qtrle"},
    };
    Canvas canvas;
    ASSERT_NE(canvas.renderer, nullptr);
    for (const AlphaClip& c : clips) {
        SCOPED_TRACE(c.file);
        const auto path = testMediaDir("video-alpha") / c.file;
        ASSERT_TRUE(makeClip(path, c.args)) << "ffmpeg could not make " << path;
        auto v = VideoPlayer::open(path.c_str(), nullptr);
        ASSERT_NE(v, nullptr);
        v->play();
        const Uint8 red[3] = {255, 0, 0};
        Uint8 got[3] = {0, 0, 0};
        bool drawn = false;
        for (int i = 0; i < 300 && !drawn; ++i) {
            v->advance();
            SDL_SetRenderDrawColor(canvas.renderer, 255, 255, 255, 255);  // white under the video
            SDL_RenderClear(canvas.renderer);
            v->draw(canvas.renderer, SDL_Rect{0, 0, 640, 480});
            canvas.pixel(320, 240, got);
            drawn = near(got, red);
            if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(drawn) << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
    }
}

// The same through the platform, on both canvases.
class VideoAlphaOn : public testing::TestWithParam<const char*> {
protected:
    ForcedCanvas canvas{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Canvases, VideoAlphaOn, testing::ValuesIn(kCanvases), canvasName);

TEST_P(VideoAlphaOn, TransparentPicturesCoverWhatIsUnderThem) {
    const auto path = testMediaDir("video-alpha") / "red_alpha0_png.mov";
    ASSERT_TRUE(makeClip(
        path, "-f lavfi -i color=c=red:s=64x48:r=25:d=1,format=rgba,colorchannelmixer=aa=0 -c:v png"));
    SdlPlatform p(SdlPlatformOptions{false, false});
    ASSERT_EQ(p.init(), 0);
    const int video = p.openVideo(path.c_str());
    ASSERT_EQ(waitForOpen(p, video), 0);
    p.playVideo(video);
    // Until the first picture is decoded the white under the video shows.
    const auto isRed = [](uint32_t c) { return red(c) > 200 && green(c) < 40 && blue(c) < 40; };
    uint32_t got = 0;
    for (int i = 0; i < 300 && !isRed(got); ++i) {
        p.processMessages();
        p.drawFilledBox(0, 0, 640, 480, Color{255, 255, 255});  // white under the video
        p.drawVideo(100, 100, 300, 250, video);
        got = p.canvas()->pixel(200, 170);
        if (!isRed(got)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(isRed(got)) << std::hex << got;
    EXPECT_EQ(p.canvas()->pixel(50, 50), 0xFFFFFFFFu) << "beside the video";
    p.shutdown();
}

}  // namespace
