/*
 * Reads a stream's title from its metadata and turns such UTF-8 text into a bounded CP932 C
 * string. The lookup trims whitespace, so a blank title falls through to the language. The
 * conversion gathers the whole text first, then copies it out character by character.
 */
#include "media/sound_track_title.h"

#include "text/cp932_text.h"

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

bool isCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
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

void soundTitleAsCp932(std::string_view utf8, char (&out)[kSoundTitleSize]) {
    std::string cp932, part;
    while (!utf8.empty()) {
        // A negative result ends the loop; otherwise it is the offset of the character that
        // failed, and part holds the text before it.
        const long bad = utf8ToCp932(utf8, part);
        cp932 += part;
        if (bad < 0) break;
        cp932 += '?';
        size_t next = static_cast<size_t>(bad) + 1;  // past the whole UTF-8 character
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
        utf8.remove_prefix(next);
    }
    size_t n = 0;
    while (n < cp932.size()) {
        const size_t width = isCp932LeadByte(static_cast<unsigned char>(cp932[n])) ? 2 : 1;
        // The >= keeps a byte for the terminator: with two bytes left in out, a one-byte character
        // still fits but a two-byte one does not.
        if (n + width > cp932.size() || n + width >= sizeof out) break;
        for (size_t i = 0; i < width; ++i) {
            const unsigned char b = static_cast<unsigned char>(cp932[n + i]);
            out[n + i] = width == 1 && (b < 0x20 || b == 0x7F) ? ' ' : static_cast<char>(b);
        }
        n += width;
    }
    out[n] = '\0';
}
