#include "platform/sdl_platform.h"

#include "platform/audio_out.h"
#include "platform/display.h"
#include "platform/draw/glyph_atlas.h"
#include "platform/draw/software/software_canvas.h"
#include "platform/input_pump.h"
#include "platform/platform_log.h"
#include "platform/unseen_display.h"
#include "platform/video_set.h"

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace {

// The default font: the same Japanese Gothic family as the fonts the system
// creates, at 16 px with thickness 6.
constexpr const char* kDefaultFace = "ＭＳ ゴシック";
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultFontThickness = 6;

Uint8 clampByte(int v) { return Uint8(std::clamp(v, 0, 255)); }

SDL_Color clampedColor(Color c) { return SDL_Color{clampByte(c.r), clampByte(c.g), clampByte(c.b), 255}; }

// Corner pairs to a rectangle; reversed corners mirror the picture.
SDL_Rect cornersRect(int x1, int y1, int x2, int y2, bool& flipX, bool& flipY) {
    flipX = x2 < x1;
    flipY = y2 < y1;
    if (flipX) std::swap(x1, x2);
    if (flipY) std::swap(y1, y2);
    return SDL_Rect{x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

struct SdlPlatformState {
    SdlPlatformOptions options;
    bool sdlStarted = false;
    bool sdlRefused = false;  // SDL_Init failed in startVideo: init takes that failure as its own
    bool ready = false;       // init succeeded: drawing and presenting work

    Display display;
    InputPump input{display};
    std::unique_ptr<draw::Canvas> canvas;
    std::unique_ptr<GlyphAtlas> text;
    GlyphRun run;  // the string being drawn, its memory kept from string to string
    int defaultFont = -1;
    std::unique_ptr<AudioOut> audio;
    VideoSet videos;
    int videoFit = VideoFitStretch;

    // The 640 x 480 layout lies on the largest 4:3 area of the display, centred; one
    // layout pixel covers scale pixels of it.
    SDL_Rect area{0, 0, kScreenWidth, kScreenHeight};
    double scale = 1.0;
    draw::Paint paint;  // the blend mode and brightness set

    std::mt19937 rng;

    // A layout coordinate on the display, from the area's corner.
    int toDisplay(int v) const { return int(std::lround(double(v) * scale)); }
    // A layout rectangle on the display: each edge mapped on its own, so rectangles
    // that meet in the layout meet on the display.
    SDL_Rect toDisplay(const SDL_Rect& r) const {
        const int x0 = toDisplay(r.x), y0 = toDisplay(r.y);
        return SDL_Rect{x0, y0, toDisplay(r.x + r.w) - x0, toDisplay(r.y + r.h) - y0};
    }

    // Lays the picture out for a display of w x h: the layout on its largest 4:3
    // area, the canvas's pixels, the glyphs and the video pictures made afresh at the
    // new scale. False (the old layout kept) when the canvas cannot have them.
    bool layOut(int w, int h) {
        const double newScale = std::min(double(w) / kScreenWidth, double(h) / kScreenHeight);
        const int aw = std::max(1, int(std::lround(kScreenWidth * newScale)));
        const int ah = std::max(1, int(std::lround(kScreenHeight * newScale)));
        const SDL_Rect newArea{(w - aw) / 2, (h - ah) / 2, aw, ah};
        videos.dropPictures();  // before the canvas lets go of what they were drawn with
        if (!canvas->layOut(w, h, newArea, newScale)) return false;
        area = newArea;
        scale = newScale;
        if (text) text->setScale(scale);
        videos.forgetArea();
        display.framesResized(w, h);
        return true;
    }

    // The window took another size (full screen, another display, the television
    // switched): the picture is laid out again for it. Not while a mask screen is
    // up, whose pixels are those of the present layout; the frame after it does.
    void followWindowSize() {
        if (!ready || canvas->maskScreenUp()) return;
        int w = 0, h = 0;
        display.pixelSize(w, h);
        const SDL_Rect size = canvas->size();
        if (w != size.w || h != size.h) layOut(w, h);
    }

    void pumpPending() {
        if (sdlStarted) input.pumpPending();
    }

    // During a blocking wait no frame comes to repaint the window: the last picture
    // is shown again whenever the window system asks for it.
    void repaintDuringWait() {
        if (ready && display.repaintWanted()) canvas->showAgain(display);
    }
};

// ---------------------------------------------------------------------------------

SdlPlatform::SdlPlatform(SdlPlatformOptions options) : s_(std::make_unique<SdlPlatformState>()) {
    s_->options = options;
    // Every song starts threads of its own (the open, the decoders, the loudness
    // measurement). glibc gives threads arenas of their own, up to eight per core, and
    // each keeps what it once held, so the resident size climbed for some 50 songs
    // before it levelled off. Two arenas keep the evening's memory low and flat; the
    // threads seldom allocate at the same moment.
    mallopt(M_ARENA_MAX, 2);
    // The platform's own diagnostic log: SDL's log on stderr, the platform's notes
    // at information level, SDL's own categories from warnings up.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO);
    // Keep running, and stay on screen, while another window has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    s_->display.rememberFullScreen(false);  // windowed until told otherwise
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    s_->rng.seed(std::mt19937::result_type(seed));
}

SdlPlatform::~SdlPlatform() { shutdown(); }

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
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) platformLog(LogLevel::Warn, "pads: %s", SDL_GetError());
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
    s.canvas = std::make_unique<draw::SoftwareCanvas>();
    int w = 0, h = 0;
    s.display.pixelSize(w, h);
    if (!s.layOut(w, h) || !s.display.hasScreen()) return -1;

    s.text = std::make_unique<GlyphAtlas>();
    s.text->setScale(s.scale);
    s.defaultFont = s.text->createFontUtf8(kDefaultFace, kDefaultFontSize, kDefaultFontThickness);

    s.audio = AudioOut::open();  // starts SDL's sound, with the dummy driver as fallback, and logs it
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
    s.canvas.reset();
    s.text.reset();
    s.input.setAudio(nullptr);
    s.audio.reset();
    s.input.closePads();
    s.display.close();
    SDL_Quit();
    s.sdlStarted = false;
}

// --- Per frame -----------------------------------------------------------------------

int SdlPlatform::processMessages() {
    SdlPlatformState& s = *s_;
    s.pumpPending();
    // The desktop's new size: the window is made as large as it again.
    if (s.display.takeDisplayChange() && s.display.fullScreen() && s.display.isOpen()) setFullScreen(true);
    s.followWindowSize();
    s.input.endPump();
    // The frame starts here: each video takes the picture due now, which this
    // frame then draws and presents a few milliseconds later, and finds its end, so
    // the frame's status, position and draw all see the same video.
    const bool playing = s.videos.advance();
    if (s.canvas) s.canvas->setVideoPlaying(playing);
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

int SdlPlatform::keyDown(int scanCode) { return s_->input.keyDown(scanCode) ? 1 : 0; }

DateTime SdlPlatform::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    DateTime d;
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec;
    return d;
}

int SdlPlatform::random(int n) {
    if (n <= 0) return 0;
    std::uniform_int_distribution<int> pick(0, n);
    return pick(s_->rng);
}

// --- Drawing state -----------------------------------------------------------------------

void SdlPlatform::setBlendMode(int mode, int param) {
    draw::Paint& p = s_->paint;
    p.blend = mode == BlendAlpha ? draw::Blend::Alpha : mode == BlendAdd ? draw::Blend::Add : draw::Blend::None;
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
    const SDL_Rect dst{s.toDisplay(x), s.toDisplay(y), std::max(1, s.toDisplay(w)), std::max(1, s.toDisplay(h))};
    s.canvas->image(image, dst, false, false, transparent, s.paint);
}

void SdlPlatform::drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) {
    SdlPlatformState& s = *s_;
    int w = 0, h = 0;
    if (!s.ready || !s.canvas->imageSize(image, w, h)) return;
    bool flipX = false, flipY = false;
    const SDL_Rect dst = s.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY));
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
    const int sw = std::max(1, s.toDisplay(w)), sh = std::max(1, s.toDisplay(h));
    s.canvas->turnedImage(image, sw, sh, x * s.scale, y * s.scale, cx, cy, scale * s.scale, angle, transparent,
                          s.paint);
}

