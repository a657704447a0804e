#include "support/fake_platform.h"

int FakePlatform::processMessages() {
    ++pumps;
    return (quitAtPump > 0 && pumps >= quitAtPump) ? 1 : 0;
}

int FakePlatform::present() {
    ++presents;
    return (failPresentAt > 0 && presents >= failPresentAt) ? 1 : 0;
}

int FakePlatform::random(int n) {
    randomLimits.push_back(n);
    int v = randomDefault;
    if (!randoms.empty()) {
        v = randoms.front();
        randoms.pop_front();
    }
    return v < 0 ? 0 : (v > n ? n : v);
}

void FakePlatform::setBlendMode(int mode, int param) {
    {
        DrawCall d;
        d.op = "blend";
        d.mode = mode;
        d.param = param;
        calls.push_back(d);
    }
}

void FakePlatform::setBrightness(int r, int g, int b) {
    {
        DrawCall d;
        d.op = "bright";
        d.x = r;
        d.y = g;
        d.x2 = b;
        calls.push_back(d);
    }
}

int FakePlatform::loadImage(const char* path) {
    loadedImages.push_back(path);
    return static_cast<int>(loadedImages.size());
}

int FakePlatform::loadMask(const char* path) {
    loadedImages.push_back(path);
    return 1000 + static_cast<int>(loadedImages.size());
}

void FakePlatform::drawImage(int x, int y, int image, bool transparent) {
    {
        DrawCall d;
        d.op = "image";
        d.x = x;
        d.y = y;
        d.handle = image;
        d.transparent = transparent;
        calls.push_back(d);
    }
}

void FakePlatform::drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) {
    DrawCall d;
    d.op = "stretched";
    d.x = x1;
    d.y = y1;
    d.x2 = x2;
    d.y2 = y2;
    d.handle = image;
    d.transparent = transparent;
    calls.push_back(d);
}

void FakePlatform::drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                                    bool transparent) {
    {
        DrawCall d;
        d.op = "rotated";
        d.x = x;
        d.y = y;
        d.handle = image;
        d.transparent = transparent;
        d.angle = angle;
        d.scale = scale;
        d.cx = cx;
        d.cy = cy;
        calls.push_back(d);
    }
}

void FakePlatform::drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) {
    {
        DrawCall d;
        d.op = "line";
        d.x = x1;
        d.y = y1;
        d.x2 = x2;
        d.y2 = y2;
        d.color = color;
        d.param = thickness;
        calls.push_back(d);
    }
}

void FakePlatform::drawFilledBox(int x1, int y1, int x2, int y2, Color color) {
    {
        DrawCall d;
        d.op = "box";
        d.x = x1;
        d.y = y1;
        d.x2 = x2;
        d.y2 = y2;
        d.color = color;
        calls.push_back(d);
    }
}

void FakePlatform::drawMask(int x, int y, int mask) {
    {
        DrawCall d;
        d.op = "mask";
        d.x = x;
        d.y = y;
        d.handle = mask;
        calls.push_back(d);
    }
}

void FakePlatform::drawText(int x, int y, const char* text, Color color) {
    {
        DrawCall d;
        d.op = "text";
        d.x = x;
        d.y = y;
        d.handle = -1;
        d.text = text;
        d.color = color;
        calls.push_back(d);
    }
}

int FakePlatform::createFont(const char* face, int, int) {
    lastFontFace = face;
    return 500 + ++createdFonts;
}

void FakePlatform::drawTextWithFont(int x, int y, const char* text, Color color, int font) {
    {
        DrawCall d;
        d.op = "text";
        d.x = x;
        d.y = y;
        d.handle = font;
        d.text = text;
        d.color = color;
        calls.push_back(d);
    }
}

int FakePlatform::openVideo(const char* path) {
    auto it = videoFiles.find(path);
    if (it == videoFiles.end()) return -1;
    FakeVideo v;
    v.path = path;
    v.length = it->second;
    videos.push_back(v);
    return static_cast<int>(videos.size());
}

FakeVideo* FakePlatform::video(int handle) {
    if (handle < 1 || handle > static_cast<int>(videos.size())) return nullptr;
    FakeVideo* v = &videos[handle - 1];
    return v->released ? nullptr : v;
}

int64_t FakePlatform::videoLength(int handle) {
    FakeVideo* v = video(handle);
    return v ? v->length : -1;
}

void FakePlatform::playVideo(int handle) {
    if (FakeVideo* v = video(handle)) {
        ++v->plays;
        v->status = 1;
    }
}

void FakePlatform::pauseVideo(int handle) {
    if (FakeVideo* v = video(handle)) {
        ++v->pauses;
        v->status = 0;
    }
}

void FakePlatform::seekVideo(int handle, int ms) {
    if (FakeVideo* v = video(handle)) {
        v->seeks.push_back(ms);
        v->status = 0;
        v->position = ms;
    }
}

int FakePlatform::videoStatus(int handle) {
    FakeVideo* v = video(handle);
    return v ? v->status : -1;
}

int FakePlatform::videoPosition(int handle) {
    FakeVideo* v = video(handle);
    return v ? v->position : -1;
}

void FakePlatform::drawVideo(int x1, int y1, int x2, int y2, int handle) {
    {
        DrawCall d;
        d.op = "video";
        d.x = x1;
        d.y = y1;
        d.x2 = x2;
        d.y2 = y2;
        d.handle = handle;
        calls.push_back(d);
    }
}

void FakePlatform::releaseVideo(int handle) {
    if (FakeVideo* v = video(handle)) v->released = true;
}

std::vector<DrawCall> FakePlatform::textsAt(int x, int y) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
        if (c.op == "text" && c.x == x && c.y == y) out.push_back(c);
    return out;
}

const DrawCall* FakePlatform::findText(const std::string& text) const {
    for (const DrawCall& c : calls)
        if (c.op == "text" && c.text == text) return &c;
    return nullptr;
}

std::vector<DrawCall> FakePlatform::ofOp(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}
