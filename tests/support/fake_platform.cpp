/*
 * Answers platform calls from scripted values and keeps a record of what was asked. Draws land in
 * one list in call order, which textsAt, findText and ofOp search. Videos are plain records that
 * video() looks up by handle. Time passes for them in two places: processMessages counts down an
 * open, and present moves playback on.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstdio>

// An open of 2 pumps is still opening after the first call and done after the second; -1 is never
// above 0, so it stays. From quitAtPump on, each later pump reports the close too.
int FakePlatform::processMessages() {
    ++pumps;
    for (FakeVideo& v : videos) {
        if (v.openingPumps > 0) --v.openingPumps;
    }
    return (quitAtPump > 0 && pumps >= quitAtPump) ? 1 : 0;
}

int FakePlatform::present() {
    ++presents;
    if (videoMsPerPresent > 0) {
        for (FakeVideo& v : videos) {
            if (v.released || v.status <= 0 || v.held) continue;
            v.position += videoMsPerPresent;
            // Lengths count 10000 units per millisecond: 50,000,000 is reached at 5000 ms, or 125
            // presents at 40 ms each. The product is widened to 64 bits because a 32-bit int would
            // overflow past 214,748 ms, under four minutes.
            if (int64_t{v.position} * 10000 >= v.length) v.status = 0;
        }
    }
    return (failPresentAt > 0 && presents >= failPresentAt) ? 1 : 0;
}

int FakePlatform::random(int n) {
    randomLimits.push_back(n);
    int v = randomDefault;
    if (!randoms.empty()) {
        v = randoms.front();
        randoms.pop_front();
    }
    // The answer is kept within 0 to n, both ends included: a scripted 7 for random(3) comes back
    // as 3.
    return v < 0 ? 0 : (v > n ? n : v);
}

void FakePlatform::setBlendMode(int mode, int param) {
    calls.push_back({.op = "blend", .mode = mode, .param = param});
}

void FakePlatform::setBrightness(int r, int g, int b) {
    calls.push_back({.op = "bright", .x = r, .y = g, .x2 = b});
}

int FakePlatform::loadImage(const char* path) {
    loadedImages.push_back(path);
    return static_cast<int>(loadedImages.size());
}

int FakePlatform::loadMask(const char* path) {
    loadedImages.push_back(path);
    // Masks share the load list with images, so a mask loaded second gets 1002. The 1000 keeps the
    // two kinds of handle apart for the first 1000 loads.
    return 1000 + static_cast<int>(loadedImages.size());
}

void FakePlatform::drawImage(int x, int y, int image, bool transparent) {
    calls.push_back({.op = "image", .x = x, .y = y, .handle = image, .transparent = transparent});
}

void FakePlatform::drawImageStretched(int x1, int y1, int x2, int y2, int image, bool transparent) {
    calls.push_back({.op = "stretched",
                     .x = x1,
                     .y = y1,
                     .x2 = x2,
                     .y2 = y2,
                     .handle = image,
                     .transparent = transparent});
}

void FakePlatform::drawImageRotated(int x, int y, int cx, int cy, double scale, double angle, int image,
                                    bool transparent) {
    calls.push_back({.op = "rotated",
                     .x = x,
                     .y = y,
                     .handle = image,
                     .transparent = transparent,
                     .angle = angle,
                     .scale = scale,
                     .cx = cx,
                     .cy = cy});
}

void FakePlatform::drawLine(int x1, int y1, int x2, int y2, Color color, int thickness) {
    calls.push_back({.op = "line", .x = x1, .y = y1, .x2 = x2, .y2 = y2, .color = color, .param = thickness});
}

void FakePlatform::drawFilledBox(int x1, int y1, int x2, int y2, Color color) {
    calls.push_back({.op = "box", .x = x1, .y = y1, .x2 = x2, .y2 = y2, .color = color});
}

void FakePlatform::drawMask(int x, int y, int mask) {
    calls.push_back({.op = "mask", .x = x, .y = y, .handle = mask});
}

void FakePlatform::drawText(int x, int y, const char* text, Color color) {
    calls.push_back({.op = "text", .x = x, .y = y, .handle = -1, .text = text, .color = color});
}

int FakePlatform::createFont(const char* face, int, int) {
    lastFontFace = face;
    return 500 + ++createdFonts;
}

void FakePlatform::drawTextWithFont(int x, int y, const char* text, Color color, int font) {
    calls.push_back({.op = "text", .x = x, .y = y, .handle = font, .text = text, .color = color});
}

int FakePlatform::openVideo(const char* path) {
    auto it = videoFiles.find(path);
    if (it == videoFiles.end()) return -1;
    // The scripted values are copied now, so changing the maps later affects only videos opened
    // afterwards.
    FakeVideo v;
    v.path = path;
    v.length = it->second;
    if (auto slow = videoOpenPumps.find(path); slow != videoOpenPumps.end()) v.openingPumps = slow->second;
    if (auto sound = videoSounds.find(path); sound != videoSounds.end()) v.sound = sound->second;
    if (auto titles = videoSoundTitles.find(path); titles != videoSoundTitles.end()) {
        v.soundTitles = titles->second;
    }
    v.hasLyrics = videosWithoutLyrics.count(path) == 0;
    videos.push_back(v);
    return static_cast<int>(videos.size());
}

// Released records stay in the list, so other handles keep their meaning and a test can still read
// them through videos. The pointer holds only until the next openVideo, whose push_back may move
// the records.
FakeVideo* FakePlatform::video(int handle) {
    if (handle < 1 || handle > static_cast<int>(videos.size())) return nullptr;
    FakeVideo* v = &videos[handle - 1];
    return v->released ? nullptr : v;
}

int64_t FakePlatform::videoLength(int handle) {
    FakeVideo* v = video(handle);
    return v && v->openingPumps == 0 ? v->length : -1;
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

// Leaves the video stopped at the new place, so it takes a playVideo to go on; moveVideo leaves
// the status alone.
void FakePlatform::seekVideo(int handle, int ms) {
    if (FakeVideo* v = video(handle)) {
        v->seeks.push_back(ms);
        v->status = 0;
        v->position = ms;
    }
}

// The status stays untouched: a held playing video still answers 1, but present skips it until the
// hold is lifted.
void FakePlatform::holdVideo(int handle, bool held) {
    if (FakeVideo* v = video(handle)) {
        v->held = held;
        v->holdCalls.push_back(held);
    }
}

void FakePlatform::moveVideo(int handle, int ms) {
    if (FakeVideo* v = video(handle)) {
        v->moves.push_back(ms);
        // Only the position is clamped: a move to -500 is recorded as -500 and lands on 0.
        v->position = std::max(ms, 0);
    }
}

void FakePlatform::fadeOutVideo(int handle, int fadeMs) {
    if (FakeVideo* v = video(handle)) {
        v->fadeOuts.push_back(fadeMs);
        v->status = 0;
    }
}

int FakePlatform::videoStatus(int handle) {
    FakeVideo* v = video(handle);
    // Checked before the status, since playVideo sets status 1 even on a video that is still
    // opening.
    if (v && v->openingPumps != 0) return kVideoOpening;
    return v ? v->status : -1;
}

int FakePlatform::videoPosition(int handle) {
    FakeVideo* v = video(handle);
    return v ? v->position : -1;
}

void FakePlatform::drawVideo(int x1, int y1, int x2, int y2, int handle) {
    calls.push_back(
        {.op = "video", .x = x1, .y = y1, .x2 = x2, .y2 = y2, .handle = handle, .mode = videoFit});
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

// Gives the first match in draw order. The pointer goes into calls, so clearCalls or another
// recorded draw can invalidate it.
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

SoundChoice FakePlatform::nextVideoSoundChoice(int handle) {
    FakeVideo* v = video(handle);
    if (!v) return {};
    ++v->soundChoiceCalls;
    if (v->openingPumps != 0) return {};  // nothing to choose while it opens
    // With 3 choices, index 2 wraps to 0; with one or none the call just reports the current
    // choice.
    if (v->sound.count > 1) v->sound.index = (v->sound.index + 1) % v->sound.count;
    SoundChoice choice = v->sound;
    const size_t index = static_cast<size_t>(choice.index);
    // The title goes into the returned copy only, cut to fit its array; an index past the titles
    // list leaves it unchanged.
    if (choice.kind == SoundChoiceKind::Track && index < v->soundTitles.size()) {
        std::snprintf(choice.title, sizeof choice.title, "%s", v->soundTitles[index].c_str());
    }
    return choice;
}

void FakePlatform::showVideoLyrics(int handle, bool shown) {
    if (FakeVideo* v = video(handle)) v->lyricsCalls.push_back(shown);
}

bool FakePlatform::videoHasLyrics(int handle) {
    const FakeVideo* v = video(handle);
    return v && v->hasLyrics;
}

void FakePlatform::setSoundKey(int semitones) {
    soundKey = semitones;
    soundKeyCalls.push_back(semitones);
}

void FakePlatform::setSoundTempo(int percent) {
    soundTempo = percent;
    soundTempoCalls.push_back(percent);
}

void FakePlatform::setSoundVolumeDb(int dB) {
    soundVolumeDb = dB;
    soundVolumeCalls.push_back(dB);
}

void FakePlatform::setSoundLoudnessMatched(bool on) {
    soundLoudnessMatched = on;
    // Counted even when the value stays the same, so repeated calls show.
    ++soundLoudnessMatchedCalls;
}
