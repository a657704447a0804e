// Frame drawing cost of the real SDL platform, unpaced: clear, 40 image quads, a few
// lines of text and present, for 600 frames; then a frame shaped like the NEXT card
// (full-screen background, half-transparent panels, the masked additive emblem drawn
// rotated twice, texts). Prints microseconds per frame.
//
// Runs on SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise (for
// example x11 under Xvfb, to include the window renderer's own cost). With
// --full-screen the platform goes full screen first: on x11 under an Xvfb of
// 1920 x 1080 that is the television's case, every element drawn at 2.25 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "figure_line.h"
#include "platform/draw/canvas.h"
#include "platform/png_image.h"
#include "platform/sdl_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 600;
constexpr int kWarmUpFrames = 30;  // glyph rasterising and first uploads happen here
constexpr int kQuads = 40;

std::string writeImage(const char* name, int w, int h, bool withAlpha) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = withAlpha ? uint32_t(255 * x / std::max(1, w - 1)) : 255u;
            px[size_t(y) * w + x] =
                a << 24 | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x80u;
        }
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/frame_draw_bench_" + name + ".png";
    if (!pngWriteArgb(path.c_str(), w, h, px.data())) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

// White (blocking) over the card, black (letting through) around it.
std::string writeMask() {
    std::vector<uint32_t> px(size_t(640) * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            px[size_t(y) * 640 + x] = (x >= 120 && x < 520 && y >= 40 && y < 470) ? 0xFFFFFFFFu : 0xFF000000u;
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/frame_draw_bench_mask.png";
    if (!pngWriteArgb(path.c_str(), 640, 480, px.data()))
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

struct Figures {
    double median, p99, mean;  // whole frame
    double drawMedian;         // clear and drawing, up to the back buffer being final
    double presentMedian;      // upload and show
    double cpuPerFrame;        // process CPU time (all threads) per frame
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class DrawFrame>
Figures run(SdlPlatform& p, DrawFrame drawFrame) {
    std::vector<double> total, draw, show;
    total.reserve(kFrames), draw.reserve(kFrames), show.reserve(kFrames);
    std::clock_t cpu0 = 0;
    for (int f = 0; f < kWarmUpFrames + kFrames; ++f) {
        if (f == kWarmUpFrames) cpu0 = std::clock();
        const auto t0 = Clock::now();
        p.processMessages();
        p.clearScreen();
        drawFrame(f);
        p.canvas()->pixel(0, 0);  // finishes the pending drawing
        const auto t1 = Clock::now();
        p.present();
        const auto t2 = Clock::now();
        if (f < kWarmUpFrames) continue;
        total.push_back(std::chrono::duration<double, std::micro>(t2 - t0).count());
        draw.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        show.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC * 1e6 / kFrames;
    std::vector<double> sorted = total;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    return {sorted[sorted.size() / 2],
            sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)],
            sum / double(sorted.size()),
            median(draw),
            median(show),
            cpu};
}

// The figures' keys start with key: draw_quads_p99_us, ...
void print(const char* name, const std::string& key, const Figures& f) {
    std::printf(
        "%-36s median %6.0f us  p99 %6.0f us  mean %6.0f us | draw %6.0f us  present %6.0f us | cpu %6.0f "
        "us\n",
        name, f.median, f.p99, f.mean, f.drawMedian, f.presentMedian, f.cpuPerFrame);
    printFigure(key + "_median_us", f.median, 0);
    printFigure(key + "_p99_us", f.p99, 0);
    printFigure(key + "_present_median_us", f.presentMedian, 0);
    printFigure(key + "_cpu_us", f.cpuPerFrame, 0);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool fullScreen = argc > 1 && std::string(argv[1]) == "--full-screen";
    SdlPlatform p(SdlPlatformOptions{false, false});
    if (p.init() != 0) {
        std::fprintf(stderr, "the platform did not start\n");
        return 1;
    }
    if (fullScreen) {
        p.setFullScreen(true);
        for (int i = 0; i < 20; ++i) {  // the window system answers the new size in its own time
            p.processMessages();
            p.present();
        }
    }

    const int sprite = p.loadImage(writeImage("sprite", 64, 48, true).c_str());
    const int opaque = p.loadImage(writeImage("opaque", 64, 48, false).c_str());
    const int background = p.loadImage(writeImage("background", 640, 480, false).c_str());
    const int panel = p.loadImage(writeImage("panel", 400, 180, true).c_str());
    const int emblem = p.loadImage(writeImage("emblem", 500, 240, true).c_str());
    const int mask = p.loadMask(writeMask().c_str());
    // "ＭＳ ゴシック" in code page 932.
    const int large = p.createFont("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", 30, 9);
    const Color white{255, 255, 255};
    // "ただいま選曲受付中です！Enterキーを押して、選曲番号を入力してください！"
    const char* ticker =
        "\x82\xbd\x82\xbe\x82\xa2\x82\xdc\x91\x49\x8b\xc8\x8e\xf3\x95\x74\x92\x86\x82\xc5\x82\xb7\x81\x49"
        "Enter\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x81\x41\x91\x49\x8b\xc8\x94\xd4\x8d\x86\x82"
        "\xf0"
        "\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x49";
    const char* clock =
        "2024\x94\x4e"
        "12\x8c\x8e"
        "31\x93\xfa 23\x8e\x9e"
        "59\x95\xaa"
        "59\x95\x62";

    std::printf("%d frames each, unpaced, after %d warm-up frames; microseconds per frame%s\n", kFrames,
                kWarmUpFrames, fullScreen ? "; full screen" : "");
    const Figures quads = run(p, [&](int f) {
        for (int i = 0; i < kQuads; ++i) {
            const int x = (i % 8) * 80 + (f % 16);
            const int y = (i / 8) * 90 + 20;
            if (i % 4 == 3)
                p.drawImageStretched(x, y, x + 96, y + 72, opaque, false);
            else
                p.drawImage(x, y, i % 2 ? sprite : opaque, i % 2 == 1);
        }
        p.drawText(0, 0, "MELORICA KARAOKE  \x83\x81\x83\x8d\x83\x8a\x83\x4a", white);
        p.drawText(650 - f % 1500, 430, ticker, white);
        p.drawText(0, 460, clock, white);
        p.drawText(400, 0, clock, white);
        p.drawTextWithFont(190, 60, "\x83\x65\x83\x58\x83\x67\x82\xcc\x8b\xc8", white, large);
    });
    print("clear + 40 quads + 5 texts + present", "draw_quads", quads);

    const Figures next = run(p, [&](int f) {
        p.drawImageStretched(0, 0, 641, 481, background, true);
        p.setBlendMode(BlendAlpha, 128);
        p.drawImage(120, 40, panel, true);
        for (int i = 0; i < 4; ++i) p.drawImage(120, 230 + 60 * i, panel, true);
        p.setBlendMode(BlendAlpha, 255);
        p.createMaskScreen();
        p.drawMask(0, 0, mask);
        p.setBlendMode(BlendAdd, 255);
        p.drawImageRotated(320, 95, 370, 116, 1.0, f * 0.02617994, emblem, true);
        p.drawImageRotated(320, 95, 370, 116, 1.0, (f - 120) * 0.02617994, emblem, true);
        p.setBlendMode(BlendNone, 0);
        p.deleteMaskScreen();
        p.drawText(130, 60, "NEXT", white);
        p.drawTextWithFont(190, 60, "\x83\x65\x83\x58\x83\x67\x82\xcc\x8b\xc8", white, large);
        p.drawText(130, 110,
                   "\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67\x81\x40\x81\x46\x81\x40"
                   "Artist",
                   white);
        for (int i = 0; i < 4; ++i) p.drawText(130, 240 + 60 * i, "      Reserved song", white);
        p.drawText(420, 170,
                   "3\x95\xaa"
                   "25\x95\x62",
                   white);
    });
    print("NEXT card frame (mask, 2 rotations)", "draw_next_card", next);

    const Figures empty = run(p, [](int) {});
    print("clear + present only", "draw_empty", empty);

    p.shutdown();
    return 0;
}
