// The picture at the display's own resolution: the 640 x 480 layout on the largest
// 4:3 area of the window's pixels, every element drawn at that scale.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/png_image.h"
#include "platform/sdl_platform.h"
#include "test_media.h"

namespace {

namespace fs = std::filesystem;

// The full screen of a television.
constexpr int kTvWidth = 1920;
constexpr int kTvHeight = 1080;

// A pixel counts as drawn when a channel is above this (video coding never lifts
// black this far).
constexpr int kInkLevel = 40;

bool inked(uint32_t p) {
    return red(p) > kInkLevel || green(p) > kInkLevel || blue(p) > kInkLevel;
}

class DisplayScale {
public:
    // A window of its own 640 x 480, or full screen on a display of w x h.
    explicit DisplayScale(int w = 0, int h = 0) {
        SdlPlatformOptions options{false, false};
        options.fullScreenWidth = w;
        options.fullScreenHeight = h;
        platform = std::make_unique<SdlPlatform>(options);
        ok = platform->init() == 0;
        if (!ok) return;
        if (w > 0) platform->setFullScreen(true);
        platform->processMessages();
        ok = platform->clearScreen() == 0;
    }
    ~DisplayScale() {
        if (platform) platform->shutdown();
    }

    std::vector<uint32_t> frame(int& w, int& h) {
        const SDL_Rect size = platform->canvas()->size();
        w = size.w, h = size.h;
        std::vector<uint32_t> px(size_t(w) * size_t(h));
        EXPECT_TRUE(platform->canvas()->readBack(px.data()));
        return px;
    }

    // The bounding box of everything drawn, as an SDL rectangle; w 0 when nothing is.
    SDL_Rect inkBox() {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = frame(w, h);
        int x0 = w, y0 = h, x1 = 0, y1 = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!inked(px[size_t(y) * w + x])) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
                y1 = std::max(y1, y + 1);
            }
        return x1 > x0 ? SDL_Rect{x0, y0, x1 - x0, y1 - y0} : SDL_Rect{0, 0, 0, 0};
    }

    // Plays the video until a picture of it is on the back buffer (drawn as fit says
    // into the layout rectangle), for at most a few seconds; false when none came.
    bool showVideo(int video, int fit, SDL_Rect rect) {
        if (waitForOpen(*platform, video) != 0) return false;
        platform->playVideo(video);
        platform->setVideoFit(fit);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            platform->processMessages();
            platform->clearScreen();
            platform->drawVideo(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, video);
            if (inkBox().w > 0) {
                platform->pauseVideo(video);
                return true;
            }
            SDL_Delay(5);
        }
        return false;
    }

    std::unique_ptr<SdlPlatform> platform;
    bool ok = false;
};