void SdlPlatform::drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    const SDL_Color c = clampedColor(color);
    if (thickness <= 1 && s.scale == 1.0) {
        s.canvas->line(x1, y1, x2, y2, c, s.paint);
        return;
    }
    // A thick line, or any line on a scaled layout, is a quad around the centre line
    // through the pixel centres, as wide as the line is on the display.
    const float sc = float(s.scale);
    const float width = float(std::max(thickness, 1)) * sc;
    const float dx = float(x2 - x1) * sc, dy = float(y2 - y1) * sc;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) {
        const SDL_Rect dot = s.toDisplay(SDL_Rect{x1 - thickness / 2, y1 - thickness / 2, std::max(thickness, 1),
                                                  std::max(thickness, 1)});
        s.canvas->box(dot, c, s.paint);
        return;
    }
    const float half = width * 0.5f;
    const float nx = -dy / len * half, ny = dx / len * half;
    float ax = (float(x1) + 0.5f) * sc, ay = (float(y1) + 0.5f) * sc;
    float bx = (float(x2) + 0.5f) * sc, by = (float(y2) + 0.5f) * sc;
    if (thickness <= 1) {
        // A thin line covers its end pixels whole, as one pixel wide line does.
        const float ex = dx / len * sc * 0.5f, ey = dy / len * sc * 0.5f;
        ax -= ex, ay -= ey, bx += ex, by += ey;
    }
    const SDL_FPoint corners[4] = {{ax + nx, ay + ny}, {ax - nx, ay - ny}, {bx - nx, by - ny}, {bx + nx, by + ny}};
    s.canvas->thickLine(corners, c, s.paint);
}

