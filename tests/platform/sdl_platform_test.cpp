// The real SDL platform on SDL's offscreen video driver: drawing is read back from
// the back buffer, input arrives as SDL events pushed into the queue. The images
// are tiny PNGs each test writes into the test folder.
#include "platform/sdl_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/png_image.h"
#include "platform/test_media.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Packs the channels with alpha in the top byte: argb(255, 200, 100, 50) gives 0xFFC86432. The
// casts come before the shifts because 255 << 24 does not fit a signed int. Nothing is masked, so
// each component must lie in 0..255 or it spills into its neighbour.
uint32_t argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
uint32_t rgb(int r, int g, int b) {
    return argb(255, r, g, b);
}

// Renderers may round differently by one or two steps.
constexpr int kTolerance = 3;

::testing::AssertionResult colourNear(uint32_t actual, int r, int g, int b, int tolerance = kTolerance) {
    // Alpha is not compared, so a test that cares about alpha has to show it through the colour it
    // blends to. Returning an AssertionResult lets EXPECT_TRUE print the colours of a mismatch
    // instead of just "false".
    if (std::abs(red(actual) - r) <= tolerance && std::abs(green(actual) - g) <= tolerance &&
        std::abs(blue(actual) - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << red(actual) << ", " << green(actual) << ", " << blue(actual) << "), want (" << r
           << ", " << g << ", " << b << ") within " << tolerance;
}

// Calls pixel(x, y) once per pixel and stores the rows top to bottom. An existing file of the same
// name is written anew, so a test may reuse a name in a loop. A failed write is recorded but does
// not stop the test; the path still comes back and the load that follows has to report the
// failure.
std::string writePng(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = pixel(x, y);
    const std::string path = (testMediaDir("sdl-platform") / name).string();
    EXPECT_TRUE(pngWriteArgb(path.c_str(), w, h, pixels.data())) << path;
    return path;
}

std::string solidPng(const std::string& name, int w, int h, uint32_t colour) {
    return writePng(name, w, h, [colour](int, int) { return colour; });
}

// Only queues the event: keyDown changes after a later processMessages or wait has serviced it.
// The key symbol stays zero from the initialisation, so the platform has to recognise the key by
// its scan code. The ASSERT leaves this helper, not the test that called it.
void pushKey(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Also called from the watchdog thread in waitKeyPressReturns, which works because SDL_PushEvent
// may be used from any thread.
void pushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Every test on both canvases.
class SdlPlatformTest : public ::testing::TestWithParam<const char*> {
protected:
    // Waits are off here, the second option being false, so tests run without real delays. A test
    // about real waiting calls start again with that option true.
    void SetUp() override { start(SdlPlatformOptions{false, false}); }
    // Runs after a failed assertion too. The null check covers a start that did not get as far as
    // creating the platform.
    void TearDown() override {
        if (platform) platform->shutdown();
    }

    // Brings up a cleared, initialised platform, and may be called again inside a test to replace
    // the current one. Handles obtained from the previous platform must then be loaded again.
    void start(SdlPlatformOptions options) {
        // The same drivers as under ctest when run by hand.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The last argument 0 keeps a value already in the environment. Both variables must be set
        // before init, since SDL reads them when its subsystems start.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The assignment below builds the new platform before it destroys the old one. Without
        // this explicit shutdown both would be holding SDL's process-wide state for a moment.
        if (platform) platform->shutdown();
        platform = std::make_unique<SdlPlatform>(options);
        ASSERT_EQ(platform->init(), 0) << SDL_GetError();
        // Gives each test a black screen to start from, which inkCount, inkBox and the checks for
        // untouched pixels rely on.
        ASSERT_EQ(platform->clearScreen(), 0);
    }

    // Reads one pixel of the back buffer as drawn so far; no present is needed first. For scans of
    // the whole screen use frame, which fetches everything in a single read.
    uint32_t at(int x, int y) { return platform->canvas()->pixel(x, y); }

    // Copies the whole back buffer, row by row, so pixel (x, y) is at y * kScreenWidth + x. A
    // failed read is recorded as a test failure, but the vector is still returned at full size, so
    // callers can index it without a check.
    std::vector<uint32_t> frame() {
        std::vector<uint32_t> pixels(size_t(kScreenWidth) * kScreenHeight);
        EXPECT_TRUE(platform->canvas()->readBack(pixels.data()));
        return pixels;
    }

    // Pixels in [x0, x1) x [y0, y1) that are not black.
    int inkCount(int x0, int y0, int x1, int y1) {
        // The bounds are not clamped, so callers must keep the rectangle inside the screen. The
        // alpha byte is masked off, otherwise opaque black would count as ink; each comparison
        // then adds 0 or 1.
        const std::vector<uint32_t> px = frame();
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (px[size_t(y) * kScreenWidth + x] & 0xFFFFFF) != 0;
        return n;
    }

    // The bounding box of everything not black, as {x0, y0, x1, y1} (x1, y1 exclusive);
    // x0 = -1 when the screen is black.
    std::array<int, 4> inkBox() {
        const std::vector<uint32_t> px = frame();
        std::array<int, 4> box{-1, -1, -1, -1};
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                if ((px[size_t(y) * kScreenWidth + x] & 0xFFFFFF) == 0) continue;
                // The first inked pixel has to replace the whole box. Taking the minimum with the
                // starting -1 would keep x0 and y0 at -1 whatever was drawn.
                if (box[0] < 0) box = {x, y, x + 1, y + 1};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                       std::max(box[3], y + 1)};
            }
        return box;
    }

    // Declared before the platform so that it is constructed first and destroyed last; the forced
    // choice is in place for the platform's whole life.
    ForcedCanvas canvas{GetParam()};
    std::unique_ptr<SdlPlatform> platform;
};

// Runs each TEST_P once for each entry of kCanvases. The entry reaches the fixture through
// GetParam, and canvasName supplies the readable suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Canvases, SdlPlatformTest, ::testing::ValuesIn(kCanvases), canvasName);

// --- Life cycle ------------------------------------------------------------------------------

TEST(SdlPlatformLifeCycle, DrawingCallsFailWithoutInit) {
    // A plain TEST without the fixture, so init is not called at all. Calls with a result must
    // report failure, the void ones must simply return, and shutdown must cope with a platform
    // that was not started.
    SdlPlatform p(SdlPlatformOptions{false, false});
    EXPECT_NE(p.clearScreen(), 0);
    EXPECT_NE(p.present(), 0);
    EXPECT_LT(p.loadImage("whatever.png"), 0);
    EXPECT_LT(p.openVideo("whatever.mp4"), 0);
    p.drawFilledBox(0, 0, 10, 10, Color{255, 255, 255});  // nothing to draw into; must not crash
    p.drawText(0, 0, "abc", Color{255, 255, 255});
    p.shutdown();
}

// Presents twice because a swap of two buffers could bring back the right picture on one of them
// by luck. Drawing must stay readable after present and go away only by clearScreen.
TEST_P(SdlPlatformTest, PresentLeavesTheBackBufferAsDrawn) {
    platform->drawFilledBox(10, 10, 20, 20, Color{0, 200, 0});
    ASSERT_EQ(platform->present(), 0);
    ASSERT_EQ(platform->present(), 0);
    EXPECT_TRUE(colourNear(at(15, 15), 0, 200, 0));
    ASSERT_EQ(platform->clearScreen(), 0);
    EXPECT_TRUE(colourNear(at(15, 15), 0, 0, 0));
}

// Fills the full 640 x 480 and reads the last pixel, (639, 479), so a buffer that was lost,
// resized or shifted by the switch there and back shows up.
TEST_P(SdlPlatformTest, FullScreenSwitchKeepsTheBackBuffer) {
    platform->drawFilledBox(0, 0, 640, 480, Color{30, 60, 90});
    platform->setFullScreen(true);
    EXPECT_EQ(platform->present(), 0);
    platform->setFullScreen(false);
    EXPECT_EQ(platform->present(), 0);
    EXPECT_TRUE(colourNear(at(639, 479), 30, 60, 90));
}

// --- Brightness and blending -------------------------------------------------------------------

TEST_P(SdlPlatformTest, BrightnessIsClampedAndModulatesImages) {
    // Brightness scales each channel as value * level / 255: at level 128 the image's 200, 100, 50
    // become 100, 50, 25. Levels outside 0..255 must behave like the nearest end of the range.
    const int img = platform->loadImage(solidPng("bright.png", 4, 4, rgb(200, 100, 50)).c_str());
    ASSERT_GE(img, 0);
    struct Case {
        int level;
        int r, g, b;
    };
    const Case cases[] = {
        {260, 200, 100, 50},  // above 255 draws as 255, never wraps to a dark value
        {255, 200, 100, 50}, {128, 100, 50, 25}, {0, 0, 0, 0}, {-20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        platform->clearScreen();
        platform->setBrightness(c.level, c.level, c.level);
        platform->drawImage(10, 10, img, false);
        // The pivot (2, 2) is the middle of the 4 x 4 image, so after any turn the image still
        // covers screen pixel (50, 50), which is the one read below.
        platform->drawImageRotated(50, 50, 2, 2, 1.0, 0.3, img, true);
        EXPECT_TRUE(colourNear(at(11, 11), c.r, c.g, c.b)) << "brightness " << c.level;
        EXPECT_TRUE(colourNear(at(50, 50), c.r, c.g, c.b)) << "brightness " << c.level << ", rotated";
    }
    // The last case left all three levels at or below zero, so each is set again. With green at 0
    // the image's (200, 100, 50) must come out as (200, 0, 50).
    platform->setBrightness(255, 0, 255);
    platform->drawImage(10, 10, img, false);
    EXPECT_TRUE(colourNear(at(11, 11), 200, 0, 50)) << "components are separate";
}

// One blending example: below is painted first without blending, drawn goes over it with mode and
// param, and r, g, b is the colour expected where they overlap. Shared by the box test and the
// image and line test, so the drawing calls must agree with each other.
struct BlendCase {
    const char* name;
    int mode, param;
    uint32_t below, drawn;
    int r, g, b;
};

// Worked values: red at alpha 128 over white leaves green at 255 * 127 / 255 = 127. Additive 128
// over (100, 50, 0) adds 100 * 128 / 255, about 50, to each channel and gives (150, 100, 50).
// Additive 255 of 100 on 200 would be 300 and must stop at 255 rather than wrap to 44.
const BlendCase kBlendCases[] = {
    {"none replaces", BlendNone, 0, rgb(255, 255, 255), rgb(255, 0, 0), 255, 0, 0},
    {"alpha 128 blends about half", BlendAlpha, 128, rgb(255, 255, 255), rgb(255, 0, 0), 255, 127, 127},
    {"alpha 255 replaces", BlendAlpha, 255, rgb(0, 0, 255), rgb(0, 255, 0), 0, 255, 0},
    {"alpha 0 leaves", BlendAlpha, 0, rgb(0, 0, 255), rgb(0, 255, 0), 0, 0, 255},
    {"additive 255 adds", BlendAdd, 255, rgb(100, 50, 0), rgb(100, 100, 100), 200, 150, 100},
    {"additive 128 adds half", BlendAdd, 128, rgb(100, 50, 0), rgb(100, 100, 100), 150, 100, 50},
    {"additive saturates", BlendAdd, 255, rgb(200, 200, 200), rgb(100, 100, 100), 255, 255, 255},
};

TEST_P(SdlPlatformTest, BoxesFollowTheBlendMode) {
    for (const BlendCase& c : kBlendCases) {
        // The blend mode persists between calls, so without this reset the background of one case
        // would be blended with the mode of the case before it.
        platform->setBlendMode(BlendNone, 0);
        platform->drawFilledBox(0, 0, 40, 40, Color{red(c.below), green(c.below), blue(c.below)});
        platform->setBlendMode(c.mode, c.param);
        platform->drawFilledBox(10, 10, 30, 30, Color{red(c.drawn), green(c.drawn), blue(c.drawn)});
        EXPECT_TRUE(colourNear(at(20, 20), c.r, c.g, c.b)) << c.name;
    }
}

TEST_P(SdlPlatformTest, ImagesAndLinesFollowTheBlendMode) {
    for (const BlendCase& c : kBlendCases) {
        // The same file is rewritten with each case's colour, so loadImage must read it anew.
        // Handing back an earlier picture because the path is the same would fail from the second
        // differing colour on.
        const int img = platform->loadImage(solidPng("blend.png", 8, 8, c.drawn).c_str());
        ASSERT_GE(img, 0);
        // The images are fully opaque, so honouring or ignoring their alpha has to give the same
        // result in each mode.
        for (bool transparent : {false, true}) {
            platform->setBlendMode(BlendNone, 0);
            platform->drawFilledBox(0, 0, 100, 100, Color{red(c.below), green(c.below), blue(c.below)});
            platform->setBlendMode(c.mode, c.param);
            platform->drawImage(10, 10, img, transparent);
            // Pivot (4, 4) is the image's centre, so the 12 x 12 result of scale 1.5 covers (80,
            // 80) at any angle. The four shapes are spaced apart; an overlap would blend twice and
            // spoil the expected colours.
            platform->drawImageRotated(80, 80, 4, 4, 1.5, 0.7, img, transparent);
            platform->drawLine(5, 40, 50, 40, Color{red(c.drawn), green(c.drawn), blue(c.drawn)}, 1);
            platform->drawLine(5, 50, 50, 50, Color{red(c.drawn), green(c.drawn), blue(c.drawn)}, 4);
            EXPECT_TRUE(colourNear(at(14, 14), c.r, c.g, c.b))
                << c.name << " image, transparent " << transparent;
            EXPECT_TRUE(colourNear(at(30, 40), c.r, c.g, c.b)) << c.name << " thin line";
            EXPECT_TRUE(colourNear(at(30, 50), c.r, c.g, c.b)) << c.name << " thick line";
            EXPECT_TRUE(colourNear(at(80, 80), c.r, c.g, c.b)) << c.name << " rotated image";
        }
    }
}

TEST_P(SdlPlatformTest, TransparencySwitchDecidesWhetherImageAlphaCounts) {
    // Left half clear, right half half-transparent green.
    const int img = platform->loadImage(writePng("alpha.png", 8, 4, [](int x, int) {
                                            return x < 4 ? argb(0, 255, 0, 0) : argb(128, 0, 255, 0);
                                        }).c_str());
    ASSERT_GE(img, 0);
    struct Case {
        int mode, param;
        bool transparent;
        int clearR, clearG, clearB;  // where the image is fully transparent
        int halfR, halfG, halfB;     // where it is half transparent
    };
    // The background is (0, 0, 200). With transparency on, alpha 128 green gives 255 * 128 / 255 =
    // 128 green and 200 * 127 / 255, about 100, blue. With it off the stored colour counts in
    // full, even the red under alpha 0: additive 255 then yields (255, 0, 200).
    const Case cases[] = {
        {BlendNone, 0, true, 0, 0, 200, 0, 128, 100},
        {BlendNone, 0, false, 255, 0, 0, 0, 255, 0},
        {BlendAlpha, 255, true, 0, 0, 200, 0, 128, 100},
        {BlendAlpha, 128, false, 128, 0, 100, 0, 128, 100},  // opaque image at half opacity
        {BlendAdd, 255, false, 255, 0, 200, 0, 255, 200},
    };
    for (const Case& c : cases) {
        platform->setBlendMode(BlendNone, 0);
        platform->drawFilledBox(0, 0, 40, 40, Color{0, 0, 200});
        platform->setBlendMode(c.mode, c.param);
        platform->drawImage(10, 10, img, c.transparent);
        // Scale 1, angle 0 and pivot (0, 0) put the image exactly where drawImage would at (10,
        // 25). The two copies cover rows 10..13 and 25..28, so one loop can check row 1 of each.
        platform->drawImageRotated(10, 25, 0, 0, 1.0, 0.0, img, c.transparent);
        for (int y : {11, 26}) {
            EXPECT_TRUE(colourNear(at(11, y), c.clearR, c.clearG, c.clearB))
                << "mode " << c.mode << " transparent " << c.transparent << " y " << y;
            EXPECT_TRUE(colourNear(at(16, y), c.halfR, c.halfG, c.halfB))
                << "mode " << c.mode << " transparent " << c.transparent << " y " << y;
        }
    }
}

// --- Geometry ------------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, CornersAreTopLeftInclusiveBottomRightExclusive) {
    const int img = platform->loadImage(solidPng("white.png", 2, 2, rgb(255, 255, 255)).c_str());
    // The second corner is an end position, not a size: x runs from 10 to 19 and y from 10 to 29.
    // inkBox reports exclusive ends as well, so its result equals the arguments. The clears
    // between the steps keep earlier ink out of the box.
    platform->drawImageStretched(10, 10, 20, 30, img, false);
    EXPECT_EQ(inkBox(), (std::array<int, 4>{10, 10, 20, 30}));
    platform->clearScreen();
    platform->drawFilledBox(100, 50, 103, 52, Color{255, 255, 255});
    EXPECT_EQ(inkBox(), (std::array<int, 4>{100, 50, 103, 52}));
    platform->clearScreen();
    platform->drawImage(600, 470, img, false);
    EXPECT_EQ(inkBox(), (std::array<int, 4>{600, 470, 602, 472}));
    platform->clearScreen();
    // Larger than the screen, as the full-screen backgrounds are drawn.
    platform->drawImageStretched(0, 0, 641, 481, img, true);
    // Every screen pixel has to be inked, the last row and column included; a gap left by scaling
    // or clipping would lower the count.
    EXPECT_EQ(inkCount(0, 0, kScreenWidth, kScreenHeight), kScreenWidth * kScreenHeight);
}

// The ink's height measures the thickness, with one pixel of slack for how a canvas rounds. Both
// end points belong to the line: from x 100 to 300 the exclusive end is 301, again give or take
// one.
TEST_P(SdlPlatformTest, LineThicknessIsInPixels) {
    for (int thickness : {1, 3, 6}) {
        platform->clearScreen();
        platform->drawLine(100, 200, 300, 200, Color{255, 255, 255}, thickness);
        const std::array<int, 4> box = inkBox();
        EXPECT_NEAR(box[3] - box[1], thickness, 1) << "thickness " << thickness;
        EXPECT_NEAR(box[0], 100, 1);
        EXPECT_NEAR(box[2], 301, 1);
    }
}

TEST_P(SdlPlatformTest, RotatedImageTurnsClockwiseAboutItsPivot) {
    // Blue image; green around the pivot (15, 5); red 4 px to the right of it.
    const int img = platform->loadImage(writePng("turn.png", 24, 12, [](int x, int y) {
                                            if (std::abs(x - 15) <= 1 && std::abs(y - 5) <= 1)
                                                return rgb(0, 255, 0);
                                            if (std::abs(x - 19) <= 1 && std::abs(y - 5) <= 1)
                                                return rgb(255, 0, 0);
                                            return rgb(0, 0, 255);
                                        }).c_str());
    ASSERT_GE(img, 0);
    const double pi = std::numbers::pi;
    // At scale 2 the 3 x 3 green block around the pivot covers 6 x 6 pixels about
    // (200, 200); the red mark lands 8 px away in the direction the image's x axis
    // points after the turn.
    struct Case {
        double angle;
        int redX, redY;
        std::array<int, 4> greenBox;
    };
    // The pivot is the top left corner of image pixel (15, 5), so the green block reaches from -1
    // to +2 about it, or -2 to +4 at scale 2: 198 to 204. A quarter turn maps (x, y) to (-y, x),
    // with y pointing down, so x now runs from -4 to +2, giving 196 to 202, while y keeps 198 to
    // 204.
    const Case cases[] = {
        {0.0, 208, 200, {198, 198, 204, 204}},
        {pi / 2, 200, 208, {196, 198, 202, 204}},
        {pi, 192, 200, {196, 196, 202, 202}},
        {-pi / 2, 200, 192, {198, 196, 204, 202}},
    };
    for (const Case& c : cases) {
        platform->clearScreen();
        platform->drawImageRotated(200, 200, 15, 5, 2.0, c.angle, img, true);
        EXPECT_TRUE(colourNear(at(200, 200), 0, 255, 0)) << "pivot, angle " << c.angle;
        EXPECT_TRUE(colourNear(at(c.redX, c.redY), 255, 0, 0)) << "mark, angle " << c.angle;
        const std::vector<uint32_t> px = frame();
        // Starts inside out, so the first green pixel sets all four sides. If nothing is green it
        // stays that way and cannot equal an expected box.
        std::array<int, 4> green{kScreenWidth, kScreenHeight, 0, 0};
        // Green is matched exactly, without tolerance. A border pixel mixed with the surrounding
        // blue does not count, so the box fits only if the turned edges are sharp.
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                if ((px[size_t(y) * kScreenWidth + x] & 0xFFFFFF) == 0x00FF00)
                    green = {std::min(green[0], x), std::min(green[1], y), std::max(green[2], x + 1),
                             std::max(green[3], y + 1)};
        EXPECT_EQ(green, c.greenBox) << "angle " << c.angle;
    }
    // Scale 1: the whole image spans its own size about the pivot.
    platform->clearScreen();
    // The pivot lands on (300, 300), so the left edge is 300 - 15 = 285 and the top 300 - 5 = 295.
    // Adding the image's 24 x 12 gives the ends 309 and 307.
    platform->drawImageRotated(300, 300, 15, 5, 1.0, 0.0, img, true);
    EXPECT_EQ(inkBox(), (std::array<int, 4>{285, 295, 309, 307}));
}

// --- Mask screen -----------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, MaskScreenBlocksWhereTheMaskBlueIsNonZero) {
    // 8 x 4 mask at (100, 100): left half white (blocks), right half red with blue 0
    // (lets through: only blue counts), one pixel of blue 1 (blocks).
    const int mask = platform->loadMask(writePng("mask.png", 8, 4, [](int x, int y) {
                                            if (x == 6 && y == 3) return rgb(0, 0, 1);
                                            return x < 4 ? rgb(255, 255, 255) : rgb(255, 0, 0);
                                        }).c_str());
    ASSERT_GE(mask, 0);
    platform->drawFilledBox(0, 0, 200, 200, Color{0, 0, 90});
    // The mask screen is in force from here to deleteMaskScreen, and drawMask adds blocked pixels
    // to it. Screen pixel (x, y) is governed by mask pixel (x - 100, y - 100), so (106, 103) meets
    // the single blue 1 pixel at (6, 3).
    platform->createMaskScreen();
    platform->drawMask(100, 100, mask);
    // Larger than the mask image on all sides, to show that pixels no mask has covered stay open.
    platform->drawFilledBox(90, 90, 120, 120, Color{0, 255, 0});
    const int img = platform->loadImage(solidPng("mask-img.png", 20, 20, rgb(255, 255, 0)).c_str());
    // Yellow added to the green box gives (255, 255, 0) on open pixels. On blocked ones neither
    // the box nor the image may leave a trace, so the old (0, 0, 90) must come through unchanged.
    platform->setBlendMode(BlendAdd, 255);
    platform->drawImage(95, 95, img, true);
    platform->setBlendMode(BlendNone, 0);
    platform->deleteMaskScreen();

    EXPECT_TRUE(colourNear(at(101, 101), 0, 0, 90)) << "blocked by white";
    EXPECT_TRUE(colourNear(at(106, 103), 0, 0, 90)) << "blocked by blue 1";
    EXPECT_TRUE(colourNear(at(105, 101), 255, 255, 0)) << "let through by blue 0";
    EXPECT_TRUE(colourNear(at(92, 92), 0, 255, 0)) << "outside the mask image";
    EXPECT_TRUE(colourNear(at(110, 110), 255, 255, 0)) << "outside the mask image";

    // Deleted: drawing reaches everything again.
    platform->drawFilledBox(100, 100, 102, 102, Color{255, 0, 255});
    EXPECT_TRUE(colourNear(at(101, 101), 255, 0, 255));
}

