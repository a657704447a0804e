// SdlPlatform's probes for tests and benchmarks: the canvas's read-back and
// statistics, the atlas's text widths, a video's A/V offset.
#include "platform/sdl_platform.h"
#include "platform/sdl_platform_state.h"

draw::Canvas* SdlPlatform::canvas() {
    return s_->ready ? s_->canvas.get() : nullptr;
}

SDL_Rect SdlPlatform::layoutArea() const {
    return s_->layout.area;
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
