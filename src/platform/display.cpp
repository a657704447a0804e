#include "platform/display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/draw/software/row_workers.h"
#include "platform/platform.h"
#include "platform/platform_log.h"

namespace {

constexpr const char* kWindowTitle = "メロリカ！";

constexpr int kFramesPerSecond = 60;
// A frame that reached the end of present with less than this share of its period
// left was held by vsync (or was slow): the timer adds no wait of its own then.
constexpr double kVsyncHeldShare = 0.1;

// The GL renderer's name (GL_RENDERER) into name, empty for a renderer not on GL.
void readGlRendererName(SDL_Renderer* renderer, char (&name)[128]) {
    name[0] = '\0';
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
    if (text) std::snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(text));
}

// True for GL rasterised on the CPU (Mesa's llvmpipe, softpipe or swrast).
bool isSoftwareRasterizer(const char* name) {
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "swrast") ||
           std::strstr(name, "Software Rasterizer");
}

}  // namespace

bool Display::open(bool fullScreen, bool vsync) {
    fullScreen_ = fullScreen;
    const Uint32 windowFlags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    window_.reset(SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                                   kScreenHeight, windowFlags));
    if (!window_) {
        platformLog(LogLevel::Error, "window: %s", SDL_GetError());
        return false;
    }
    // The software renderer shows its picture through the window system's own
    // shared-memory images, not through a GL texture of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    windowRenderer_.reset(SDL_CreateRenderer(
        window_.get(), -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0)));
    rasterisedOnCpu_ = false;
    if (windowRenderer_) {
        readGlRendererName(windowRenderer_.get(), glRenderer_);
        if (glRenderer_[0] != '\0') platformLog(LogLevel::Info, "GL renderer: %s", glRenderer_);
        rasterisedOnCpu_ = isSoftwareRasterizer(glRenderer_);
    } else {
        platformLog(LogLevel::Warn, "accelerated renderer: %s", SDL_GetError());
    }
    resetPacing();
    return true;
}

bool Display::settle(bool lendRenderer) {
    lent_ = lendRenderer && windowRenderer_;
    if (!lent_ && windowRenderer_ && rasterisedOnCpu_) {
        // GL drawn by the CPU (llvmpipe under Xvfb, or a machine without a GPU
        // driver) costs more than a plain copy into the window's surface for one
        // picture a frame: measured 4.7 s against 1.8 s CPU per 20 s of playback.
        platformLog(LogLevel::Info, "accelerated renderer draws on the CPU; using the window's surface");
        windowRenderer_.reset();
    } else if (!windowRenderer_) {
        platformLog(LogLevel::Info, "no accelerated renderer; using the window's surface");
    }
    if (windowRenderer_) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(windowRenderer_.get(), &info);
        const bool vsynced = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        platformLog(LogLevel::Info, "renderer: %s%s", info.name, vsynced ? " (vsync)" : "");
    } else if (SDL_GetWindowSurface(window_.get()) == nullptr) {
        platformLog(LogLevel::Error, "window surface: %s", SDL_GetError());
        return false;
    }
    return true;
}

void Display::close() {
    screenTexture_.reset();
    windowRenderer_.reset();
    window_.reset();
    frameW_ = frameH_ = 0;
    lent_ = rasterisedOnCpu_ = false;
}

