// Videos are drawn opaque: a picture with an alpha channel, even one that is fully
// transparent, covers what was drawn under it.
#include "platform/video_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/test_media.h"

namespace {

struct AlphaClip {
    const char* file;
    const char* args;
};

TEST(VideoAlpha, TransparentPicturesAreDrawnOpaque) {
    const AlphaClip clips[] = {
        // Red at alpha 0, as RGBA (PNG in QuickTime) and as ARGB (QuickTime animation).
        {"red_alpha0_png.mov", "-f lavfi -i color=c=red:s=64x48:r=25:d=1,format=rgba,colorchannelmixer=aa=0 -c:v png"},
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

}  // namespace