TEST_P(SdlPlatformTest, MaskScreenKeepsWhatWasDrawnBeforeAPixelBecameBlocked) {
    // Pure blue blocks just as white does, since the blue channel decides. The mask covers (0..9,
    // 0..9).
    const int mask = platform->loadMask(solidPng("mask-all.png", 10, 10, rgb(0, 0, 255)).c_str());
    ASSERT_GE(mask, 0);
    platform->createMaskScreen();
    platform->drawFilledBox(0, 0, 5, 5, Color{200, 0, 0});  // before the mask is drawn
    platform->drawMask(0, 0, mask);
    platform->drawFilledBox(0, 0, 20, 20, Color{0, 200, 0});
    // Read before deleteMaskScreen: the canvas must show blocked pixels with their kept values
    // even while the mask screen is still in use, not just after it has been removed.
    EXPECT_TRUE(colourNear(at(2, 2), 200, 0, 0)) << "seen while the mask screen exists";
    // Under the mask but outside the first 5 x 5 box, so what is kept here is the black from the
    // clear at the start.
    EXPECT_TRUE(colourNear(at(7, 7), 0, 0, 0));
    platform->deleteMaskScreen();
    EXPECT_TRUE(colourNear(at(2, 2), 200, 0, 0));
    EXPECT_TRUE(colourNear(at(7, 7), 0, 0, 0));
    EXPECT_TRUE(colourNear(at(15, 15), 0, 200, 0));
}

