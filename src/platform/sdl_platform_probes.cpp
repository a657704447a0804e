// SdlPlatform's probes for tests and benchmarks: the canvas's read-back and
// statistics, the atlas's text widths, a video's A/V offset.
#include "platform/sdl_platform.h"
#include "platform/sdl_platform_state.h"

uint32_t SdlPlatform::backBufferPixel(int x, int y) {
    return s_->ready ? s_->canvas->pixel(x, y) : 0;
}

bool SdlPlatform::copyBackBuffer(uint32_t* out) {
    return s_->ready && s_->canvas->readBack(out);
}

SDL_Rect SdlPlatform::backBufferSize() const {
    return s_->ready ? s_->canvas->size() : SDL_Rect{0, 0, 0, 0};
}

SDL_Rect SdlPlatform::layoutArea() const {
    return s_->layout.area;
}

void SdlPlatform::finishHeldDrawing() {
    if (s_->ready) s_->canvas->finish();
}

int SdlPlatform::keptPicturesShown() const {
    return s_->ready ? s_->canvas->stats().keptPicturesShown : 0;
}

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
