#include "platform/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/canvas_choice.h"
#include "platform/platform_log.h"
#include "platform/process_setup.h"
#include "platform/sdl_platform_state.h"
#include "platform/unseen_display.h"
#include "text/cp932_text.h"

namespace {

// The default font: the same Japanese Gothic family as the fonts the system
// creates, at 16 px with thickness 6.
constexpr const char* kDefaultFace = "ＭＳ ゴシック";
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultFontThickness = 6;

Uint8 clampByte(int v) {
    return Uint8(std::clamp(v, 0, 255));
}

SDL_Color clampedColor(Color c) {
    return SDL_Color{clampByte(c.r), clampByte(c.g), clampByte(c.b), 255};
}

}  // namespace

// ---------------------------------------------------------------------------------

SdlPlatform::SdlPlatform(SdlPlatformOptions options) : s_(std::make_unique<SdlPlatformState>()) {
    s_->options = options;
    setUpPlatformProcess();
    s_->display.rememberFullScreen(false);  // windowed until told otherwise
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    s_->rng.seed(std::mt19937::result_type(seed));
}

SdlPlatform::~SdlPlatform() {
    shutdown();
}

// Platforms that have started SDL and not shut down yet: SDL quits with the last, so
// one platform (a test's second) never loses its window and renderer to another's end.
static int platformsStarted = 0;

// SDL with its video, events, timer and pads; false when SDL itself does not start.
static bool startSdl(SdlPlatformState& s) {
    if (s.sdlStarted) return true;
    if (s.sdlRefused) return false;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        platformLog(LogLevel::Error, "SDL_Init: %s", SDL_GetError());
        s.sdlRefused = true;
        return false;
    }
    s.sdlStarted = true;
    ++platformsStarted;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        platformLog(LogLevel::Warn, "pads: %s", SDL_GetError());
    return true;
}

bool SdlPlatform::startVideo() {
    // SDL failing to start is init's to report, as it always was.
    if (!startSdl(*s_)) return true;
    const std::string unseen = unseenDisplayMessage();
    if (unseen.empty()) return true;
    std::fputs(unseen.c_str(), stderr);
    shutdown();
    return false;
}

int SdlPlatform::init() {
    SdlPlatformState& s = *s_;
    if (s.ready) return 0;
    if (!startSdl(s)) {
        s.sdlRefused = false;  // a later init tries again
        return -1;
    }
    platformLog(LogLevel::Info, "video driver: %s", SDL_GetCurrentVideoDriver());

    // Vsync where the display gives it; an unpaced platform asks for none.
    if (!s.display.open(s.display.fullScreen(), s.options.pacedFrames)) return -1;
    // The canvas has the window's own pixels; the 640 x 480 layout is drawn onto
    // their largest 4:3 area, black bars around it.
    s.canvas = makeCanvas(s.display);
    if (!s.canvas) return -1;
    int w = 0, h = 0;
    s.display.pixelSize(w, h);
    if (!s.layOut(w, h) || !s.display.hasScreen()) return -1;

    s.text = std::make_unique<GlyphAtlas>();
    s.text->setScale(s.layout.scale);
    s.defaultFont = s.text->createFontUtf8(kDefaultFace, kDefaultFontSize, kDefaultFontThickness);

    // Starts SDL's sound, with the dummy driver as fallback, and logs it.
    s.audio = AudioOut::open(s.soundOutput);
    s.input.setAudio(s.audio.get());

    s.display.resetPacing();
    s.ready = true;
    return 0;
}

void SdlPlatform::setFullScreen(bool fullScreen) {
    SdlPlatformState& s = *s_;
    s.display.setFullScreen(fullScreen, s.options.fullScreenWidth, s.options.fullScreenHeight);
    if (!s.display.isOpen()) return;
    s.pumpPending();
    s.followWindowSize();
}