TEST_P(SdlPlatformTest, MaskScreenKeepsEachPixelsValueFromWhenItWasBlockedAcrossTurnedImages) {
    // Two masks, a turned image between them (it skips blocked pixels), then a box
    // over everything: the first mask's pixels keep the colour from before the turned
    // image, the second's the turned image's own.
    const int left = platform->loadMask(solidPng("mask-left.png", 10, 10, rgb(0, 0, 255)).c_str());
    const int img = platform->loadImage(solidPng("turned.png", 40, 20, rgb(0, 0, 200)).c_str());
    ASSERT_GE(left, 0);
    ASSERT_GE(img, 0);
    platform->drawFilledBox(0, 0, 60, 60, Color{200, 0, 0});
    platform->createMaskScreen();
    platform->drawMask(0, 0, left);
    platform->drawImageRotated(0, 0, 0, 0, 1.0, 0.0, img, false);  // covers (0..39, 0..19)
    // The same mask again, now blocking (20..29, 0..9). At this moment those pixels hold the
    // turned image's blue 200, so that is the value to keep, while (0..9, 0..9) holds on to the
    // red from before it.
    platform->drawMask(20, 0, left);
    platform->drawFilledBox(0, 0, 60, 60, Color{0, 200, 0});
    EXPECT_TRUE(colourNear(at(5, 5), 200, 0, 0)) << "seen while the mask screen exists";
    platform->deleteMaskScreen();
    EXPECT_TRUE(colourNear(at(5, 5), 200, 0, 0)) << "blocked before the turned image";
    EXPECT_TRUE(colourNear(at(25, 5), 0, 0, 200)) << "blocked after the turned image";
    EXPECT_TRUE(colourNear(at(15, 5), 0, 200, 0)) << "never blocked";

    // The next mask screen starts clear, and drawing after the last save is kept out.
    platform->createMaskScreen();
    // On entry (45, 45) is green 200 from the last box and gets blocked at once, so it must stay
    // green. The mask at (0, 0) comes after the blue 90 box and before the grey one, so (5, 5)
    // ends as blue 90. (25, 5), blocked last time, must now take the grey.
    platform->drawMask(40, 40, left);
    platform->drawFilledBox(0, 0, 60, 60, Color{0, 0, 90});
    platform->drawMask(0, 0, left);
    platform->drawFilledBox(0, 0, 60, 60, Color{90, 90, 90});
    platform->deleteMaskScreen();
    EXPECT_TRUE(colourNear(at(5, 5), 0, 0, 90)) << "blocked after a save";
    EXPECT_TRUE(colourNear(at(45, 45), 0, 200, 0)) << "blocked first";
    EXPECT_TRUE(colourNear(at(25, 5), 90, 90, 90)) << "no longer blocked";
}

