/*
 * Steps a song key by semitones within its limits and writes it as CP932 text, the longer form
 * being the label followed by the mark.
 */
#include "selection/song_key.h"

#include <algorithm>
#include <cstdio>

namespace {

// キー
constexpr const char* kKeyLabel = "\x83L\x81[ ";
// 原曲
constexpr const char* kOriginalKey = "\x8C\xB4\x8B\xC8";
// ♯
constexpr const char* kSharp = "\x81\xF2";
// ♭
constexpr const char* kFlat = "\x81\xF3";

}  // namespace

int steppedKey(int key, int step) {
    // A press at a limit changes nothing: 6 with step +1 makes 7, clamped back to 6.
    return std::clamp(key + step, kSoundKeyLowest, kSoundKeyHighest);
}

void formatKeyMark(int key, char* out, int size) {
    if (key == 0) {
        std::snprintf(out, static_cast<size_t>(size), "%s", kOriginalKey);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s%d", key > 0 ? kSharp : kFlat, key > 0 ? key : -key);
    }
}

void formatKeyText(int key, char* out, int size) {
    char mark[16];
    formatKeyMark(key, mark, sizeof mark);
    std::snprintf(out, static_cast<size_t>(size), "%s%s", kKeyLabel, mark);
}