void SdlPlatform::drawFilledBox(int x1, int y1, int x2, int y2, Color color) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return;
    bool flipX = false, flipY = false;
    s.canvas->box(s.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY)), clampedColor(color), s.paint);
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
    s.text->layOut(font, s.toDisplay(x), s.toDisplay(y), text, s.run);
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
    const SDL_Rect dst = s.toDisplay(cornersRect(x1, y1, x2, y2, flipX, flipY));
    // As large as the whole display allows: drawn outside the layout's area too.
    const bool onDisplay = s.videoFit == VideoFitKeepShapeOnDisplay;
    const bool keepShape = s.videoFit != VideoFitStretch;
    const SDL_Rect area = s.canvas->picture(*v, dst, keepShape, onDisplay);
    if (area.w > 0 && area.h > 0) s.videos.drawnInto(area, keepShape);
}

void SdlPlatform::setVideoFit(int fit) {
    s_->videoFit = (fit == VideoFitKeepShape || fit == VideoFitKeepShapeOnDisplay) ? fit : VideoFitStretch;
}

void SdlPlatform::releaseVideo(int video) { s_->videos.release(video); }

SoundChoice SdlPlatform::nextVideoSoundChoice(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->nextSoundChoice() : SoundChoice{};
}

void SdlPlatform::showVideoLyrics(int video, bool shown) {
    if (VideoPlayer* v = s_->videos.get(video)) v->showLyrics(shown);
}

// --- Sound -----------------------------------------------------------------------------------

void SdlPlatform::setSoundKey(int semitones) { s_->videos.setKey(semitones); }

void SdlPlatform::setSoundVolumeDb(int dB) { s_->videos.setVolumeDb(dB); }

void SdlPlatform::setSoundLoudnessMatched(bool on) { s_->videos.setLoudnessMatched(on); }

// --- For tests and benchmarks ---------------------------------------------------------------

// Each of these reads the canvas's own read-back and statistics.

uint32_t SdlPlatform::backBufferPixel(int x, int y) { return s_->ready ? s_->canvas->pixel(x, y) : 0; }

bool SdlPlatform::copyBackBuffer(uint32_t* out) { return s_->ready && s_->canvas->readBack(out); }

SDL_Rect SdlPlatform::backBufferSize() const { return s_->ready ? s_->canvas->size() : SDL_Rect{0, 0, 0, 0}; }

SDL_Rect SdlPlatform::layoutArea() const { return s_->area; }

void SdlPlatform::finishHeldDrawing() {
    if (s_->ready) s_->canvas->finish();
}

int SdlPlatform::keptPicturesShown() const { return s_->ready ? s_->canvas->stats().keptPicturesShown : 0; }

int SdlPlatform::keptPicturesShownInPart() const {
    return s_->ready ? s_->canvas->stats().keptPicturesShownInPart : 0;
}

int SdlPlatform::textWidth(const char* text, int font) {
    SdlPlatformState& s = *s_;
    if (!s.ready) return 0;
    return s.text->measureText(font < 0 ? s.defaultFont : font, text);
}

double SdlPlatform::videoAvOffsetSeconds(int video) {
    VideoPlayer* v = s_->videos.get(video);
    return v ? v->lastAvOffsetSeconds() : 0.0;
}