TEST_P(SdlPlatformTest, EachMaskScreenBlocksOnlyWhatItsOwnMasksBlock) {
    // Mask screens one after another, as frames make them: the same mask at the same
    // place again, then elsewhere, then none, then drawing before the mask comes.
    const int mask = platform->loadMask(solidPng("mask-again.png", 10, 10, rgb(0, 0, 255)).c_str());
    const int lit = platform->loadImage(solidPng("lit.png", 60, 20, rgb(0, 90, 0)).c_str());
    ASSERT_GE(mask, 0);
    ASSERT_GE(lit, 0);
    struct Screen {
        const char* name;
        int maskX;  // -1: no mask drawn
        bool drawFirst;
    };
    // The two columns read, 5 and 35, lie inside a mask at x 0 and at x 30 respectively.
    // Repeating, moving, dropping and restoring the mask shows up blocked pixels carried over from
    // an earlier mask screen.
    const Screen screens[] = {
        {"first", 0, false}, {"the same again", 0, false}, {"the same again", 0, false}, {"moved", 30, false},
        {"none", -1, false}, {"back", 0, false},           {"drawn before", 0, true}};
    for (const Screen& sc : screens) {
        platform->drawFilledBox(0, 0, 60, 20, Color{200, 0, 0});
        platform->createMaskScreen();
        // Drawn before the mask, so it reaches every pixel, and blue 200 replaces red 200 as the
        // value that blocked pixels keep.
        if (sc.drawFirst) platform->drawFilledBox(0, 0, 60, 20, Color{0, 0, 200});
        if (sc.maskX >= 0) platform->drawMask(sc.maskX, 0, mask);
        platform->setBlendMode(BlendAdd, 255);
        platform->drawImageRotated(0, 0, 0, 0, 1.0, 0.0, lit, false);  // skips blocked pixels
        platform->setBlendMode(BlendNone, 0);
        // Base colour at the time of blocking. In this scope these names hide the functions red()
        // and blue(), which therefore cannot be called inside the loop.
        const int red = sc.drawFirst ? 0 : 200, blue = sc.drawFirst ? 200 : 0;
        auto blocked = [&](int x) { return sc.maskX >= 0 && x >= sc.maskX && x < sc.maskX + 10; };
        for (int x : {5, 35})
            EXPECT_TRUE(colourNear(at(x, 5), red, blocked(x) ? 0 : 90, blue))
                << sc.name << ", lit, at x " << x;
        // Overwrites what is open, so after the delete an open pixel reads (0, 200, 0) whatever
        // was lit before, while a blocked one still shows the base colour without the added 90 of
        // green.
        platform->drawFilledBox(0, 0, 60, 20, Color{0, 200, 0});
        platform->deleteMaskScreen();
        for (int x : {5, 35}) {
            if (blocked(x))
                EXPECT_TRUE(colourNear(at(x, 5), red, 0, blue)) << sc.name << " at x " << x;
            else
                EXPECT_TRUE(colourNear(at(x, 5), 0, 200, 0)) << sc.name << " at x " << x;
        }
    }
}

