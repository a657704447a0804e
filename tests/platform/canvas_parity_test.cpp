// The GPU canvas against the software canvas: the same drawing on both, in a window
// and full screen on a television, compared pixel by pixel. Where both compute the
// same thing the colours agree within rounding (2 steps: the GPU blends in floating
// point, the software canvas in integers). Where the filtering differs some pixels
// may differ more, and the case says how many: a stretched image is filtered by the
// GPU from its own size where the software canvas scales it once into a copy, and the
// edges of a turned image or a wide line fall on pixel centres rounded differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/png_image.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"

namespace {

// Rounding: the same arithmetic in floating point and in integers.
constexpr int kRounding = 2;

struct Images {
    int gradient = -1;  // 64 x 48, colours and alphas of every kind
    int opaque = -1;    // 40 x 30, opaque
    int mask = -1;      // 60 x 40, blocks a ring and a column
};

Images loadImages(SdlPlatform& p) {
    const auto dir = testMediaDir("canvas-parity");
    std::vector<uint32_t> px(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            px[size_t(y) * 64 + x] = uint32_t((x * 4 + y * 2) % 256) << 24 | uint32_t(x * 4) << 16 |
                                     uint32_t(255 - y * 5) << 8 | uint32_t((x * y) % 256);
    pngWriteArgb((dir / "gradient.png").c_str(), 64, 48, px.data());
    px.assign(40 * 30, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            px[size_t(y) * 40 + x] = 0xFF000000u | uint32_t(200 - x * 3) << 16 | uint32_t(y * 8) << 8 | 120u;
    pngWriteArgb((dir / "opaque.png").c_str(), 40, 30, px.data());
    px.assign(60 * 40, 0xFF000000u);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const int dx = x - 30, dy = y - 20, r2 = dx * dx + dy * dy;
            if ((r2 > 100 && r2 < 300) || x % 17 == 3) px[size_t(y) * 60 + x] = 0xFF0000FFu;
        }
    pngWriteArgb((dir / "mask.png").c_str(), 60, 40, px.data());
    return Images{p.loadImage((dir / "gradient.png").c_str()), p.loadImage((dir / "opaque.png").c_str()),
                  p.loadMask((dir / "mask.png").c_str())};
}

struct Scene {
    const char* name;
    // Every pixel within this many steps in each channel ...
    int largest;
    // ... but, when true, pixels on an edge (with a pixel within edgeWidth layout
    // pixels on the software canvas that differs from them).
    bool edgesMayDiffer;
    // As many pixels drawn on each, within this share (a pixel within rounding of the
    // background counts as drawn on one canvas only).
    double inkShare;
    std::function<void(SdlPlatform&, const Images&)> draw;
    int edgeWidth = 1;
};

constexpr uint32_t kBackground = 0x284664u;

void background(SdlPlatform& p) {
    p.setBlendMode(BlendNone, 0);
    p.drawFilledBox(0, 0, 640, 480, Color{0x28, 0x46, 0x64});
}

const Scene kScenes[] = {
    {"BoxesInEveryBlend", kRounding, false, 0.01,
     [](SdlPlatform& p, const Images&) {
         background(p);
         const int modes[][2] = {
             {BlendNone, 0}, {BlendAlpha, 200}, {BlendAlpha, 77}, {BlendAdd, 255}, {BlendAdd, 90}};
         int x = 10;
         for (const auto& m : modes) {
             p.setBlendMode(m[0], m[1]);
             p.drawFilledBox(x, 20, x + 50, 300, Color{230, 120, 20});
             p.drawFilledBox(x + 20, 100, x + 90, 140, Color{10, 200, 250});
             x += 100;
         }
     }},
    // Full screen they are scaled: filtered by the GPU from their own size, by the
    // software canvas into a copy at the shown size.
    {"ImagesAtTheirSizeInEveryBlendAndBrightness", 6, false, 0.01,
     [](SdlPlatform& p, const Images& im) {
         background(p);
         const int modes[][2] = {
             {BlendNone, 0}, {BlendAlpha, 255}, {BlendAlpha, 128}, {BlendAdd, 255}, {BlendAdd, 60}};
         int y = 5;
         for (const auto& m : modes) {
             p.setBlendMode(m[0], m[1]);
             p.setBrightness(255, 255, 255);
             p.drawImage(5, y, im.gradient, true);
             p.drawImage(80, y, im.gradient, false);
             p.setBrightness(200, 90, 250);
             p.drawImage(160, y, im.gradient, true);
             p.drawImage(240, y, im.opaque, false);
             p.drawImage(300, y, im.opaque, true);
             y += 60;
         }
         p.setBrightness(255, 255, 255);
     }},
    {"ImagesStretchedAndMirrored", 6, false, 0.01,
     [](SdlPlatform& p, const Images& im) {
         background(p);
         p.drawImageStretched(10, 10, 210, 160, im.gradient, true);
         p.drawImageStretched(400, 10, 220, 150, im.opaque, false);  // mirrored
         p.setBlendMode(BlendAlpha, 150);
         p.drawImageStretched(10, 470, 300, 200, im.gradient, false);  // upside down
         p.setBlendMode(BlendAdd, 255);
         p.drawImageStretched(320, 200, 630, 470, im.gradient, true);
     }},
    // Edges of turned pictures fall on pixel centres rounded differently.
    {"TurnedImages", 6, true, 0.05,
     [](SdlPlatform& p, const Images& im) {
         background(p);
         p.drawImageRotated(120, 120, 32, 24, 1.0, 0.4, im.gradient, true);
         p.drawImageRotated(320, 120, 0, 0, 2.0, std::numbers::pi / 2, im.opaque, false);
         p.setBlendMode(BlendAdd, 255);
         p.drawImageRotated(480, 300, 32, 24, 1.5, 1.1, im.gradient, true);
         p.drawImageRotated(480, 300, 32, 24, 1.5, 1.1 + std::numbers::pi, im.gradient, true);
         p.setBlendMode(BlendAlpha, 128);
         p.setBrightness(255, 128, 60);
         p.drawImageRotated(150, 350, 20, 15, 3.0, -0.8, im.opaque, true);
         p.setBrightness(255, 255, 255);
     }},
    // Full screen a line is a quad as wide as the line is there.
    {"ThinLines", kRounding, true, 0.05,
     [](SdlPlatform& p, const Images&) {
         background(p);
         p.drawLine(10, 10, 600, 300, Color{255, 255, 0}, 1);
         p.drawLine(600, 20, 30, 470, Color{0, 255, 100}, 1);
         p.setBlendMode(BlendAlpha, 128);
         p.drawLine(5, 240, 635, 240, Color{255, 0, 0}, 1);
     }},
    // A wide line is a quad: its edges are rasterised differently, SDL's software
    // renderer filling about a tenth more of them for a line of 3 to 6 pixels.
    {"WideLines", kRounding, true, 0.12,
     [](SdlPlatform& p, const Images&) {
         background(p);
         p.drawLine(20, 30, 600, 400, Color{255, 200, 0}, 6);
         p.setBlendMode(BlendAdd, 200);
         p.drawLine(600, 30, 40, 300, Color{0, 90, 255}, 3);
     }},
    {"TextInColoursAndBlends", kRounding, false, 0.01,
     [](SdlPlatform& p, const Images&) {
         background(p);
         const int big = p.createFont("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", 30, 9);
         p.drawText(10, 10, "NEXT \x93\xfa\x96\x7b\x8c\xea 0123", Color{255, 255, 255});
         p.drawTextWithFont(10, 60, "\x83\x65\x83\x58\x83\x67 Ag", Color{250, 180, 30}, big);
         p.setBlendMode(BlendAlpha, 100);
         p.drawTextWithFont(10, 120, "\x81\xa1\x81\xa1 half", Color{0, 255, 255}, big);
         p.setBlendMode(BlendAdd, 255);
         p.drawText(-6, 470, "cut at the edges", Color{200, 0, 200});
     }},
    {"MaskScreens", 6, false, 0.01,
     [](SdlPlatform& p, const Images& im) {
         background(p);
         p.drawImage(100, 100, im.opaque, false);
         p.createMaskScreen();
         p.drawMask(90, 90, im.mask);
         p.drawFilledBox(0, 0, 300, 300, Color{0, 200, 0});
         p.drawMask(200, 120, im.mask);  // blocked from now, over the green
         p.setBlendMode(BlendAdd, 255);
         p.drawImageStretched(0, 0, 400, 300, im.gradient, true);
         p.setBlendMode(BlendNone, 0);
         p.deleteMaskScreen();
         // A second mask screen, the same mask again, text and a box through it.
         p.createMaskScreen();
         p.drawMask(90, 300, im.mask);
         p.drawText(80, 310, "\x81\xa1\x81\xa1\x81\xa1\x81\xa1", Color{255, 255, 255});
         p.drawFilledBox(80, 330, 200, 350, Color{250, 0, 0});
         p.deleteMaskScreen();
     }},
    // Colour bars coded in each form a song may come in, six songs at once: the GPU
    // canvas uploads them as decoded (a form its renderer cannot convert, and any
    // other, as the software canvas does) and scales them with its own filter; its
    // colours spread from the half-size colour planes differently, over two pixels
    // at an edge.
    {"VideoInEachForm", 8, true, 0.02,
     [](SdlPlatform& p, const Images&) {
         background(p);
         const char* forms[] = {
             "-pix_fmt yuv420p -colorspace smpte170m -color_range tv",
             "-vf scale=out_color_matrix=bt709 -pix_fmt yuv420p -colorspace bt709 -color_range tv",
             "-vf scale=out_range=pc -pix_fmt yuvj420p -colorspace smpte170m -color_range pc",
             "-vf scale=out_range=pc:out_color_matrix=bt709 -pix_fmt yuv420p -colorspace bt709 -color_range "
             "pc",
             "-pix_fmt yuv420p10le",
             "-pix_fmt bgr0",
         };
         int videos[6] = {};
         for (int i = 0; i < 6; ++i) {
             const auto path = testMediaDir("canvas-parity") / ("bars" + std::to_string(i) + ".mkv");
             EXPECT_TRUE(makeClip(
                 path, std::string("-f lavfi -i smptebars=s=320x240:r=25:d=5 -c:v ffv1 ") + forms[i]));
             videos[i] = p.openVideo(path.c_str());
             EXPECT_EQ(waitForOpen(p, videos[i]), 0);
             p.playVideo(videos[i]);
         }
         // Until each tile shows its picture.
         for (int tries = 0; tries < 500; ++tries) {
             p.processMessages();
             int shown = 0;
             for (int i = 0; i < 6; ++i) {
                 const int x = 10 + (i % 3) * 210, y = 10 + (i / 3) * 235;
                 p.drawVideo(x, y, x + 200, y + 225, videos[i]);
                 shown += (p.canvas()->pixel(x + 10, y + 10) & 0xFFFFFFu) != kBackground;
             }
             if (shown == 6) break;
             SDL_Delay(10);
         }
     },
     2},
};

struct Difference {
    int drawn = 0;   // pixels either canvas drew (neither black nor the background)
    int edges = 0;   // of them, pixels on an edge
    int beyond = 0;  // of them, pixels apart by more than the scene's largest in some channel
    int largest = 0;
    int inkA = 0, inkB = 0;  // pixels each canvas drew
};

// a is the software canvas's picture, w pixels wide, the layout drawn at scale; edges
// are left out when they may differ.
Difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, double scale,
                   const Scene& scene) {
    auto plain = [](uint32_t p) { return (p & 0xFFFFFFu) == 0 || (p & 0xFFFFFFu) == kBackground; };
    auto onEdge = [&](size_t i) {
        const int x = int(i % size_t(w)), y = int(i / size_t(w)), h = int(a.size() / size_t(w));
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return true;
        const int e = int(std::ceil(scene.edgeWidth * scale));
        for (int dy = -e; dy <= e; ++dy)
            for (int dx = -e; dx <= e; ++dx) {
                const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
                const uint32_t n = a[size_t(ny) * size_t(w) + size_t(nx)];
                const int apart = std::max({std::abs(red(n) - red(a[i])), std::abs(green(n) - green(a[i])),
                                            std::abs(blue(n) - blue(a[i]))});
                if (apart > 24) return true;
            }
        return false;
    };
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        if (plain(a[i]) && plain(b[i])) continue;
        ++d.drawn;
        d.inkA += !plain(a[i]);
        d.inkB += !plain(b[i]);
        if (scene.edgesMayDiffer && onEdge(i)) {
            ++d.edges;
            continue;
        }
        const int apart = std::max({std::abs(red(a[i]) - red(b[i])), std::abs(green(a[i]) - green(b[i])),
                                    std::abs(blue(a[i]) - blue(b[i]))});
        d.largest = std::max(d.largest, apart);
        d.beyond += apart > scene.largest;
    }
    return d;
}

