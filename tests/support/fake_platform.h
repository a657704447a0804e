// A platform that draws nothing and records every call, with scripted keys, clock,
// random numbers and videos. Scenario tests drive the frame loop on it frame by
// frame and read what a frame drew.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

struct DrawCall {
    std::string op{};  // "text", "image", "stretched", "rotated", "line", "box", "video", "blend",
                       // "bright", "maskCreate", "mask", "maskDelete"
    int x = 0, y = 0, x2 = 0, y2 = 0;
    int handle = 0;
    std::string text{};  // CP932 bytes for text calls
    Color color{};
    bool transparent = false;
    double angle = 0, scale = 0;
    int cx = 0, cy = 0;
    int mode = 0, param = 0;  // blend mode / brightness components in x, y, x2; video: its fit
};

struct FakeVideo {
    std::string path;
    int64_t length = 0;
    int status = 0;  // what videoStatus answers
    int position = 0;
    int plays = 0, pauses = 0;
    std::vector<int> seeks;
    bool released = false;
    int openingPumps = 0;  // pumps until its open finishes; -1: never
    // What nextVideoSoundChoice cycles through: the kind and count the file offers
    // (count 0: no sound); index is the choice now playing.
    SoundChoice sound{SoundChoiceKind::Track, 0, 1};
    int soundChoiceCalls = 0;
    std::vector<std::string> soundTitles;  // CP932, by track index; missing ones are ""
    bool hasLyrics = true;
    std::vector<bool> lyricsCalls;  // every showVideoLyrics, in order
    bool held = false;              // holdVideo's last word
    std::vector<bool> holdCalls;    // every holdVideo, in order
    std::vector<int> moves;         // every moveVideo, in order
    std::vector<int> fadeOuts;      // every fadeOutVideo's fade, in order
};

class FakePlatform : public Platform {
public:
    // --- Script -------------------------------------------------------------------
    std::set<int> keys;       // keys down in the coming frames
    std::deque<int> randoms;  // answers of random(n), in order; then randomDefault
    int randomDefault = 1;    // 1: never a comment chance, never a slide 0 by accident
    DateTime now{2026, 1, 2, 3, 4, 5};
    std::map<std::string, int64_t> videoFiles;  // path -> length; other paths fail to open
    // path -> pumps its background open takes (-1: it never finishes); a video stays
    // kVideoOpening until then. Paths not listed open at once.
    std::map<std::string, int> videoOpenPumps;
    int quitAtPump = -1;  // the pump with this number (1-based) reports a close
    // Above 0: every present moves each playing video on by this many ms, and a
    // video that reaches its length stops by itself. 0: videos move only when the
    // test says so.
    int videoMsPerPresent = 0;
    int failPresentAt = -1;

    // --- Record -------------------------------------------------------------------
    std::vector<DrawCall> calls;  // since the last clearCalls()
    std::vector<int> waits;       // every waitMs, in order
    std::vector<int> randomLimits;
    int presents = 0, pumps = 0, clears = 0, keyWaits = 0;
    int videoFit = VideoFitStretch;  // the last setVideoFit, recorded with each video draw
    std::vector<FakeVideo> videos;   // handle h is videos[h - 1]
    bool fullScreen = false;
    std::vector<std::string> loadedImages;

    void clearCalls() { calls.clear(); }
    std::vector<DrawCall> textsAt(int x, int y) const;
    const DrawCall* findText(const std::string& text) const;
    std::vector<DrawCall> ofOp(const std::string& op) const;
    FakeVideo* video(int handle);

    // --- Platform -----------------------------------------------------------------
    int init() override { return 0; }
    void setFullScreen(bool on) override { fullScreen = on; }
    void shutdown() override {}
    int processMessages() override;
    int clearScreen() override {
        ++clears;
        return 0;
    }
    int present() override;
    void waitMs(int ms) override { waits.push_back(ms); }
    void waitKeyPress() override { ++keyWaits; }
    int keyDown(int code) override { return keys.count(code) ? 1 : 0; }
    DateTime localTime() override { return now; }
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
    void createMaskScreen() override { calls.push_back({.op = "maskCreate"}); }
    void drawMask(int x, int y, int mask) override;
    void deleteMaskScreen() override { calls.push_back({.op = "maskDelete"}); }
    void drawText(int x, int y, const char* text, Color color) override;
    int createFont(const char* face, int size, int thickness) override;
    void drawTextWithFont(int x, int y, const char* text, Color color, int font) override;
    int openVideo(const char* path) override;
    int64_t videoLength(int video) override;
    void playVideo(int video) override;
    void pauseVideo(int video) override;
    void seekVideo(int video, int ms) override;
    void holdVideo(int video, bool held) override;
    void moveVideo(int video, int ms) override;
    void fadeOutVideo(int video, int fadeMs) override;
    int videoStatus(int video) override;
    int videoPosition(int video) override;
    void drawVideo(int x1, int y1, int x2, int y2, int video) override;
    void setVideoFit(int fit) override { videoFit = fit; }
    void releaseVideo(int video) override;
    SoundChoice nextVideoSoundChoice(int video) override;
    void showVideoLyrics(int video, bool shown) override;
    bool videoHasLyrics(int video) override;
    // path -> the sound a video of that file offers (the default: one mono track), and
    // its tracks' titles.
    std::map<std::string, SoundChoice> videoSounds;
    std::map<std::string, std::vector<std::string>> videoSoundTitles;
    std::set<std::string> videosWithoutLyrics;

    void setSoundKey(int semitones) override;
    void setSoundTempo(int percent) override;
    void setSoundDelayMs(int ms) override { soundDelayMs = ms; }
    void setSoundVolumeDb(int dB) override;
    void setSoundLoudnessMatched(bool on) override;
    void setSoundDevice(const char* namePart) override {
        soundDevice = namePart ? namePart : "";
        ++soundDeviceCalls;
        breakMusicBeforeSoundDevice = !breakMusicFolder.empty();
    }
    void startBreakMusic(const char* folder) override { breakMusicFolder = folder ? folder : ""; }
    void setBreakMusicLevel(bool on, int fadeMs) override {
        breakMusicCalls.push_back({on ? "raise" : "lower", fadeMs, waits.size(), presents});
    }
    void nextBreakMusicTrack() override { breakMusicCalls.push_back({"next", 0, waits.size(), presents}); }

    int createdFonts = 0;
    std::string lastFontFace;
    // The sound as the last calls left it, and every call in order.
    int soundKey = 0;
    int soundVolumeDb = 0;
    int soundLoudnessMatchedCalls = 0;
    bool soundLoudnessMatched = false;
    std::vector<int> soundKeyCalls;
    std::vector<int> soundVolumeCalls;
    int soundTempo = 100;
    std::vector<int> soundTempoCalls;
    int soundDelayMs = 0;
    std::string soundDevice;  // the output's name part, as the last call gave it
    int soundDeviceCalls = 0;
    bool breakMusicBeforeSoundDevice = false;  // the break music had started when the output was chosen
    // Break music: the folder started (empty: never), and each call with how many
    // waits and presents came before it.
    struct BreakMusicCall {
        std::string what;  // "raise", "lower" or "next"
        int fadeMs;
        std::size_t waitsBefore;
        int presentsBefore;
    };
    std::string breakMusicFolder;
    std::vector<BreakMusicCall> breakMusicCalls;
};