TEST_P(SdlPlatformTest, AFrameThatRepeatsTheLastOnesPictureShowsTheSamePixels) {
    // Frames shaped like the NEXT card's: an opaque background over the layout, panels
    // blended over it, then a mask screen and a box drawn through it. A frame that
    // draws what the last one drew is copied from the picture kept; every change of
    // place, opacity, brightness or size must show at once.
    int back = -1, panel = -1, mask = -1;
    // Handles belong to the platform that gave them, so a restart has to load the pictures again
    // and store the new handles in the captured variables that draw uses.
    auto startWithImages = [&] {
        start(SdlPlatformOptions{false, false});
        back = platform->loadImage(
            writePng("repeat-back.png", 64, 48, [](int x, int y) { return rgb(x * 4, y * 5, 100); }).c_str());
        panel = platform->loadImage(solidPng("repeat-panel.png", 40, 10, argb(160, 250, 200, 0)).c_str());
        mask = platform->loadMask(solidPng("repeat-mask.png", 20, 20, rgb(0, 0, 255)).c_str());
        ASSERT_GE(back, 0);
        ASSERT_GE(panel, 0);
        ASSERT_GE(mask, 0);
    };
    struct Frame {
        const char* name;
        int panelY;
        int opacity;
        int brightness;
        int panelWidth;  // drawn stretched to this width
    };
    const Frame a{"A", 100, 255, 255, 40};
    // Unchanged frames sit at indices 0, 1, 2, 4, 6, 8, 10 and 11, changed ones at 3, 5, 7 and 9.
    // The loop near the end names those four indices, so it must be adapted when this list
    // changes.
    const Frame frames[] = {a, a,
                            a, {"moved", 130, 255, 255, 40},
                            a, {"half", 100, 128, 255, 40},
                            a, {"darker", 100, 255, 120, 40},
                            a, {"wider", 100, 255, 255, 80},
                            a, a};
    // Draws one complete frame and reads it back before it is presented. Brightness dims the
    // background alone, being set back to 255 before the panels; the blend mode is reset before
    // the mask part so that the boxes are drawn opaque.
    auto draw = [&](const Frame& f) {
        platform->clearScreen();
        platform->setBrightness(f.brightness, f.brightness, f.brightness);
        platform->drawImageStretched(0, 0, 640, 480, back, false);
        platform->setBrightness(255, 255, 255);
        platform->setBlendMode(BlendAlpha, f.opacity);
        platform->drawImage(100, 20, panel, true);
        platform->drawImageStretched(100, f.panelY, 100 + f.panelWidth, f.panelY + 10, panel, true);
        platform->setBlendMode(BlendNone, 0);
        platform->createMaskScreen();
        platform->drawMask(90, 90, mask);
        platform->drawFilledBox(0, 300, 640, 480, Color{0, 0, 255});
        platform->drawFilledBox(80, 80, 120, 120, Color{0, 255, 0});
        platform->deleteMaskScreen();
        return frame();
    };
    // Each frame as drawn on a platform that has drawn nothing before it.
    auto fresh = [&](const Frame& f) {
        std::vector<uint32_t> px = draw(f);
        platform->present();
        return px;
    };
    // The reference pictures come from a new platform for each frame, so nothing remembered from
    // an earlier frame can affect them.
    std::vector<std::vector<uint32_t>> expected;
    for (const Frame& f : frames) {
        startWithImages();
        expected.push_back(fresh(f));
    }
    // Now a single platform draws the whole sequence, so whatever it remembers from frame to frame
    // comes into play.
    startWithImages();
    int i = 0;
    for (const Frame& f : frames) {
        // Compared exactly rather than within a tolerance: both pictures come from the same canvas
        // and the same calls, so a single differing pixel means that an outdated picture was
        // shown.
        const std::vector<uint32_t> px = draw(f);
        EXPECT_TRUE(px == expected[size_t(i)]) << "frame " << i << " (" << f.name << ")";
        platform->present();
        ++i;
    }
    // The third A is the first copied, then each A up to the wider panel, whose new
    // size remakes the panel's pixels: the next A is drawn anew, the one after kept.
    // (The software canvas's shortcut; the GPU canvas draws every frame.)
    EXPECT_EQ(platform->canvas()->stats().keptPicturesShown, isSoftware(GetParam()) ? 4 : 0);
    // What the fresh frames show: the box where the mask is open, and under it where
    // the mask blocks, the background with the panel blended over it.
    for (int k : {3, 5, 7, 9}) EXPECT_FALSE(expected[0] == expected[size_t(k)]) << frames[k].name;
    EXPECT_TRUE(colourNear(expected[0][size_t(85) * kScreenWidth + 85], 0, 255, 0));
    // The 64 x 48 background is stretched tenfold, so (105, 105) shows its pixel (10, 10), colour
    // (40, 50, 100). The panel, (250, 200, 0) at alpha 160, goes over it: red 250 * 160 / 255 + 40
    // * 95 / 255 is about 172, green about 144, blue about 37.
    EXPECT_TRUE(colourNear(expected[0][size_t(105) * kScreenWidth + 105], 172, 144, 37, 12));
    EXPECT_TRUE(colourNear(expected[0][size_t(400) * kScreenWidth + 5], 0, 0, 255));
}