// Every test on both canvases.
class DisplayScaleOn : public testing::TestWithParam<const char*> {
protected:
    ForcedCanvas canvas{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Canvases, DisplayScaleOn, testing::ValuesIn(kCanvases), canvasName);

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string show(const SDL_Rect& r) {
    char text[80];
    std::snprintf(text, sizeof text, "(%d, %d) %d x %d", r.x, r.y, r.w, r.h);
    return text;
}

// A lossless clip, so the pixels that come back are the ones coded.
fs::path losslessClip(const std::string& name, const std::string& source) {
    const fs::path path = testMediaDir("display-scale") / name;
    if (!makeClip(path, "-f lavfi -i " + source + " -frames:v 10 -c:v ffv1 -pix_fmt yuv420p")) return {};
    return path;
}

// --- The layout on the display ------------------------------------------------------------------

TEST_P(DisplayScaleOn, TheLayoutLiesOnTheLargestCentredFourToThreeArea) {
    struct Case {
        const char* name;
        int w, h;
        SDL_Rect area;
    };
    const Case cases[] = {
        {"window", 0, 0, {0, 0, 640, 480}},
        {"16:9 television", 1920, 1080, {240, 0, 1440, 1080}},
        {"4:3 display", 1024, 768, {0, 0, 1024, 768}},
        {"16:10 display", 1920, 1200, {160, 0, 1600, 1200}},
        {"portrait display", 1080, 1920, {0, 555, 1080, 810}},
        {"display smaller than the layout", 320, 200, {26, 0, 267, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayScale d(c.w, c.h);
        ASSERT_TRUE(d.ok) << SDL_GetError();
        const SDL_Rect size = d.platform->canvas()->size();
        EXPECT_EQ(size.w, c.w > 0 ? c.w : 640);
        EXPECT_EQ(size.h, c.h > 0 ? c.h : 480);
        const SDL_Rect area = d.platform->layoutArea();
        const SDL_Rect want = c.area;
        EXPECT_TRUE(sameRect(area, want)) << show(area) << " want " << show(want);
        // A box over the whole layout covers the area and nothing beside it.
        d.platform->drawFilledBox(0, 0, 640, 480, Color{200, 200, 200});
        EXPECT_TRUE(sameRect(d.inkBox(), want)) << show(d.inkBox());
        // A small box lands where its layout position scales to, no larger.
        d.platform->clearScreen();
        d.platform->drawFilledBox(320, 240, 330, 250, Color{200, 200, 200});
        const double scale = double(want.w) / 640.0;
        const SDL_Rect box = d.inkBox();
        EXPECT_NEAR(box.x, want.x + 320 * scale, 1.0) << show(box);
        EXPECT_NEAR(box.y, want.y + 240 * scale, 1.0) << show(box);
        EXPECT_NEAR(box.w, 10 * scale, 1.0) << show(box);
    }
}

TEST_P(DisplayScaleOn, PresentingAgainAndChangingTheDisplayKeepThePicture) {
    DisplayScale d;
    ASSERT_TRUE(d.ok);
    d.platform->drawFilledBox(100, 100, 200, 200, Color{0, 200, 0});
    ASSERT_EQ(d.platform->present(), 0);
    // Full screen: the same picture, laid out on the display, without a new draw.
    d.platform->setFullScreen(true);
    ASSERT_EQ(d.platform->present(), 0);
    ASSERT_EQ(d.platform->present(), 0);
    const SDL_Rect area = d.platform->layoutArea();
    const double scale = double(area.w) / 640.0;
    const uint32_t inside = d.platform->canvas()->pixel(area.x + int(150 * scale), area.y + int(150 * scale));
    EXPECT_NEAR(green(inside), 200, 8);
    EXPECT_LT(red(inside), 8);
    EXPECT_FALSE(inked(d.platform->canvas()->pixel(area.x + int(250 * scale), area.y + int(150 * scale))));
    // The next frame draws at the new scale.
    d.platform->clearScreen();
    d.platform->drawFilledBox(100, 100, 200, 200, Color{0, 200, 0});
    const SDL_Rect box = d.inkBox();
    EXPECT_NEAR(box.w, 100 * scale, 1.0) << show(box);
}

// --- Sharp at the display's scale ---------------------------------------------------------------

TEST_P(DisplayScaleOn, StripesOfAFullScreenVideoComeBackUnblurred) {
    // 3-pixel stripes, white and black: any scaling on the way (to 640 x 480 and up
    // again) turns them grey.
    struct Case {
        const char* name;
        int w, h;
        int fit;
    };
    const Case cases[] = {
        {"a 1080p video on the whole display", 1920, 1080, VideoFitKeepShapeOnDisplay},
        {"a 4:3 video filling the 4:3 area", 1440, 1080, VideoFitStretch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        const fs::path clip = losslessClip(
            "stripes_" + size + ".mkv",
            "'color=c=black:s=" + size + ":r=25,geq=lum=if(lt(mod(X\\,6)\\,3)\\,235\\,16):cb=128:cr=128'");
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the stripes";
        DisplayScale d(kTvWidth, kTvHeight);
        ASSERT_TRUE(d.ok);
        const int video = d.platform->openVideo(clip.c_str());
        ASSERT_TRUE(d.showVideo(video, c.fit, SDL_Rect{0, 0, 640, 480}));
        int w = 0, h = 0;
        const std::vector<uint32_t> px = d.frame(w, h);
        const int x0 = (kTvWidth - c.w) / 2;
        int wrong = 0;
        for (int y : {0, 540, 1079}) {
            for (int x = 0; x < c.w; ++x) {
                const int level = green(px[size_t(y) * w + x0 + x]);
                const int want = x % 6 < 3 ? 255 : 0;
                if (std::abs(level - want) > 12) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels of the stripes that are not pure white or black";
    }
}

TEST_P(DisplayScaleOn, TextIsRasterisedAtTheDisplaysScale) {
    // A full-width square: straight edges, its ink a solid block.
    const char kSquare[] = "\x81\xa1";
    struct Measure {
        int width = 0;    // ink columns along the middle row
        int partial = 0;  // of them neither full ink nor background
    };
    auto measure = [&](DisplayScale& d) {
        d.platform->drawText(100, 100, kSquare, Color{255, 255, 255});
        const SDL_Rect box = d.inkBox();
        int w = 0, h = 0;
        const std::vector<uint32_t> px = d.frame(w, h);
        Measure m;
        const int y = box.y + box.h / 2;
        for (int x = box.x; x < box.x + box.w; ++x) {
            const int level = green(px[size_t(y) * w + x]);
            m.width += level > 0;
            m.partial += level > 25 && level < 230;
        }
        return m;
    };
    DisplayScale window;
    ASSERT_TRUE(window.ok);
    const Measure small = measure(window);
    DisplayScale tv(kTvWidth, kTvHeight);
    ASSERT_TRUE(tv.ok);
    const Measure large = measure(tv);
    ASSERT_GT(small.width, 4);
    // 2.25 times as wide, give or take the glyph's own rounding at each size.
    EXPECT_NEAR(large.width, small.width * 2.25, 3.0);
    // Its edges are as sharp as at 16 px: one antialiased pixel at most on each
    // side, where an enlarged picture would spread each edge over two or three.
    EXPECT_LE(large.partial, 2) << "width " << large.width;
}

TEST_P(DisplayScaleOn, TheMaskScreenBlocksAtTheDisplaysScale) {
    DisplayScale d(kTvWidth, kTvHeight);
    ASSERT_TRUE(d.ok);
    // A 20 x 20 mask whose left half blocks.
    std::vector<uint32_t> maskPixels(20 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) maskPixels[size_t(y) * 20 + x] = x < 10 ? 0xFF0000FFu : 0xFF000000u;
    const std::string maskPath = (testMediaDir("display-scale") / "half_mask.png").string();
    ASSERT_TRUE(pngWriteArgb(maskPath.c_str(), 20, 20, maskPixels.data()));
    const int mask = d.platform->loadMask(maskPath.c_str());
    ASSERT_GE(mask, 0);
    d.platform->drawFilledBox(0, 0, 640, 480, Color{200, 0, 0});
    d.platform->createMaskScreen();
    d.platform->drawMask(100, 100, mask);
    d.platform->drawFilledBox(0, 0, 640, 480, Color{0, 0, 200});
    d.platform->deleteMaskScreen();
    const SDL_Rect area = d.platform->layoutArea();
    const double scale = double(area.w) / 640.0;
    auto at = [&](double lx, double ly) {
        return d.platform->canvas()->pixel(area.x + int(lx * scale), area.y + int(ly * scale));
    };
    EXPECT_EQ(red(at(100.2, 100.2)), 200) << "blocked: keeps what was there";
    EXPECT_EQ(red(at(109.6, 119.6)), 200) << "blocked up to the mask's half, at the display's scale";
    EXPECT_EQ(blue(at(110.4, 110)), 200) << "the open half is drawn";
    EXPECT_EQ(blue(at(99.4, 110)), 200) << "left of the mask is drawn";
    EXPECT_EQ(blue(at(105, 120.4)), 200) << "below the mask is drawn";
}

TEST_P(DisplayScaleOn, TheTurnedEmblemIsDrawnAtTheDisplaysScale) {
    DisplayScale d(kTvWidth, kTvHeight);
    ASSERT_TRUE(d.ok);
    std::vector<uint32_t> pixels(40 * 20, 0xFFC8C8C8u);
    const std::string path = (testMediaDir("display-scale") / "emblem.png").string();
    ASSERT_TRUE(pngWriteArgb(path.c_str(), 40, 20, pixels.data()));
    const int emblem = d.platform->loadImage(path.c_str());
    ASSERT_GE(emblem, 0);
    const SDL_Rect area = d.platform->layoutArea();
    struct Case {
        double angle;
        int w, h;  // the ink's box on the display
    };
    for (const Case& c : {Case{0.0, 90, 45}, Case{M_PI / 2, 45, 90}}) {
        SCOPED_TRACE(c.angle);
        d.platform->clearScreen();
        // The image's centre on layout point (320, 240).
        d.platform->drawImageRotated(320, 240, 20, 10, 1.0, c.angle, emblem, false);
        const SDL_Rect box = d.inkBox();
        EXPECT_NEAR(box.w, c.w, 2) << show(box);
        EXPECT_NEAR(box.h, c.h, 2) << show(box);
        EXPECT_NEAR(box.x + box.w / 2.0, area.x + 720, 2) << show(box);
        EXPECT_NEAR(box.y + box.h / 2.0, area.y + 540, 2) << show(box);
    }
}

TEST_P(DisplayScaleOn, AKeptPictureIsCopiedBackWhereTheLastFrameDrewOverIt) {
    // Frames shaped like the NEXT card at rest: an opaque background and two panels
    // (the first frame scales the images, the third keeps the run), then the emblem
    // turned twice through a mask screen and a line of text. Each frame must show what
    // the same frame shows on a platform that has drawn nothing before it, however
    // little is copied back.
    struct Frame {
        const char* name;
        double angle;
        int textX;
        const char* text;
        bool box;  // a box drawn last: a drawing that does not say where it wrote
        bool emblem;
    };
    const Frame frames[] = {
        {"first", 0.0, 100, "NEXT 1", false, true},
        {"kept", 0.3, 104, "NEXT 1", false, true},
        {"copied", 0.9, 108, "NEXT 2", false, true},
        {"box", 1.6, 112, "NEXT 2", true, true},
        {"after box", 2.2, 116, "NEXT 2", false, true},
        {"moved", 2.9, 420, "\x83\x65\x83X\x83g", false, true},
        {"no emblem", 0.0, 300, "", false, false},
        {"back", 3.5, 100, "NEXT 1", false, true},
    };
    const fs::path dir = testMediaDir("display-scale");
    std::vector<uint32_t> px(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            px[size_t(y) * 64 + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 90u;
    ASSERT_TRUE(pngWriteArgb((dir / "kept_back.png").c_str(), 64, 48, px.data()));
    px.assign(200 * 30, 0xA0E0C040u);
    ASSERT_TRUE(pngWriteArgb((dir / "kept_panel.png").c_str(), 200, 30, px.data()));
    px.assign(80 * 24, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            px[size_t(y) * 80 + x] = uint32_t((x * 3 + y * 7) % 256) << 24 | 0x00F0A030u;
    ASSERT_TRUE(pngWriteArgb((dir / "kept_emblem.png").c_str(), 80, 24, px.data()));
    px.assign(160 * 120, 0xFF000000u);  // blocks its left third
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 55; ++x) px[size_t(y) * 160 + x] = 0xFF0000FFu;
    ASSERT_TRUE(pngWriteArgb((dir / "kept_mask.png").c_str(), 160, 120, px.data()));

    struct Images {
        int back, panel, emblem, mask;
    };
    auto load = [&](DisplayScale& d) {
        return Images{d.platform->loadImage((dir / "kept_back.png").c_str()),
                      d.platform->loadImage((dir / "kept_panel.png").c_str()),
                      d.platform->loadImage((dir / "kept_emblem.png").c_str()),
                      d.platform->loadMask((dir / "kept_mask.png").c_str())};
    };
    auto draw = [](DisplayScale& d, const Images& im, const Frame& f) {
        SdlPlatform& p = *d.platform;
        p.clearScreen();
        p.drawImageStretched(0, 0, 641, 481, im.back, true);
        p.drawImage(120, 40, im.panel, true);
        p.drawImage(120, 230, im.panel, true);
        if (f.emblem) {
            p.createMaskScreen();
            p.drawMask(200, 60, im.mask);
            p.setBlendMode(BlendAdd, 255);
            p.drawImageRotated(300, 110, 40, 12, 1.0, f.angle, im.emblem, true);
            p.drawImageRotated(300, 110, 40, 12, 1.0, f.angle + M_PI, im.emblem, true);
            p.setBlendMode(BlendNone, 0);
            p.deleteMaskScreen();
        }
        p.drawText(f.textX, 130, f.text, Color{255, 255, 255});
        if (f.box) p.drawFilledBox(500, 400, 560, 440, Color{0, 0, 250});
        int w = 0, h = 0;
        std::vector<uint32_t> out = d.frame(w, h);
        EXPECT_EQ(p.present(), 0);
        return out;
    };
    std::vector<std::vector<uint32_t>> expected;
    for (const Frame& f : frames) {
        DisplayScale fresh(kTvWidth, kTvHeight);
        ASSERT_TRUE(fresh.ok);
        expected.push_back(draw(fresh, load(fresh), f));
    }
    DisplayScale d(kTvWidth, kTvHeight);
    ASSERT_TRUE(d.ok);
    const Images im = load(d);
    ASSERT_GE(im.mask, 0);
    for (size_t i = 0; i < std::size(frames); ++i)
        EXPECT_TRUE(draw(d, im, frames[i]) == expected[i]) << "frame " << i << " (" << frames[i].name << ")";
    // From the fourth frame on the kept picture stands in for the run: copied back
    // whole after the box, which did not say where it drew, and in part otherwise.
    // (The software canvas's shortcut; the GPU canvas draws every frame.)
    EXPECT_EQ(d.platform->canvas()->stats().keptPicturesShown, isSoftware(GetParam()) ? 5 : 0);
    EXPECT_EQ(d.platform->canvas()->stats().keptPicturesShownInPart, isSoftware(GetParam()) ? 4 : 0);
    // The frames differ where they should: the emblem turns, the text moves.
    EXPECT_FALSE(expected[1] == expected[2]);
    EXPECT_FALSE(expected[4] == expected[5]);
}

// --- Where the video lands ---------------------------------------------------------------------

TEST_P(DisplayScaleOn, WhereTheVideoLandsForEachFitLayoutAndScreen) {
    const fs::path wide = losslessClip("wide_16x9.mkv", "color=c=0x20C040:s=320x180:r=25");
    const fs::path square = losslessClip("square_4x3.mkv", "color=c=0x20C040:s=320x240:r=25");
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(square.empty());
    const SDL_Rect whole{0, 0, 640, 480}, band{0, 20, 640, 440};
    const std::vector<uint32_t> greyPixels(size_t(640) * 480, 0xFF646464u);
    const std::string greyPath = (testMediaDir("display-scale") / "grey.png").string();
    ASSERT_TRUE(pngWriteArgb(greyPath.c_str(), 640, 480, greyPixels.data()));
    struct Case {
        bool fullScreen;
        const fs::path* clip;
        SDL_Rect rect;
        int fit;
        SDL_Rect lands;
    };
    const Case cases[] = {
        // A 640 x 480 window.
        {false, &wide, whole, VideoFitStretch, {0, 0, 640, 480}},
        {false, &wide, whole, VideoFitKeepShapeOnDisplay, {0, 60, 640, 360}},
        {false, &square, whole, VideoFitKeepShapeOnDisplay, {0, 0, 640, 480}},
        {false, &wide, band, VideoFitStretch, {0, 20, 640, 440}},
        {false, &wide, band, VideoFitKeepShape, {0, 60, 640, 360}},
        {false, &square, band, VideoFitKeepShape, {26, 20, 587, 440}},
        // Full screen on a 1920 x 1080 television: the layout on (240, 0) 1440 x 1080.
        {true, &wide, whole, VideoFitStretch, {240, 0, 1440, 1080}},
        {true, &wide, whole, VideoFitKeepShapeOnDisplay, {0, 0, 1920, 1080}},
        {true, &square, whole, VideoFitKeepShapeOnDisplay, {240, 0, 1440, 1080}},
        {true, &wide, band, VideoFitStretch, {240, 45, 1440, 990}},
        {true, &wide, band, VideoFitKeepShape, {240, 135, 1440, 810}},
        {true, &square, band, VideoFitKeepShape, {300, 45, 1320, 990}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fullScreen ? "full screen " : "window ") + c.clip->filename().string() +
                     " fit " + std::to_string(c.fit) + " in " + show(c.rect));
        DisplayScale d(c.fullScreen ? kTvWidth : 0, c.fullScreen ? kTvHeight : 0);
        ASSERT_TRUE(d.ok);
        const int grey = d.platform->loadImage(greyPath.c_str());
        ASSERT_GE(grey, 0);
        const int video = d.platform->openVideo(c.clip->c_str());
        ASSERT_TRUE(d.showVideo(video, c.fit, c.rect));
        const SDL_Rect box = d.inkBox();
        EXPECT_TRUE(sameRect(box, c.lands)) << "landed on " << show(box) << ", want " << show(c.lands);

        // The next frame clears and covers the layout with an opaque picture: nothing of
        // the video stays, on the bars beside the layout either.
        d.platform->clearScreen();
        d.platform->drawImage(0, 0, grey, false);
        const SDL_Rect area = d.platform->layoutArea();
        EXPECT_TRUE(sameRect(d.inkBox(), area))
            << "next frame " << show(d.inkBox()) << ", want " << show(area);
        d.platform->clearScreen();
        EXPECT_EQ(d.inkBox().w, 0) << "cleared";
    }
}

}  // namespace