void Display::setFullScreen(bool fullScreen, int width, int height) {
    fullScreen_ = fullScreen;
    SDL_Window* w = window_.get();
    if (w == nullptr) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
    if (fullScreen) {
        // Without a window manager (a bare X server) the full-screen request alone
        // moves nothing on screen while SDL already draws for the desktop's size, so
        // the window is first made borderless and as large as the desktop itself.
        SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
        SDL_GetDisplayBounds(display, &bounds);
        // A display size given for tests is the borderless window alone: the desktop
        // mode of a driver without a display would override it.
        const bool givenSize = width > 0 && height > 0;
        if (givenSize) bounds.w = width, bounds.h = height;
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowPosition(w, bounds.x, bounds.y);
        SDL_SetWindowSize(w, bounds.w, bounds.h);
        if (!givenSize && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            platformLog(LogLevel::Warn, "full screen: %s", SDL_GetError());
        platformLog(LogLevel::Info, "full screen: %d x %d", bounds.w, bounds.h);
    } else {
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowBordered(w, SDL_TRUE);
        SDL_SetWindowSize(w, kScreenWidth, kScreenHeight);
        SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_ShowCursor(fullScreen ? SDL_DISABLE : SDL_ENABLE);
}

void Display::pixelSize(int& w, int& h) const {
    w = kScreenWidth, h = kScreenHeight;
    SDL_Renderer* r = windowRenderer_.get();
    // A canvas drawing on the renderer may have its own texture as the target, whose
    // size the renderer would give instead.
    SDL_Texture* target = r ? SDL_GetRenderTarget(r) : nullptr;
    SDL_Rect viewport{0, 0, 0, 0};
    if (target) SDL_RenderGetViewport(r, &viewport), SDL_SetRenderTarget(r, nullptr);
    if (!r)
        SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    else if (SDL_GetRendererOutputSize(r, &w, &h) != 0)
        w = h = 0;
    if (target) SDL_SetRenderTarget(r, target), SDL_RenderSetViewport(r, &viewport);
    if (w <= 0 || h <= 0) w = kScreenWidth, h = kScreenHeight;
}

bool Display::framesResized(int width, int height) {
    frameW_ = width, frameH_ = height;
    if (windowRenderer_ && !createScreenTexture(width, height)) {
        screenTextureLost_ = true;
        return false;
    }
    return true;
}

bool Display::ready() {
    return !screenTextureLost_ || createScreenTexture(frameW_, frameH_);
}

bool Display::createScreenTexture(int width, int height) {
    if (!windowRenderer_ || lent_) {
        screenTextureLost_ = false;
        return true;
    }
    // The pictures' bytes in the window's own layout when it has no alpha (the X
    // server's 24-bit visual): the software window renderer then copies the picture
    // with memcpy instead of masking off the alpha of every pixel.
    const Uint32 format = SDL_GetWindowPixelFormat(window_.get()) == SDL_PIXELFORMAT_RGB888
                              ? SDL_PIXELFORMAT_RGB888
                              : SDL_PIXELFORMAT_ARGB8888;
    screenTexture_.reset(
        SDL_CreateTexture(windowRenderer_.get(), format, SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!screenTexture_) {
        platformLog(LogLevel::Error, "screen texture: %s", SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(screenTexture_.get(), SDL_BLENDMODE_NONE);
    // Drawn pixel for pixel; only for the moment between a change of the window's
    // size and the next frame is it scaled, smoothly.
    SDL_SetTextureScaleMode(screenTexture_.get(), SDL_ScaleModeLinear);
    screenTextureLost_ = false;
    return true;
}

bool Display::show(const ConstPixelBuffer& frame, RowWorkers* workers) {
    if (windowRenderer_ && SDL_UpdateTexture(screenTexture_.get(), nullptr, frame.pixels,
                                             frame.pitch * int(sizeof(uint32_t))) != 0)
        return false;
    return showLastPicture(frame, workers);
}

void Display::showAgain(const ConstPixelBuffer& frame, RowWorkers* workers) {
    if (!repaintWanted_) return;
    if (windowRenderer_ && (screenTextureLost_ || !screenTexture_)) return;
    showLastPicture(frame, workers);
}

bool Display::show(SDL_Texture* picture) {
    SDL_Renderer* wr = windowRenderer_.get();
    if (!lent_ || !wr || !picture || SDL_SetRenderTarget(wr, nullptr) != 0) return false;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetRendererOutputSize(wr, &w, &h);
    SDL_QueryTexture(picture, nullptr, nullptr, &pw, &ph);
    SDL_RenderSetViewport(wr, nullptr);
    if (w != pw || h != ph) {  // only between a change of the window's size and the next frame
        SDL_SetRenderDrawColor(wr, 0, 0, 0, 255);
        SDL_RenderClear(wr);
    }
    if (SDL_RenderCopy(wr, picture, nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(wr);
    repaintWanted_ = false;
    return true;
}

void Display::showAgain(SDL_Texture* picture) {
    if (repaintWanted_) show(picture);
}

bool Display::takeTexturesLost() {
    const bool lost = texturesLost_;
    texturesLost_ = false;
    return lost;
}

// Shows the screen texture, which holds the last presented picture.
bool Display::showLastPicture(const ConstPixelBuffer& frame, RowWorkers* workers) {
    if (!windowRenderer_) return showOnWindowSurface(frame, workers);
    SDL_Renderer* wr = windowRenderer_.get();
    int w = 0, h = 0;
    pixelSize(w, h);
    // It covers the window, but for the moment between a change of the window's
    // size and the next frame: only then is the window cleared first (a full-HD
    // clear is a millisecond of every frame).
    if (w != frameW_ || h != frameH_) {
        SDL_SetRenderDrawColor(wr, 0, 0, 0, 255);
        SDL_RenderClear(wr);
    }
    if (SDL_RenderCopy(wr, screenTexture_.get(), nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(wr);
    repaintWanted_ = false;
    return true;
}

// The picture copied into the window's own surface and shown. The window system's
// 24-bit visual and the picture share their bytes, so the copy is a memcpy; only
// between a change of the window's size and the next frame is it scaled.
bool Display::showOnWindowSurface(const ConstPixelBuffer& frame, RowWorkers* workers) {
    SDL_Surface* ws = SDL_GetWindowSurface(window_.get());
    if (ws == nullptr) return false;
    const SDL_PixelFormat* f = ws->format;
    const bool sameBytes = ws->w == frame.width && ws->h == frame.height && f->BytesPerPixel == 4 &&
                           f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu;
    if (sameBytes) {
        if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
        forRowBands(workers, 0, frame.height, frame.width, [ws, &frame](int first, int end) {
            for (int y = first; y < end; ++y)
                std::memcpy(static_cast<uint8_t*>(ws->pixels) + size_t(y) * size_t(ws->pitch),
                            frame.pixels + size_t(y) * size_t(frame.pitch), size_t(frame.width) * 4);
        });
        if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
    } else {
        SdlPtr<SDL_Surface> from(SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(frame.pixels), frame.width, frame.height, 32,
            frame.pitch * int(sizeof(uint32_t)), SDL_PIXELFORMAT_ARGB8888));
        if (!from) return false;
        SDL_FillRect(ws, nullptr, SDL_MapRGB(f, 0, 0, 0));
        SDL_SetSurfaceBlendMode(from.get(), SDL_BLENDMODE_NONE);
        if (SDL_BlitScaled(from.get(), nullptr, ws, nullptr) != 0) return false;
    }
    if (SDL_UpdateWindowSurface(window_.get()) != 0) return false;
    repaintWanted_ = false;
    return true;
}

bool Display::takeDisplayChange() {
    const bool changed = displayChanged_;
    displayChanged_ = false;
    return changed;
}

void Display::resetPacing() {
    counterFrequency_ = SDL_GetPerformanceFrequency();
    lastFrameEnd_ = 0;
}

void Display::pace() {
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 period = counterFrequency_ / kFramesPerSecond;
    if (lastFrameEnd_ == 0 || now >= lastFrameEnd_ + 2 * period) {
        lastFrameEnd_ = now;  // first frame, or after a blocking wait or a slow frame
        return;
    }
    const Uint64 deadline = lastFrameEnd_ + period;
    if (now + Uint64(double(period) * kVsyncHeldShare) >= deadline) {
        lastFrameEnd_ = now;
        return;
    }
    // One absolute sleep to the deadline: the kernel's high-resolution timers
    // wake within a fraction of a millisecond, and spinning for the last stretch
    // would cost a few percent of a core at 60 frames per second.
    const Uint64 waitNs = (deadline - now) * 1000000000ull / counterFrequency_;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += time_t(waitNs / 1000000000ull);
    until.tv_nsec += long(waitNs % 1000000000ull);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    lastFrameEnd_ = deadline;  // the ideal time, so oversleeping does not drift the rate
}