TEST_P(SdlPlatformTest, MaskImagePartlyOffScreenAndBadMaskHandles) {
    const int mask = platform->loadMask(solidPng("mask-edge.png", 10, 10, rgb(255, 255, 255)).c_str());
    const int img = platform->loadImage(solidPng("plain.png", 4, 4, rgb(9, 9, 9)).c_str());
    platform->createMaskScreen();
    // Five rows and columns of the 10 x 10 mask remain on screen, 0..4 here and 635..639 by
    // 475..479 in the next call. The reads below take a pixel on either side of each border, (4,
    // 4) against (5, 5), to catch clipping that shifts the mask.
    platform->drawMask(-5, -5, mask);
    platform->drawMask(635, 475, mask);
    platform->drawMask(0, 0, img);  // an image is not a mask: ignored
    platform->drawMask(0, 0, -1);
    platform->drawFilledBox(0, 0, 640, 480, Color{255, 255, 255});
    platform->deleteMaskScreen();
    EXPECT_TRUE(colourNear(at(4, 4), 0, 0, 0));
    EXPECT_TRUE(colourNear(at(5, 5), 255, 255, 255));
    EXPECT_TRUE(colourNear(at(639, 479), 0, 0, 0));
    EXPECT_TRUE(colourNear(at(634, 474), 255, 255, 255));
}

// --- Failed handles ---------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, FailedLoadsGiveNegativeHandlesThatDrawNothing) {
    const std::string notPng = (testMediaDir("sdl-platform") / "not-a-png.png").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadImage opens it.
    std::ofstream(notPng) << "plain text, not a picture";
    const int missing =
        platform->loadImage((testMediaDir("sdl-platform") / "no-such-file.png").string().c_str());
    const int broken = platform->loadImage(notPng.c_str());
    EXPECT_LT(missing, 0);
    EXPECT_LT(broken, 0);
    EXPECT_LT(platform->loadMask(notPng.c_str()), 0);
    EXPECT_LT(platform->loadImage(nullptr), 0);
    const int mask = platform->loadMask(solidPng("just-mask.png", 4, 4, rgb(255, 255, 255)).c_str());
    ASSERT_GE(mask, 0);
    const int good = platform->loadImage(solidPng("good.png", 4, 4, rgb(255, 255, 255)).c_str());
    ASSERT_GE(good, 0);

    // Covers the results of failed loads, a plain -1, the number just after the latest load, one
    // far out of range, and a handle that is valid but belongs to a mask.
    for (int handle : {missing, broken, -1, good + 1, 1000, mask}) {
        platform->drawImage(10, 10, handle, true);
        platform->drawImageStretched(0, 0, 640, 480, handle, false);
        platform->drawImageRotated(320, 240, 0, 0, 1.0, 0.5, handle, true);
    }
    EXPECT_EQ(inkCount(0, 0, kScreenWidth, kScreenHeight), 0);
    platform->drawImage(10, 10, good, true);  // the good handle around them still works
    // 4 x 4 pixels, and nothing else on the screen.
    EXPECT_EQ(inkCount(0, 0, kScreenWidth, kScreenHeight), 16);
}

TEST_P(SdlPlatformTest, BadVideoHandlesAnswerErrorsAndDrawNothing) {
    // A missing file gets its handle at once; the open in the background then fails.
    const int missing =
        platform->openVideo((testMediaDir("sdl-platform") / "no-such-video.mp4").string().c_str());
    // Handles count from 1, and opening does not wait to find out whether the file exists.
    ASSERT_EQ(missing, 1);
    // The open runs in the background, so its failure has to be settled before the loop below can
    // expect errors for this handle.
    EXPECT_LT(waitForOpen(*platform, missing), 0);
    EXPECT_LT(platform->openVideo("http://127.0.0.1:9/a.mp4"), 0) << "a URL is refused at once";
    // Takes in 0, which lies below the first handle, and a number that was not handed out. Each
    // query must answer with an error and each command must do nothing, releaseVideo on the failed
    // handle included.
    for (int handle : {-1, 0, missing, 7}) {
        EXPECT_EQ(platform->videoLength(handle), -1);
        EXPECT_LT(platform->videoStatus(handle), 0);
        EXPECT_LT(platform->videoPosition(handle), 0);
        platform->playVideo(handle);
        platform->pauseVideo(handle);
        platform->seekVideo(handle, 5000);
        platform->drawVideo(0, 0, 640, 480, handle);
        platform->releaseVideo(handle);
    }
    EXPECT_EQ(inkCount(0, 0, kScreenWidth, kScreenHeight), 0);
}

// A one-second red clip made by the ffmpeg program; empty when it cannot be made.
std::string redClip() {
    const fs::path path = testMediaDir("sdl-platform") / "red-1s.mp4";
    if (!makeClip(path, "-f lavfi -i color=c=red:s=64x48:r=25:d=1 -pix_fmt yuv420p")) return {};
    return path.string();
}

TEST_P(SdlPlatformTest, VideoHandlesStartAtOneAndTheirPictureHonoursTheMask) {
    const std::string clip = redClip();
    if (clip.empty()) GTEST_SKIP() << "the ffmpeg program could not make a clip";
    const int video = platform->openVideo(clip.c_str());
    ASSERT_EQ(video, 1);
    EXPECT_EQ(waitForOpen(*platform, video), 0);
    EXPECT_GT(platform->videoLength(video), 0);
    EXPECT_EQ(platform->videoStatus(video), 0) << "opened, not yet playing";

    const int mask = platform->loadMask(solidPng("video-mask.png", 100, 480, rgb(255, 255, 255)).c_str());
    // This test does not call playVideo: the seek to the start has to be enough to bring up the
    // first picture.
    platform->seekVideo(video, 0);
    // The first picture arrives from the decoder thread; bounded wait for it.
    bool shown = false;
    // 300 rounds with a 10 ms pause make about 3 s. The whole scene is redrawn in each round,
    // because the picture may turn up in any of them and must then be seen drawn through the mask.
    for (int i = 0; i < 300 && !shown; ++i) {
        platform->processMessages();
        platform->clearScreen();
        platform->createMaskScreen();
        platform->drawMask(0, 0, mask);
        platform->drawVideo(0, 0, 640, 480, video);
        platform->deleteMaskScreen();
        shown = red(at(320, 240)) > 200;
        if (!shown) SDL_Delay(10);
    }
    ASSERT_TRUE(shown) << "no picture within 3 s";
    EXPECT_TRUE(colourNear(at(50, 240), 0, 0, 0)) << "the mask blocks the video too";
    // Video colours are stored as limited range YUV, so full red comes back slightly off 255;
    // hence 254 and the wider tolerance.
    EXPECT_TRUE(colourNear(at(320, 240), 254, 0, 0, 12));

    platform->releaseVideo(video);
    EXPECT_LT(platform->videoStatus(video), 0);
    EXPECT_EQ(platform->videoLength(video), -1);
    // The number moves on to 2, so a stale 1 still held by a caller cannot end up controlling the
    // new video.
    EXPECT_EQ(platform->openVideo(clip.c_str()), 2) << "a released handle is not handed out again";
}

