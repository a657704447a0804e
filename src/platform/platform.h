// The thin game-kit layer: every operation the system calls on the machine.
// The system's logic sees only this interface. SdlPlatform (sdl_platform.h) is the
// real one; tests use a FakePlatform that records every call.
//
// Conventions kept by every implementation:
//  - operations that can fail return 0 on success and non-zero on failure;
//  - handles are small integers, negative when a load or open failed; drawing or
//    querying with a failed handle draws nothing and reports an error value;
//  - the back buffer is 640 x 480, x to the right, y downwards; rectangles are given
//    by their top-left and bottom-right corners; angles in radians, clockwise;
//  - every text is code page 932 bytes, NUL-terminated.
#pragma once

#include <cstdint>

#include "common/plain_types.h"

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Color is in common/plain_types.h, shared with the data files.

struct DateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Blend modes: the drawing state stays in force until set again, also across frames.
enum BlendMode : int { BlendNone = 0, BlendAlpha = 1, BlendAdd = 2 };

// Keyboard scan codes in DirectInput numbering (main keyboard only).
enum KeyCode : int {
    KeyEscape = 1,
    Key1 = 2,
    Key2 = 3,
    Key3 = 4,
    Key4 = 5,
    Key5 = 6,
    Key6 = 7,
    Key7 = 8,
    Key8 = 9,
    Key9 = 10,
    Key0 = 11,
    KeyMinus = 12,   // right of 0 on the main row
    KeyEquals = 13,  // right of Minus (^ on a Japanese keyboard)
    KeyEnter = 28,
    KeyLeftCtrl = 29,
    KeyD = 32,
    KeyL = 38,
    KeyV = 47,
    KeyB = 48,
    KeySpace = 57,
    KeyUp = 200,
    KeyPageUp = 201,
    KeyLeft = 203,
    KeyRight = 205,
    KeyDown = 208,
    KeyPageDown = 209,
};

// The sound of the playing video: its key in semitones (0 the original) and the
// host's level in dB below the file's own full level (0 full).
constexpr int kSoundKeyLimit = 12;   // setSoundKey clamps to -12..+12
constexpr int kSoundSilentDb = -42;  // setSoundVolumeDb at or below this: silence

// videoStatus of a video whose open is still running: kVideoOpening. What a video's
// sound plays of its file: SoundChoice (both in common/plain_types.h).

// How drawVideo fits the picture (setVideoFit).
enum VideoFitMode : int {
    VideoFitStretch = 0,    // stretched into its rectangle
    VideoFitKeepShape = 1,  // its own shape, as large as fits in the rectangle, bars black
    // Its own shape, as large as fits on the whole display: in full screen it may
    // reach beyond the 640 x 480 area (a 16:9 video fills a 16:9 display). The
    // rectangle is not used.
    VideoFitKeepShapeOnDisplay = 2,
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- Life cycle -------------------------------------------------------------
    // Opens the window, the drawing device, input and audio. The result is not
    // examined by start-up; a platform that failed here fails its first present.
    virtual int init() = 0;
    // Switches between the 640 x 480 window and full screen (the picture scaled to
    // fit, 4:3 kept). The back buffer and everything drawn so far stay as they are.
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void shutdown() = 0;

    // --- Per frame ----------------------------------------------------------------
    // Services pending window messages. Non-zero once the window has been closed or
    // the process told to quit (sticky: it keeps answering non-zero). Called first in
    // every frame, it also moves each playing video on to the picture due now; the
    // frame's video status, position and drawing then agree in any order.
    virtual int processMessages() = 0;
    // Fills the back buffer with black.
    virtual int clearScreen() = 0;
    // Shows the back buffer and paces the frames at 60 per second.
    virtual int present() = 0;

    // --- Time, input, chance --------------------------------------------------------
    // Blocks for ms milliseconds, servicing messages (a close is remembered).
    virtual void waitMs(int ms) = 0;
    // Waits until no key, mouse or pad button is down, then until one is pressed.
    // Ends early when the window is closed.
    virtual void waitKeyPress() = 0;
    // 1 while the key is down, or if it went down since the previous message pump.
    virtual int keyDown(int scanCode) = 0;
    virtual DateTime localTime() = 0;
    // Uniform integer from 0 to n, both included.
    virtual int random(int n) = 0;

    // --- Drawing state --------------------------------------------------------------
    virtual void setBlendMode(int mode, int param) = 0;
    // Modulates every image drawn afterwards; components are clamped to 0..255.
    virtual void setBrightness(int r, int g, int b) = 0;

