// A Platform that forwards every operation to another one and adds what the
// benchmarks and the soak need around the real frame loop:
//  - scripted keys: `keys` is the whole keyboard; the driver sets it before each
//    frame (from a KeyScript, support/key_script.h) and the real keyboard is never read;
//  - the time spent inside present() and inside the waits, accumulated until the
//    driver calls beginFrame(), so frame work = runFrame time - present - waits
//    (also in the thread's CPU time, which other processes on the machine do not
//    stretch);
//  - waits skipped (the default): waitMs and waitKeyPress return at once, while the
//    milliseconds asked for are still counted;
//  - the time inside each kind of operation (images, rotated images, the mask screen,
//    text, video, ...), accumulated the same way, to show where a frame's work goes.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>

#include "platform/platform.h"
#include "support/key_script.h"

// Kinds of operation whose time is kept apart.
enum TimedOp : int {
    OpMessages,      // processMessages
    OpClear,         // clearScreen
    OpImage,         // drawImage, drawImageStretched
    OpRotated,       // drawImageRotated
    OpMaskScreen,    // createMaskScreen, drawMask, deleteMaskScreen
    OpText,          // drawText, drawTextWithFont
    OpShapes,        // drawLine, drawFilledBox
    OpVideoDraw,     // drawVideo
    OpVideoControl,  // open, length, play, pause, seek, status, position, release
    OpOther,         // blend mode, brightness, time, random
    OpCount
};
inline const char* const kTimedOpNames[OpCount] = {"messages", "clear",  "images", "rotated",   "mask",
                                                   "text",     "shapes", "video",  "video_ctl", "other"};

class TimingPlatform : public Platform {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimingPlatform(Platform& inner, bool skipWaits = true) : inner_(inner), skipWaits_(skipWaits) {}

    // Keys held down in the coming frame (DirectInput scan codes).
    std::set<int> keys;

    // Starts a new frame's accounting.
    void beginFrame() {
        presentNs_ = 0;
        presentCpuNs_ = 0;
        waitNs_ = 0;
        waitAskedMs_ = 0;
        for (int64_t& ns : opNs_) ns = 0;
    }
    // Nanoseconds inside operations of one kind since beginFrame().
    int64_t opNs(int op) const { return opNs_[op]; }
    // Nanoseconds inside present() since beginFrame().
    int64_t presentNs() const { return presentNs_; }
    // CPU time of the calling thread inside present() since beginFrame().
    int64_t presentCpuNs() const { return presentCpuNs_; }
    // CPU time the calling thread has used so far: unlike the clock, it does not run
    // while other processes have the processor.
    static int64_t threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    // Nanoseconds inside the waits since beginFrame() (near 0 when they are skipped).
    int64_t waitNs() const { return waitNs_; }
    // Milliseconds the system asked to wait since beginFrame().
    int64_t waitAskedMs() const { return waitAskedMs_; }
    // Every present so far, and when the last one returned.
    int64_t presentCount() const { return presentCount_; }
    Clock::time_point lastPresentEnd() const { return lastPresentEnd_; }
    // Whether the last present reported a failure.
    bool presentFailed() const { return presentFailed_; }
    // Calls that mark a song's life: opened on the NEXT card, started by the first
    // Playing frame, released in the frame its song ended.
    int64_t openCount() const { return openCount_; }
    int64_t playCount() const { return playCount_; }
    int64_t releaseCount() const { return releaseCount_; }

    int init() override { return inner_.init(); }
    void setFullScreen(bool fullScreen) override { inner_.setFullScreen(fullScreen); }
    void shutdown() override { inner_.shutdown(); }

    int processMessages() override {
        Timed t(opNs_[OpMessages]);
        return inner_.processMessages();
    }
    int clearScreen() override {
        Timed t(opNs_[OpClear]);
        return inner_.clearScreen();
    }
    // Called before each present, outside its time and counted with the images: the
    // drawing a platform holds back until something looks (the canvas's finish)
    // belongs to the frame's work, not to showing it.
    std::function<void()> beforePresent;

    int present() override {
        if (beforePresent) {
            Timed t(opNs_[OpImage]);
            beforePresent();
        }
        const int64_t cpu0 = threadCpuNs();
        const Clock::time_point t0 = Clock::now();
        const int result = inner_.present();
        const Clock::time_point t1 = Clock::now();
        presentCpuNs_ += threadCpuNs() - cpu0;
        presentNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        lastPresentEnd_ = t1;
        ++presentCount_;
        presentFailed_ = result != 0;
        return result;
    }

    void waitMs(int ms) override {
        waitAskedMs_ += ms;
        if (skipWaits_) return;
        const Clock::time_point t0 = Clock::now();
        inner_.waitMs(ms);
        waitNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    }
    void waitKeyPress() override {
        if (skipWaits_) return;
        const Clock::time_point t0 = Clock::now();
        inner_.waitKeyPress();
        waitNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    }
    int keyDown(int scanCode) override { return keys.count(scanCode) ? 1 : 0; }
    DateTime localTime() override {
        Timed t(opNs_[OpOther]);
        return inner_.localTime();
    }
    int random(int n) override {
        Timed t(opNs_[OpOther]);
        return inner_.random(n);
    }

    void setBlendMode(int mode, int param) override {
        Timed t(opNs_[OpOther]);
        inner_.setBlendMode(mode, param);
    }
    void setBrightness(int r, int g, int b) override {
        Timed t(opNs_[OpOther]);
        inner_.setBrightness(r, g, b);
    }