// --- Text -----------------------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, TextInkStartsAtTheTopOfTheLineBox) {
    // "日本" in code page 932.
    platform->drawText(50, 100, "AB\x93\xfa\x96\x7b", Color{255, 255, 255});
    const std::array<int, 4> box = inkBox();
    ASSERT_GE(box[0], 0) << "no ink";
    EXPECT_GE(box[1], 100);
    EXPECT_LE(box[1], 104) << "y is the top of the line, not the baseline";
    EXPECT_LE(box[3], 100 + 18);
    EXPECT_GE(box[0], 50);
    EXPECT_LE(box[0], 53);
    EXPECT_GE(box[2] - box[0], 2 * 8 + 2 * 14) << "two half-width and two full-width glyphs";
}

TEST_P(SdlPlatformTest, InvalidByteDrawsAReplacementAndTheLineGoesOn) {
    // The undamaged run serves as the yardstick for position and amount of ink in the cases below.
    platform->drawText(10, 10, "WWWW", Color{255, 255, 255});
    const std::array<int, 4> plain = inkBox();
    ASSERT_GE(plain[0], 0);
    // Three kinds of damage in code page 932: 0x80 and 0xff do not start a character, and 0x81
    // starts a two-byte one that 0x20 cannot complete.
    for (const char* text : {"\x80WWWW",
                             "\xff"
                             "WWWW",
                             "\x81\x20WWWW"}) {
        platform->clearScreen();
        platform->drawText(10, 10, text, Color{255, 255, 255});
        const std::array<int, 4> withBad = inkBox();
        // The W run still draws, moved right by the replacement glyph.
        EXPECT_GE(withBad[2] - plain[2], 6) << "text " << text;
        // Looks at a window as wide as the plain run, ending at the new right edge: if the plain
        // ink spans 10..42 and the new one 10..50, the window is 18..50. More than half the plain
        // ink must be there, which a replacement glyph followed by nothing would not supply.
        EXPECT_GT(inkCount(withBad[2] - (plain[2] - plain[0]), 0, withBad[2], 40),
                  inkCount(plain[0], 0, plain[2], 40) / 2);
    }
    // A lead byte cut off at the end still leaves what came before.
    platform->clearScreen();
    platform->drawText(10, 10, "WWWW\x81", Color{255, 255, 255});
    EXPECT_GE(inkBox()[2], plain[2]);
}

TEST_P(SdlPlatformTest, TextColourBlendAndEdgeClipping) {
    platform->drawText(10, 10, "\x81\xa1", Color{0, 255, 0});  // ■, a solid square
    EXPECT_TRUE(colourNear(at(10 + 8, 10 + 8), 0, 255, 0, 40));
    platform->clearScreen();
    // White at alpha 128 on black should give about 128. The allowance of 30 is for the smoothing
    // of glyph edges.
    platform->setBlendMode(BlendAlpha, 128);
    platform->drawText(10, 10, "\x81\xa1", Color{255, 255, 255});
    platform->setBlendMode(BlendNone, 0);
    const uint32_t half = at(18, 18);
    EXPECT_NEAR(red(half), 128, 30) << "text honours alpha blending";
    // Hanging over the edges is clipped, not refused.
    platform->clearScreen();
    // The square starts 8 pixels beyond the corner in both directions, so just its lower right
    // part can reach (0..7, 0..7). The second call does the same at the opposite corner, where the
    // upper left part stays visible.
    platform->drawText(-8, -8, "\x81\xa1", Color{255, 255, 255});
    platform->drawText(632, 472, "\x81\xa1", Color{255, 255, 255});
    EXPECT_GT(inkCount(0, 0, 8, 8), 0);
    EXPECT_GT(inkCount(632, 472, 640, 480), 0);
}

TEST_P(SdlPlatformTest, CreatedFontIsLargerAndBadFontsDrawNothing) {
    // "ＭＳ ゴシック" in code page 932.
    const int large = platform->createFont("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", 30, 9);
    ASSERT_GE(large, 0);
    // The same character in both fonts at the same place, so the difference in ink height comes
    // from the font alone.
    platform->drawTextWithFont(0, 0, "\x93\xfa", Color{255, 255, 255}, large);
    const std::array<int, 4> big = inkBox();
    platform->clearScreen();
    platform->drawText(0, 0, "\x93\xfa", Color{255, 255, 255});
    const std::array<int, 4> small = inkBox();
    ASSERT_GE(big[0], 0);
    ASSERT_GE(small[0], 0);
    EXPECT_GE(big[3] - big[1], 22);
    EXPECT_LE(small[3] - small[1], 17);
    EXPECT_GT(platform->textWidth("\x93\xfa", large), platform->textWidth("\x93\xfa"));

    platform->clearScreen();
    // Handles below and above the valid ones and, further down, a null text: each must leave the
    // screen black.
    platform->drawTextWithFont(0, 0, "abc", Color{255, 255, 255}, -1);
    platform->drawTextWithFont(0, 0, "abc", Color{255, 255, 255}, 99);
    platform->drawText(0, 0, nullptr, Color{255, 255, 255});
    EXPECT_EQ(inkCount(0, 0, kScreenWidth, kScreenHeight), 0);
}

TEST_P(SdlPlatformTest, RepeatedTextDrawsTheSameFromTheGlyphCache) {
    const char* line = "\x83\x65\x83\x58\x83\x67 test 123";  // "テスト test 123"
    platform->drawText(5, 5, line, Color{200, 200, 200});
    const std::vector<uint32_t> first = frame();
    for (int i = 0; i < 3; ++i) {
        platform->clearScreen();
        platform->drawText(5, 5, line, Color{200, 200, 200});
    }
    // An exact comparison: the later draws, cleared in between, must match the first one in every
    // pixel, smoothed edges included.
    EXPECT_EQ(frame(), first);
}

