// The real platform: SDL2 for the window, the input and the sound device, the FFmpeg
// video engine for the songs, and a canvas for the drawing (draw/canvas.h: the GPU
// canvas on the window's accelerated renderer where it draws on a GPU, else the
// software canvas into a back buffer of the window's own pixels). The 640 x 480
// layout lies on the display's largest 4:3 area, centred, and every element is drawn
// at that scale: text rasterised at the scaled size, images smoothly scaled once from
// their own size, videos scaled once from their decoded size. This header stays free
// of third-party headers so start-up code can create the platform without seeing SDL.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

struct SdlPlatformOptions {
    // Present holds the frames to 60 per second. Off for soaks and benchmarks.
    bool pacedFrames = true;
    // waitMs and waitKeyPress really wait. Off: both return at once.
    bool realWaits = true;
    // Full screen on a display of this size instead of the desktop's own (tests and
    // benchmarks on a driver without a real display); 0: the desktop's.
    int fullScreenWidth = 0;
    int fullScreenHeight = 0;
};

struct SDL_Rect;

struct SdlPlatformState;
namespace draw {
class Canvas;
}

class SdlPlatform : public Platform {
public:
    // Makes the settings that come before init (setUpPlatformProcess, in case the
    // caller did not) and windowed mode.
    explicit SdlPlatform(SdlPlatformOptions options = {});
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Starts SDL's video before init, for the player's start: false, with the reason
    // on standard error, when there is no display and SDL fell back on drawing into
    // memory without being asked to (see unseen_display.h). True otherwise, also when
    // SDL does not start at all (init then fails as it always has).
    bool startVideo();
    int init() override;
    void setFullScreen(bool fullScreen) override;
    void shutdown() override;

    int processMessages() override;
    int clearScreen() override;
    int present() override;

    void waitMs(int ms) override;
    void waitKeyPress() override;
    int keyDown(int scanCode) override;
    DateTime localTime() override;
    int random(int n) override;

    void setBlendMode(int mode, int param) override;
    void setBrightness(int r, int g, int b) override;

    int loadImage(const char* path) override;
    int loadMask(const char* path) override;
    void drawImage(int x, int y, int image, bool transparent) override;
    void drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) override;
    void drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                          bool transparent) override;
    void drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) override;
    void drawFilledBox(int x1, int y1, int x2, int y2, Color color) override;

    void createMaskScreen() override;
    void drawMask(int x, int y, int mask) override;
    void deleteMaskScreen() override;

    void drawText(int x, int y, const char* text, Color color) override;
    int createFont(const char* face, int size, int thickness) override;
    void drawTextWithFont(int x, int y, const char* text, Color color, int font) override;

    int openVideo(const char* path) override;
    int64_t videoLength(int video) override;
    void playVideo(int video) override;
    void pauseVideo(int video) override;
    void seekVideo(int video, int ms) override;
    int videoStatus(int video) override;
    int videoPosition(int video) override;
    void drawVideo(int x1, int y1, int x2, int y2, int video) override;
    void setVideoFit(int fit) override;
    void releaseVideo(int video) override;
    SoundChoice nextVideoSoundChoice(int video) override;
    void showVideoLyrics(int video, bool shown) override;
    bool videoHasLyrics(int video) override;

    void holdVideo(int video, bool held) override;
    void moveVideo(int video, int ms) override;
    void fadeOutVideo(int video, int fadeMs) override;

    void setSoundKey(int semitones) override;
    void setSoundTempo(int percent) override;
    void setSoundDelayMs(int ms) override;
    void setSoundVolumeDb(int dB) override;
    void setSoundLoudnessMatched(bool on) override;
    void setSoundDevice(const char* namePart) override;
    void startBreakMusic(const char* folder) override;
    void setBreakMusicLevel(bool on, int fadeMs) override;
    void nextBreakMusicTrack() override;

    // --- For tests and benchmarks ------------------------------------------------
    // The canvas, for its read-back and statistics (null before init): the back
    // buffer as it would be presented now, in the window's pixels (in a 640 x 480
    // window those of the layout), and the drawing held back (finish).
    draw::Canvas* canvas();
    // Where the 640 x 480 layout lies on the back buffer.
    SDL_Rect layoutArea() const;
    // Drawing held back until something looks done now, as present would do it first.
    void finishHeldDrawing();
    // How many frames' opening pictures (an opaque picture over the layout and the
    // images straight over it) were copied from the one kept of an identical frame.
    int keptPicturesShown() const;
    // Of them, how many were copied back only where the last frame drew over it.
    int keptPicturesShownInPart() const;
    // Width in pixels a string advances in the default font (-1) or a created font.
    int textWidth(const char* text, int font = -1);
    // The video's picture drawn last: its time minus the sound's clock, in seconds
    // (0 for a handle that names no video).
    double videoAvOffsetSeconds(int video);

private:
    std::unique_ptr<SdlPlatformState> s_;
};
