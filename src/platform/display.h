// The window and what shows a finished picture in it: the window's renderer when it
// draws on a GPU (the GPU canvas's own texture, or a picture of pixels uploaded into a
// screen texture), else the window's own surface (one copy a frame, where a software
// renderer takes two); full screen and
// the window's changes of size and display; the 60-per-second pacing of presents.
#pragma once

#include <SDL.h>

#include "platform/draw/software/rotated_blit.h"
#include "platform/sdl_ptrs.h"

class RowWorkers;

class Display {
public:
    // The window, windowed or full screen, and how pictures reach it; false with the
    // reason logged when there is no window. vsync: ask the renderer for it.
    bool open(bool fullScreen, bool vsync);
    // The window's accelerated renderer as open made it (null when there is none),
    // for the choice of canvas; whether GL on it is drawn by the CPU, and its name.
    SDL_Renderer* renderer() const { return windowRenderer_.get(); }
    bool rasterisedOnCpu() const { return rasterisedOnCpu_; }
    const char* glRendererName() const { return glRenderer_; }
    // After open, what shows the pictures: lent, the renderer is the canvas's to draw
    // in (a GPU canvas) and pictures are shown from its texture; otherwise pictures
    // come as pixels, through a screen texture where the renderer draws on a GPU and
    // through the window's surface where it does not. False when neither can be had.
    bool settle(bool lendRenderer);
    void close();
    bool isOpen() const { return window_ != nullptr; }

    // Full screen on the desktop's size (or on width x height when both are given,
    // for tests), or back to a 640 x 480 window. Nothing before open.
    void setFullScreen(bool fullScreen, int width, int height);
    bool fullScreen() const { return fullScreen_; }
    void rememberFullScreen(bool fullScreen) { fullScreen_ = fullScreen; }

    // The window's size in pixels, as pictures are shown in it.
    void pixelSize(int& width, int& height) const;
    // Pictures of width x height come from now on (a new layout); false when the
    // screen texture for them cannot be made (it is tried again at the next present).
    bool framesResized(int width, int height);
    // Whatever shows pictures is there (the screen texture made again after the
    // renderer lost it); false when it cannot be.
    bool ready();
    // The screen texture exists where one is needed.
    bool hasScreen() const { return !windowRenderer_ || lent_ || screenTexture_; }

    // Shows frame and keeps it as the last picture; the window's surface copy split
    // over rows by workers when given.
    bool show(const ConstPixelBuffer& frame, RowWorkers* workers);
    // Shows the last picture again (frame: the same pixels, for the window's surface).
    void showAgain(const ConstPixelBuffer& frame, RowWorkers* workers);
    // The same for a canvas drawing on the lent renderer: picture is its texture.
    bool show(SDL_Texture* picture);
    void showAgain(SDL_Texture* picture);

    // Holds present to 60 frames per second unless vsync already did.
    void pace();
    // Starts pacing afresh (the first frame).
    void resetPacing();

    // What the window system said: the window's contents are lost (uncovered,
    // restored, resized); a display came, went or changed; the renderer lost its
    // textures.
    void contentsLost() { repaintWanted_ = true; }
    void displaysChanged() { displayChanged_ = true; }
    void rendererReset() { screenTextureLost_ = texturesLost_ = true; }
    // True once after the renderer lost its textures.
    bool takeTexturesLost();
    bool repaintWanted() const { return repaintWanted_; }
    // True once after a display change.
    bool takeDisplayChange();

private:
    bool createScreenTexture(int width, int height);
    bool showLastPicture(const ConstPixelBuffer& frame, RowWorkers* workers);
    bool showOnWindowSurface(const ConstPixelBuffer& frame, RowWorkers* workers);

    SdlPtr<SDL_Window> window_;
    // The window's renderer when it draws on a GPU. Without one (GL drawn by the CPU,
    // a driver without GL) pictures are copied straight into the window's surface.
    SdlPtr<SDL_Renderer> windowRenderer_;
    SdlPtr<SDL_Texture> screenTexture_;  // the last picture, on the window renderer
    int frameW_ = 0, frameH_ = 0;        // the size of the pictures shown
    bool screenTextureLost_ = false;
    bool texturesLost_ = false;
    bool lent_ = false;             // the renderer is a GPU canvas's
    bool rasterisedOnCpu_ = false;  // GL drawn by the CPU (llvmpipe, softpipe, swrast)
    char glRenderer_[128] = "";
    bool fullScreen_ = false;
    // Nothing keeps a copy of the window's contents: the last picture must be shown
    // again when the window system lost them.
    bool repaintWanted_ = false;
    // In full screen the window follows the display's new size.
    bool displayChanged_ = false;
    Uint64 counterFrequency_ = 1;
    Uint64 lastFrameEnd_ = 0;
};