// --- Input ---------------------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, ScanCodesFollowDirectInputNumbering) {
    struct Case {
        SDL_Scancode sc;
        int code;
    };
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, KeyEscape},
                          {SDL_SCANCODE_1, Key1},
                          {SDL_SCANCODE_9, Key9},
                          {SDL_SCANCODE_0, Key0},
                          {SDL_SCANCODE_RETURN, KeyEnter},
                          {SDL_SCANCODE_LCTRL, KeyLeftCtrl},
                          {SDL_SCANCODE_D, KeyD}};
    // A pushed event shows in keyDown after the next processMessages, hence a pump after each
    // press and each release. Releasing the key before the next case keeps it from influencing
    // that one.
    for (const Case& c : cases) {
        pushKey(c.sc, true);
        platform->processMessages();
        EXPECT_EQ(platform->keyDown(c.code), 1) << SDL_GetScancodeName(c.sc);
        pushKey(c.sc, false);
        platform->processMessages();
        EXPECT_EQ(platform->keyDown(c.code), 0) << SDL_GetScancodeName(c.sc);
    }
    // The keypad Enter, keypad digits and right Ctrl are other keys.
    for (SDL_Scancode sc :
         {SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_0, SDL_SCANCODE_RCTRL}) {
        pushKey(sc, true);
        platform->processMessages();
        // Asks for all four codes each time, so that a keypad key mistaken for any of the main
        // keys is caught, not just for its own twin.
        for (int code : {KeyEnter, Key1, Key0, KeyLeftCtrl})
            EXPECT_EQ(platform->keyDown(code), 0) << SDL_GetScancodeName(sc);
        pushKey(sc, false);
        platform->processMessages();
    }
}

TEST_P(SdlPlatformTest, TapBetweenFramesIsSeenForOnePump) {
    // Both events wait in the queue before a single pump, so the key is already up again when
    // keyDown is asked. The platform has to remember the press itself, not just the latest state.
    pushKey(SDL_SCANCODE_5, true);
    pushKey(SDL_SCANCODE_5, false);
    EXPECT_EQ(platform->processMessages(), 0);
    EXPECT_EQ(platform->keyDown(Key5), 1) << "pressed and released before the pump";
    EXPECT_EQ(platform->keyDown(Key5), 1) << "asking twice in a frame";
    EXPECT_EQ(platform->keyDown(Key6), 0);
    platform->processMessages();
    EXPECT_EQ(platform->keyDown(Key5), 0) << "gone after the next pump";

    // A tap serviced by a wait counts for the pump that follows it.
    pushKey(SDL_SCANCODE_6, true);
    pushKey(SDL_SCANCODE_6, false);
    platform->waitMs(5);
    platform->processMessages();
    EXPECT_EQ(platform->keyDown(Key6), 1);

    // A held key stays down across pumps.
    pushKey(SDL_SCANCODE_D, true);
    for (int i = 0; i < 3; ++i) {
        platform->processMessages();
        EXPECT_EQ(platform->keyDown(KeyD), 1);
    }
    pushKey(SDL_SCANCODE_D, false);
    platform->processMessages();
    EXPECT_EQ(platform->keyDown(KeyD), 0);
}

TEST_P(SdlPlatformTest, QuitIsStickyAndRememberedThroughWaits) {
    // Restarted with waits on, because the test measures that waitMs really takes its time.
    start(SdlPlatformOptions{false, true});
    EXPECT_EQ(platform->processMessages(), 0);
    pushQuit();
    const auto t0 = std::chrono::steady_clock::now();
    // The quit is already queued, so the wait may be what takes it out of the queue. It must
    // neither cut the wait short nor lose the quit, which the next processMessages has to report.
    // The check allows 5 ms for timer rounding.
    platform->waitMs(60);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55))
        << "the wait runs its time";
    EXPECT_NE(platform->processMessages(), 0);
    EXPECT_NE(platform->processMessages(), 0) << "sticky";
}

// Runs waitKeyPress with a watchdog that ends it by a quit after 5 s, so a fault
// fails the test instead of hanging it. True when it returned by itself.
bool waitKeyPressReturns(SdlPlatform& p) {
    // Both flags are shared between the two threads and so must be atomic. The platform passed in
    // must have waits on, otherwise waitKeyPress returns at once and proves nothing.
    std::atomic<bool> done{false};
    std::atomic<bool> fired{false};
    std::thread watchdog([&] {
        // 500 naps of 10 ms make up the 5 s. Looking at done in each round lets the thread finish
        // within about 10 ms of a normal return.
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            fired = true;
            pushQuit();
        }
    });
    p.waitKeyPress();
    // Has to come before the join, or each successful call would sit out the watchdog's full 5 s.
    done = true;
    watchdog.join();
    return !fired;
}

// With a null buffer SDL_PeepEvents counts the matching events and leaves them in the queue.
// SDL_KEYDOWN and SDL_KEYUP are neighbouring type values, so the range takes in nothing else.
int pendingKeyEvents() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP);
}

TEST_P(SdlPlatformTest, WaitKeyPressWantsANewPressAfterEverythingIsReleased) {
    start(SdlPlatformOptions{false, true});
    pushKey(SDL_SCANCODE_RETURN, true);
    EXPECT_TRUE(waitKeyPressReturns(*platform)) << "nothing held: the first press ends it";

    // Enter is now held. A second key pressed while it is held does not count.
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_RETURN, false);
    pushKey(SDL_SCANCODE_A, false);
    pushKey(SDL_SCANCODE_SPACE, true);
    EXPECT_TRUE(waitKeyPressReturns(*platform));
    EXPECT_EQ(pendingKeyEvents(), 0) << "ended by the last press, not an earlier one";
    EXPECT_EQ(platform->processMessages(), 0);

    // A close ends the wait while a key is held.
    pushQuit();
    EXPECT_TRUE(waitKeyPressReturns(*platform));
    EXPECT_NE(platform->processMessages(), 0);
}

TEST_P(SdlPlatformTest, WaitsReturnAtOnceWhenWaitsAreOff) {
    const auto t0 = std::chrono::steady_clock::now();
    // Longer than the 2 s allowed below, so a wait that really ran would fail the check on its
    // own.
    platform->waitMs(3250);
    pushKey(SDL_SCANCODE_A, true);
    platform->waitKeyPress();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// --- Time and chance ----------------------------------------------------------------------------------

TEST_P(SdlPlatformTest, RandomCoversZeroToNInclusive) {
    // The upper end is included, so n = 0 has 0 as its sole answer and n = 7 has eight possible
    // ones. With even chances, 400 draws miss a given one of the eight with probability (7/8)^400,
    // far below one in a billion.
    for (int n : {0, 1, 7}) {
        std::vector<int> seen(size_t(n) + 1, 0);
        for (int i = 0; i < 400; ++i) {
            const int v = platform->random(n);
            // These two checks end the test before a value out of range could index past the n + 1
            // counters.
            ASSERT_GE(v, 0);
            ASSERT_LE(v, n);
            ++seen[size_t(v)];
        }
        for (int v = 0; v <= n; ++v) EXPECT_GT(seen[size_t(v)], 0) << "n " << n << " never gave " << v;
    }
}

TEST_P(SdlPlatformTest, LocalTimeIsTheCalendarDate) {
    const DateTime d = platform->localTime();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0, while DateTime holds the calendar
    // numbers, hence the two offsets.
    EXPECT_EQ(d.Year, tm.tm_year + 1900);
    EXPECT_EQ(d.Month, tm.tm_mon + 1);
    EXPECT_EQ(d.Day, tm.tm_mday);
    EXPECT_GE(d.Hour, 0);
    EXPECT_LE(d.Hour, 23);
}

}  // namespace
