// Which canvas the platform starts with, and what the log says of it; and the GPU
// canvas after its renderer lost its textures.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/log_lines.h"
#include "platform/png_image.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"

namespace {

// Runs the platform under a forced canvas choice and checks the result through its log and its
// pixels. The first test starts a fresh platform for each value of the variable, then draws, reads
// back and presents on it. The second keeps one platform running, takes a frame as reference and
// expects the same frame after each pushed render event. The variable has to be set before init(),
// whose choice is what the tests look at.
TEST(CanvasChoice, TheLogNamesTheCanvasAndWhyOnOneLine) {
    struct Case {
        const char* forced;  // null: the variable unset
        const char* line;
    };
    // Here GL is Mesa's llvmpipe, drawn by the CPU: unforced, the software canvas.
    const Case cases[] = {
        {nullptr, "canvas: software (GL is drawn by the CPU (llvmpipe"},
        {"software", "canvas: software (forced by MELORICA_CANVAS=software)"},
        {"gpu", "canvas: gpu (forced by MELORICA_CANVAS=gpu)"},
        {"vulkan", "canvas: software (GL is drawn by the CPU (llvmpipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "unset");
        if (c.forced)
            setenv("MELORICA_CANVAS", c.forced, 1);
        else
            unsetenv("MELORICA_CANVAS");
        // Made before init() so that the line logged during start-up is caught, and anew for each
        // case so that the count below starts from nothing.
        LogLines log;
        SdlPlatform p(SdlPlatformOptions{false, false});
        ASSERT_EQ(p.init(), 0);
        const std::vector<std::string> lines = log.containing("canvas:");
        ASSERT_EQ(lines.size(), 1u);
        // A match at position 0 only, so a prefix test: the llvmpipe cases stop before the end of
        // the reason.
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        // Whichever it is, it draws.
        p.drawFilledBox(10, 10, 20, 20, Color{0, 200, 0});
        // Green 200 is 0xC8, and (15, 15) lies inside the box.
        EXPECT_EQ(p.canvas()->pixel(15, 15), 0xFF00C800u);
        EXPECT_EQ(p.present(), 0);
        p.shutdown();
    }
    unsetenv("MELORICA_CANVAS");
}

void pushEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST(LostRenderer, TheNextFrameIsWholeAfterTheRendererLostItsTextures) {
    const ForcedCanvas forced("gpu");
    std::vector<uint32_t> px(8 * 8, 0xFFC83214u);
    const std::string path = (testMediaDir("canvas-choice") / "lost.png").string();
    ASSERT_TRUE(pngWriteArgb(path.c_str(), 8, 8, px.data()));
    SdlPlatform p(SdlPlatformOptions{false, false});
    ASSERT_EQ(p.init(), 0);
    const int image = p.loadImage(path.c_str());
    ASSERT_GE(image, 0);
    // processMessages() comes first, so an event pushed before the call is handled before anything
    // is drawn.
    auto frame = [&] {
        p.processMessages();
        p.clearScreen();
        p.drawImage(100, 100, image, false);
        p.setBlendMode(BlendAlpha, 255);
        p.drawImageRotated(300, 300, 4, 4, 2.0, 0.5, image, true);
        p.setBlendMode(BlendNone, 0);
        p.drawText(200, 50, "\x81\xa1", Color{255, 255, 255});
        std::vector<uint32_t> out(size_t(640) * 480);
        EXPECT_TRUE(p.canvas()->readBack(out.data()));
        EXPECT_EQ(p.present(), 0);
        return out;
    };
    const std::vector<uint32_t> before = frame();
    // The 8 x 8 image at (100, 100) covers (104, 104); without this check two empty frames would
    // compare equal.
    EXPECT_EQ(before[size_t(104) * 640 + 104], 0xFFC83214u);
    for (const Uint32 event : {Uint32(SDL_RENDER_TARGETS_RESET), Uint32(SDL_RENDER_DEVICE_RESET)}) {
        SCOPED_TRACE(event);
        LogLines log;
        pushEvent(event);
        EXPECT_TRUE(frame() == before) << "the frame after the loss";
        EXPECT_EQ(log.containing("lost its textures").size(), 1u);
    }
    p.shutdown();
}

}  // namespace
