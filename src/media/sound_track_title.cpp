#include "media/sound_track_title.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string metadataValue(const AVStream* st, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0);
    return e ? trimmed(e->value) : "";
}

}  // namespace

std::string soundTrackTitle(const AVStream* st) {
    if (!st) return "";
    std::string title = metadataValue(st, "title");
    if (!title.empty()) return title;
    std::string language = metadataValue(st, "language");
    return language == "und" ? "" : language;
}