void SdlPlatform::shutdown() {
    SdlPlatformState& s = *s_;
    if (!s.sdlStarted) return;
    s.ready = false;
    s.videos.clear();  // before the audio device and the canvas they use
    s.breakMusic.reset();
    s.canvas.reset();
    s.text.reset();
    s.input.setAudio(nullptr);
    s.audio.reset();
    s.input.closePads();
    s.display.close();
    if (--platformsStarted == 0) SDL_Quit();
    s.sdlStarted = false;
}

// --- Per frame -----------------------------------------------------------------------

int SdlPlatform::processMessages() {
    SdlPlatformState& s = *s_;
    s.pumpPending();
    // The desktop's new size: the window is made as large as it again.
    if (s.display.takeDisplayChange() && s.display.fullScreen() && s.display.isOpen()) setFullScreen(true);
    // Textures the renderer lost are made again; the frame then draws whole.
    if (s.display.takeTexturesLost() && s.canvas && s.canvas->texturesLost()) s.videos.dropPictures();
    s.followWindowSize();
    s.input.endPump();
    // The frame starts here: each video takes the picture due now, which this
    // frame then draws and presents a few milliseconds later, and finds its end, so
    // the frame's status, position and draw all see the same video.
    const bool playing = s.videos.advance();
    if (s.canvas) s.canvas->setVideoPlaying(playing);
    if (s.breakMusic) s.breakMusic->service();
    return s.input.quit() ? 1 : 0;
}

int SdlPlatform::clearScreen() {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    s.canvas->clear();
    return 0;
}

int SdlPlatform::present() {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    if (!s.display.ready()) return -1;
    s.followWindowSize();
    if (!s.canvas->present(s.display)) {
        platformLog(LogLevel::Error, "present: %s", SDL_GetError());
        return -1;
    }
    if (s.options.pacedFrames) s.display.pace();
    return 0;
}

// --- Time, input, chance ---------------------------------------------------------------

void SdlPlatform::waitMs(int ms) {
    SdlPlatformState& s = *s_;
    if (!s.options.realWaits || ms <= 0) {
        s.pumpPending();
        return;
    }
    if (!s.sdlStarted) {
        SDL_Delay(Uint32(ms));
        return;
    }
    s.input.waitMs(ms, [&s] { s.repaintDuringWait(); });
}

void SdlPlatform::waitKeyPress() {
    SdlPlatformState& s = *s_;
    if (!s.options.realWaits || !s.sdlStarted) {
        s.pumpPending();
        return;
    }
    s.input.waitKeyPress([&s] { s.repaintDuringWait(); });
}

int SdlPlatform::keyDown(int scanCode) {
    return s_->input.keyDown(scanCode) ? 1 : 0;
}

DateTime SdlPlatform::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int SdlPlatform::random(int n) {
    if (n <= 0) return 0;
    std::uniform_int_distribution<int> pick(0, n);
    return pick(s_->rng);
}

// --- Drawing state -----------------------------------------------------------------------

void SdlPlatform::setBlendMode(int mode, int param) {
    draw::Paint& p = s_->paint;
    p.blend = mode == BlendAlpha ? draw::Blend::Alpha
              : mode == BlendAdd ? draw::Blend::Add
                                 : draw::Blend::None;
    p.opacity = clampByte(param);
}

void SdlPlatform::setBrightness(int r, int g, int b) {
    draw::Paint& p = s_->paint;
    p.r = clampByte(r);
    p.g = clampByte(g);
    p.b = clampByte(b);
}

// --- Images and masks --------------------------------------------------------------------

int SdlPlatform::loadImage(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    const int image = s.canvas->addImage(path);
    if (image < 0) platformLog(LogLevel::Warn, "image %s: cannot be read", path ? path : "(null)");
    return image;
}

int SdlPlatform::loadMask(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    const int mask = s.canvas->addMask(path);
    if (mask < 0) platformLog(LogLevel::Warn, "mask %s: cannot be read", path ? path : "(null)");
    return mask;
}