    // --- Images and masks -----------------------------------------------------------
    virtual int loadImage(const char* path) = 0;
    // A mask's value at a pixel is the blue component of the PNG.
    virtual int loadMask(const char* path) = 0;
    // transparent: the image's transparent pixels are not drawn.
    virtual void drawImage(int x, int y, int image, bool transparent) = 0;
    virtual void drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) = 0;
    // Pixel (cx, cy) of the image lands on screen point (x, y); the image is scaled
    // and turned about that point, positive angles clockwise.
    virtual void drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                                  bool transparent) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) = 0;
    virtual void drawFilledBox(int x1, int y1, int x2, int y2, Color color) = 0;

    // Mask screen: while it exists, drawing reaches only pixels whose mask value is 0.
    virtual void createMaskScreen() = 0;
    // ORs the mask image, placed at (x, y), into the mask screen.
    virtual void drawMask(int x, int y, int mask) = 0;
    virtual void deleteMaskScreen() = 0;

    // --- Text -----------------------------------------------------------------------
    // Default font: the Japanese Gothic face at 16 px, thickness 6.
    virtual void drawText(int x, int y, const char* text, Color color) = 0;
    // face is code page 932; thickness 0..9 becomes emboldening.
    virtual int createFont(const char* face, int size, int thickness) = 0;
    virtual void drawTextWithFont(int x, int y, const char* text, Color color, int font) = 0;

    // --- Video ----------------------------------------------------------------------
    // Handles start at 1; 0 names no video. Returns at once: the file is opened in the
    // background, and the handle's status is kVideoOpening until it is open (then as
    // below) or has failed (negative). Negative at once for a path that can never be
    // played (a URL or protocol).
    virtual int openVideo(const char* path) = 0;
    // Length in 100 ns units: the container's, or where the last packet ends when the
    // container gives none; -1 for a handle that names no video, a video with no length
    // or one still opening.
    virtual int64_t videoLength(int video) = 0;
    // Plays once from the current position.
    virtual void playVideo(int video) = 0;
    // Stops picture and sound at once.
    virtual void pauseVideo(int video) = 0;
    // Pauses first, then moves to ms and shows the frame there.
    virtual void seekVideo(int video, int ms) = 0;
    // The host's controls during a song. holdVideo stands picture, sound and lyrics
    // still together (the sound faded out over 30 ms) or lets them go on from the
    // same place (faded in); a held video's status stays 1.
    virtual void holdVideo(int video, bool held) = 0;
    // Moves a playing or held video to ms (0 or later) and goes on from there (a held
    // one stays held): its picture at the new place as soon as it is decoded.
    virtual void moveVideo(int video, int ms) = 0;
    // Stops the picture at once (status 0, as pauseVideo) and fades the sound out over
    // fadeMs, also through blocking waits.
    virtual void fadeOutVideo(int video, int fadeMs) = 0;
    // Non-zero while playing; 0 once played to its end or paused; negative for a
    // handle that names no video (or a video whose decoding failed or whose reads
    // stalled); kVideoOpening while its open runs.
    virtual int videoStatus(int video) = 0;
    // Play position in milliseconds; negative for a handle that names no video.
    virtual int videoPosition(int video) = 0;
    // Draws the current picture into the rectangle as setVideoFit says, without
    // transparency.
    virtual void drawVideo(int x1, int y1, int x2, int y2, int video) = 0;
    // How the following drawVideo calls fit the picture (VideoFitMode; other values
    // stretch). Stays in force until set again; VideoFitStretch at start.
    virtual void setVideoFit(int fit) = 0;
    virtual void releaseVideo(int video) = 0;
    // Moves the video's sound to its next choice (after the last, the first again) and
    // returns the choice now playing. It is heard within 200 ms, faded in without a
    // gap; the picture's sync, the key and the levels go on. A new video starts on its
    // first sound track (or the one the file marks as default), both channels.
    virtual SoundChoice nextVideoSoundChoice(int video) = 0;
    // Shows or hides the lyrics drawn over the video's picture (shown when opened).
    virtual void showVideoLyrics(int video, bool shown) = 0;
    // False once the video is known to have no lyrics to show or hide (none beside
    // it or in it, or they could not be read), and for a handle that names no video;
    // true while they are still being looked for.
    virtual bool videoHasLyrics(int video) = 0;

    // --- Sound ----------------------------------------------------------------------
    // The key, the level and the tempo act on every video's sound from the next few
    // milliseconds on, and stay until set again (a newly opened video starts with
    // them). None moves the picture's sync or the play position.
    // Moves the key by this many semitones, formants kept; 0 plays the file as it is.
    virtual void setSoundKey(int semitones) = 0;
    // The tempo in percent, kTempoMinPercent..kTempoMaxPercent (clamped), the key kept:
    // picture, lyrics and position follow the song's own time.
    virtual void setSoundTempo(int percent) = 0;
    // How far the sound is held back behind the picture, in ms (clamped to
    // -kSoundDelayLimitMs..kSoundDelayLimitMs; negative holds the picture back). Set at
    // start-up, before any video is opened.
    virtual void setSoundDelayMs(int ms) = 0;
    // Sets the level: 0 the file's own, negative quieter, kSoundSilentDb silent;
    // ramped, so a change never clicks.
    virtual void setSoundVolumeDb(int dB) = 0;
    // On: each song plays at one loudness, its gain measured in the background from
    // the moment its video is opened (NormalizeLoudness). Off: as recorded. Set at
    // start-up, before any video is opened; a video opened earlier keeps what it had.
    virtual void setSoundLoudnessMatched(bool on) = 0;
    // The sound output: the first the system lists whose name holds namePart (ASCII
    // letters in either case); empty, or in no output's name (the log then lists the
    // outputs there are), the system's default one. After the output is lost, the
    // next song looks for this one again first, then the default. Set at start-up,
    // before any video is opened and before the break music starts.
    virtual void setSoundDevice(const char* namePart) = 0;

    // --- Break music ----------------------------------------------------------------
    // Starts the break music from the sound files under folder, listed and read off
    // the frame loop's thread; silent until raised. Once, at start-up. Without it the
    // other two do nothing.
    virtual void startBreakMusic(const char* folder) = 0;
    // Raises it to its level (6 dB under the songs' loudness, the volume on top) or
    // lowers it to silence over fadeMs; the fade goes on through blocking waits.
    virtual void setBreakMusicLevel(bool on, int fadeMs) = 0;
    // The playing track fades out over half a second and the next one starts.
    virtual void nextBreakMusicTrack() = 0;
};