    int loadImage(const char* path) override { return inner_.loadImage(path); }
    int loadMask(const char* path) override { return inner_.loadMask(path); }
    void drawImage(int x, int y, int image, bool transparent) override {
        Timed t(opNs_[OpImage]);
        inner_.drawImage(x, y, image, transparent);
    }
    void drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) override {
        Timed t(opNs_[OpImage]);
        inner_.drawImageStretched(x1, y1, x2, y2, image, transparent);
    }
    void drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                          bool transparent) override {
        Timed t(opNs_[OpRotated]);
        inner_.drawImageRotated(x, y, cx, cy, scale, angle, image, transparent);
    }
    void drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) override {
        Timed t(opNs_[OpShapes]);
        inner_.drawLine(x1, y1, x2, y2, color, thickness);
    }
    void drawFilledBox(int x1, int y1, int x2, int y2, Color color) override {
        Timed t(opNs_[OpShapes]);
        inner_.drawFilledBox(x1, y1, x2, y2, color);
    }

    void createMaskScreen() override {
        Timed t(opNs_[OpMaskScreen]);
        inner_.createMaskScreen();
    }
    void drawMask(int x, int y, int mask) override {
        Timed t(opNs_[OpMaskScreen]);
        inner_.drawMask(x, y, mask);
    }
    void deleteMaskScreen() override {
        Timed t(opNs_[OpMaskScreen]);
        inner_.deleteMaskScreen();
    }

    void drawText(int x, int y, const char* text, Color color) override {
        Timed t(opNs_[OpText]);
        inner_.drawText(x, y, text, color);
    }
    int createFont(const char* face, int size, int thickness) override {
        Timed t(opNs_[OpText]);
        return inner_.createFont(face, size, thickness);
    }
    void drawTextWithFont(int x, int y, const char* text, Color color, int font) override {
        Timed t(opNs_[OpText]);
        inner_.drawTextWithFont(x, y, text, color, font);
    }

    int openVideo(const char* path) override {
        Timed t(opNs_[OpVideoControl]);
        ++openCount_;
        return inner_.openVideo(path);
    }
    int64_t videoLength(int video) override {
        Timed t(opNs_[OpVideoControl]);
        return inner_.videoLength(video);
    }
    void playVideo(int video) override {
        Timed t(opNs_[OpVideoControl]);
        ++playCount_;
        inner_.playVideo(video);
    }
    void pauseVideo(int video) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.pauseVideo(video);
    }
    void seekVideo(int video, int ms) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.seekVideo(video, ms);
    }
    void holdVideo(int video, bool held) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.holdVideo(video, held);
    }
    void moveVideo(int video, int ms) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.moveVideo(video, ms);
    }
    void fadeOutVideo(int video, int fadeMs) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.fadeOutVideo(video, fadeMs);
    }
    int videoStatus(int video) override {
        Timed t(opNs_[OpVideoControl]);
        return inner_.videoStatus(video);
    }
    int videoPosition(int video) override {
        Timed t(opNs_[OpVideoControl]);
        return inner_.videoPosition(video);
    }
    void drawVideo(int x1, int y1, int x2, int y2, int video) override {
        Timed t(opNs_[OpVideoDraw]);
        inner_.drawVideo(x1, y1, x2, y2, video);
    }
    void setVideoFit(int fit) override {
        Timed t(opNs_[OpOther]);
        inner_.setVideoFit(fit);
    }
    void releaseVideo(int video) override {
        Timed t(opNs_[OpVideoControl]);
        ++releaseCount_;
        inner_.releaseVideo(video);
    }
    SoundChoice nextVideoSoundChoice(int video) override {
        Timed t(opNs_[OpVideoControl]);
        return inner_.nextVideoSoundChoice(video);
    }
    void showVideoLyrics(int video, bool shown) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.showVideoLyrics(video, shown);
    }
    bool videoHasLyrics(int video) override {
        Timed t(opNs_[OpVideoControl]);
        return inner_.videoHasLyrics(video);
    }
    void setSoundKey(int semitones) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundKey(semitones);
    }
    void setSoundTempo(int percent) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundTempo(percent);
    }
    void setSoundDelayMs(int ms) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundDelayMs(ms);
    }
    void setSoundVolumeDb(int dB) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundVolumeDb(dB);
    }
    void setSoundLoudnessMatched(bool on) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundLoudnessMatched(on);
    }
    void setSoundDevice(const char* namePart) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setSoundDevice(namePart);
    }
    void startBreakMusic(const char* folder) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.startBreakMusic(folder);
    }
    void setBreakMusicLevel(bool on, int fadeMs) override {
        Timed t(opNs_[OpVideoControl]);
        inner_.setBreakMusicLevel(on, fadeMs);
    }
    void nextBreakMusicTrack() override {
        Timed t(opNs_[OpVideoControl]);
        inner_.nextBreakMusicTrack();
    }

private:
    // Adds the time until the end of the enclosing operation to one counter.
    struct Timed {
        explicit Timed(int64_t& into) : into_(into), start_(Clock::now()) {}
        ~Timed() {
            into_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
        }
        int64_t& into_;
        Clock::time_point start_;
    };

    Platform& inner_;
    int64_t opNs_[OpCount] = {};
    bool skipWaits_;
    int64_t presentNs_ = 0;
    int64_t presentCpuNs_ = 0;
    int64_t waitNs_ = 0;
    int64_t waitAskedMs_ = 0;
    int64_t presentCount_ = 0;
    bool presentFailed_ = false;
    int64_t openCount_ = 0;
    int64_t playCount_ = 0;
    int64_t releaseCount_ = 0;
    Clock::time_point lastPresentEnd_{};
};