void SdlPlatform::drawImage(int x, int y, int image, bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.ready || !s.canvas->imageSize(image, w, h)) return;
    // The same size wherever it stands, so a moving image is scaled once.
    const SDL_Rect dst{s.layout.toDisplay(x), s.layout.toDisplay(y), std::max(1, s.layout.toDisplay(w)),
                       std::max(1, s.layout.toDisplay(h))};
    s.canvas->image(image, dst, false, false, transparent, s.paint);
}

void SdlPlatform::drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.ready || !s.canvas->imageSize(image, w, h)) return;
    bool flipX = false, flipY = false;
    const SDL_Rect dst = s.layout.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY));
    if (dst.w == 0 || dst.h == 0) return;
    s.canvas->image(image, dst, flipX, flipY, transparent, s.paint);
}

void SdlPlatform::drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                                   bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.ready || !s.canvas->imageSize(image, w, h) || !(scale > 0.0)) return;
    // Shown at the display's scale; pixel (cx, cy) lands on (x, y), the image scaled
    // and turned about that point.
    const int sw = std::max(1, s.layout.toDisplay(w)), sh = std::max(1, s.layout.toDisplay(h));
    s.canvas->turnedImage(image, sw, sh, x * s.layout.scale, y * s.layout.scale, cx, cy,
                          scale * s.layout.scale, angle, transparent, s.paint);
}

void SdlPlatform::drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    const SDL_Color c = clampedColor(color);
    if (thickness <= 1 && s.layout.scale == 1.0) {
        s.canvas->line(x1, y1, x2, y2, c, s.paint);
        return;
    }
    // A thick line, or any line on a scaled layout, is a quad as wide as the line is
    // on the display.
    SDL_Rect dot{0, 0, 0, 0};
    SDL_FPoint corners[4];
    if (!lineOnDisplay(s.layout, x1, y1, x2, y2, thickness, dot, corners)) {
        s.canvas->box(dot, c, s.paint);
        return;
    }
    s.canvas->thickLine(corners, c, s.paint);
}

void SdlPlatform::drawFilledBox(int x1, int y1, int x2, int y2, Color color) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    bool flipX = false, flipY = false;
    s.canvas->box(s.layout.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY)), clampedColor(color),
                  s.paint);
}

void SdlPlatform::createMaskScreen() {
    if (s_->ready) s_->canvas->beginMaskScreen();
}

void SdlPlatform::drawMask(int x, int y, int mask) {
    if (s_->ready) s_->canvas->mask(mask, x, y);
}

void SdlPlatform::deleteMaskScreen() {
    if (s_->ready) s_->canvas->endMaskScreen();
}

// --- Text ------------------------------------------------------------------------------------

void SdlPlatform::drawText(int x, int y, const char* text, Color color) {
    drawTextWithFont(x, y, text, color, s_->defaultFont);
}

int SdlPlatform::createFont(const char* face, int size, int thickness) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return -1;
    return s.text->createFont(face, size, thickness);
}

void SdlPlatform::drawTextWithFont(int x, int y, const char* text, Color color, int font) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    s.text->layOut(font, s.layout.toDisplay(x), s.layout.toDisplay(y), text, s.run);
    s.canvas->glyphs(s.run, clampedColor(color), s.paint);
}

// --- Video -------------------------------------------------------------------------------------

int SdlPlatform::openVideo(const char* path) {
    SdlPlatformState& s = *s_;
    if (!s.ready || path == nullptr) return -1;
    return s.videos.open(path, s.audio.get());
}

int64_t SdlPlatform::videoLength(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->length100ns() : -1;
}

void SdlPlatform::playVideo(int video) {
    if (VideoPlayer* v = s_->videos.get(video)) v->play();
}

void SdlPlatform::pauseVideo(int video) {
    if (VideoPlayer* v = s_->videos.get(video)) v->pause();
}