// The scene drawn on a fresh platform with the canvas forced, as it would be presented.
std::vector<uint32_t> drawOn(const char* canvas, bool fullScreen, const Scene& scene) {
    const ForcedCanvas forced(canvas);
    SdlPlatformOptions options{false, false};
    options.fullScreenWidth = 1920, options.fullScreenHeight = 1080;
    SdlPlatform p(options);
    EXPECT_EQ(p.init(), 0);
    if (fullScreen) p.setFullScreen(true);
    p.processMessages();
    p.clearScreen();
    scene.draw(p, loadImages(p));
    const SDL_Rect size = p.canvas()->size();
    std::vector<uint32_t> out(size_t(size.w) * size_t(size.h));
    EXPECT_TRUE(p.canvas()->readBack(out.data()));
    EXPECT_EQ(p.present(), 0);
    std::vector<uint32_t> again(out.size());
    EXPECT_TRUE(p.canvas()->readBack(again.data()));
    EXPECT_TRUE(again == out) << canvas << ": presenting changed the picture";
    p.shutdown();
    return out;
}

void PrintTo(const Scene& scene, std::ostream* os) {
    *os << scene.name;
}

class CanvasParity : public testing::TestWithParam<Scene> {};

TEST_P(CanvasParity, TheGpuCanvasDrawsWhatTheSoftwareCanvasDraws) {
    const Scene& scene = GetParam();
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen 1920 x 1080" : "640 x 480 window");
        const std::vector<uint32_t> software = drawOn("software", fullScreen, scene);
        const std::vector<uint32_t> gpu = drawOn("gpu", fullScreen, scene);
        ASSERT_EQ(software.size(), gpu.size());
        const Difference d = compare(software, gpu, fullScreen ? 1920 : 640, fullScreen ? 2.25 : 1.0, scene);
        EXPECT_GT(d.drawn, 1000) << "the scene draws something";
        EXPECT_EQ(d.beyond, 0) << d.beyond << " of " << d.drawn << " pixels (" << d.edges
                               << " edges left out) apart by more than " << scene.largest << ", largest "
                               << d.largest;
        EXPECT_LE(std::abs(d.inkB - d.inkA), int(scene.inkShare * d.inkA))
            << "pixels drawn: " << d.inkA << " on the software canvas, " << d.inkB << " on the GPU";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, CanvasParity, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