void SdlPlatform::seekVideo(int video, int ms) {
    if (VideoPlayer* v = s_->videos.get(video)) v->seekMs(ms);
}

void SdlPlatform::holdVideo(int video, bool held) {
    if (VideoPlayer* v = s_->videos.get(video)) v->hold(held);
}

void SdlPlatform::moveVideo(int video, int ms) {
    if (VideoPlayer* v = s_->videos.get(video)) v->moveTo(ms);
}

void SdlPlatform::fadeOutVideo(int video, int fadeMs) {
    if (VideoPlayer* v = s_->videos.get(video)) v->fadeOut(fadeMs);
}

int SdlPlatform::videoStatus(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->status() : -1;
}

int SdlPlatform::videoPosition(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->positionMs() : -1;
}

void SdlPlatform::drawVideo(int x1, int y1, int x2, int y2, int video) {
    SdlPlatformState& s = *s_;
    VideoPlayer* v = s.videos.get(video);
    if (v == nullptr || !s.ready) return;
    bool flipX = false, flipY = false;
    const SDL_Rect dst = s.layout.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY));
    // As large as the whole display allows: drawn outside the layout's area too.
    const bool onDisplay = s.videoFit == VideoFitKeepShapeOnDisplay;
    const bool keepShape = s.videoFit != VideoFitStretch;
    const SDL_Rect area = s.canvas->picture(*v, dst, keepShape, onDisplay);
    if (area.w > 0 && area.h > 0) s.videos.drawnInto(area, keepShape);
}

void SdlPlatform::setVideoFit(int fit) {
    s_->videoFit = (fit == VideoFitKeepShape || fit == VideoFitKeepShapeOnDisplay) ? fit : VideoFitStretch;
}

void SdlPlatform::releaseVideo(int video) {
    s_->videos.release(video);
}

SoundChoice SdlPlatform::nextVideoSoundChoice(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->nextSoundChoice() : SoundChoice{};
}

void SdlPlatform::showVideoLyrics(int video, bool shown) {
    if (VideoPlayer* v = s_->videos.get(video)) v->showLyrics(shown);
}

bool SdlPlatform::videoHasLyrics(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v && v->hasLyrics();
}

// --- Sound -----------------------------------------------------------------------------------

void SdlPlatform::setSoundKey(int semitones) {
    s_->videos.setKey(semitones);
}

void SdlPlatform::setSoundTempo(int percent) {
    s_->videos.setTempo(percent);
}

void SdlPlatform::setSoundDelayMs(int ms) {
    s_->videos.setDelayMs(ms);
}

void SdlPlatform::setSoundVolumeDb(int dB) {
    s_->videos.setVolumeDb(dB);
    if (s_->breakMusic) s_->breakMusic->setVolumeDb(dB);
}

void SdlPlatform::setSoundLoudnessMatched(bool on) {
    s_->videos.setLoudnessMatched(on);
}

void SdlPlatform::setSoundDevice(const char* namePart) {
    SdlPlatformState& s = *s_;
    std::string utf8;
    if (namePart) cp932ToUtf8(namePart, utf8);  // the system names its outputs in UTF-8
    s.soundOutput = utf8;
    if (s.audio) s.audio->chooseOutput(utf8);
}

// --- Break music -----------------------------------------------------------------------------

void SdlPlatform::startBreakMusic(const char* folder) {
    SdlPlatformState& s = *s_;
    if (!s.audio || s.breakMusic || !folder) return;
    s.breakMusic = std::make_unique<BreakMusicOut>(*s.audio, folder, static_cast<std::uint32_t>(s.rng()));
}

void SdlPlatform::setBreakMusicLevel(bool on, int fadeMs) {
    if (s_->breakMusic) s_->breakMusic->setLevel(on, fadeMs);
}

void SdlPlatform::nextBreakMusicTrack() {
    if (s_->breakMusic) s_->breakMusic->nextTrack();
}
