#include "media/lyrics_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "text/cp932_text.h"

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            i++;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte first, C0/C1 or F5..FF
        }
        if (n - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; k++) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool startsWithBom(std::string_view s) {
    return s.substr(0, kUtf8Bom.size()) == kUtf8Bom;
}

}  // namespace

LyricsEncoding detectLyricsEncoding(std::string_view bytes) {
    if (startsWithBom(bytes)) return LyricsEncoding::Utf8Bom;
    return isValidUtf8(bytes) ? LyricsEncoding::Utf8 : LyricsEncoding::Cp932;
}

std::string lyricsTextToUtf8(std::string_view bytes, LyricsEncoding* found) {
    const LyricsEncoding e = detectLyricsEncoding(bytes);
    if (found) *found = e;
    std::string out;
    switch (e) {
        case LyricsEncoding::Utf8Bom: {
            // Valid or not after the mark, the file says it is UTF-8: a bad byte shows
            // as one replacement rather than turning the whole file into CP932.
            const std::string_view rest = bytes.substr(kUtf8Bom.size());
            if (isValidUtf8(rest)) return std::string(rest);
            for (size_t i = 0; i < rest.size(); i++) {
                const auto c = static_cast<unsigned char>(rest[i]);
                size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                len = std::min(len, rest.size() - i);
                if (isValidUtf8(rest.substr(i, len))) {
                    out.append(rest.substr(i, len));
                    i += len - 1;
                } else {
                    out.append("\xEF\xBF\xBD");
                }
            }
            return out;
        }
        case LyricsEncoding::Utf8:
            return std::string(bytes);
        case LyricsEncoding::Cp932:
            cp932ToUtf8(bytes, out);
            return out;
    }
    return out;
}

// ---- LRC ---------------------------------------------------------------------------

namespace {

struct LrcLine {
    int startMs;
    int order;                                       // the file's order, for lines at the same time
    std::vector<std::pair<int, std::string>> words;  // word time, its text; empty: no karaoke
    std::string lead;                                // text before the first word time
};

bool digitsAt(std::string_view s, size_t& i, int minDigits, int maxDigits, int& value) {
    int count = 0;
    value = 0;
    while (i < s.size() && count < maxDigits && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + (s[i] - '0');
        i++;
        count++;
    }
    return count >= minDigits;
}

// "mm:ss", "mm:ss.x", "mm:ss.xx", "mm:ss.xxx" (also with ':' before the fraction) at
// the whole of s, in milliseconds; -1 when s is not a time.
int parseLrcTime(std::string_view s) {
    size_t i = 0;
    int minutes = 0, seconds = 0;
    if (!digitsAt(s, i, 1, 4, minutes) || i >= s.size() || s[i] != ':') return -1;
    i++;
    if (!digitsAt(s, i, 1, 2, seconds) || seconds > 59) return -1;
    int ms = 0;
    if (i < s.size() && (s[i] == '.' || s[i] == ':')) {
        i++;
        const size_t from = i;
        int fraction = 0;
        if (!digitsAt(s, i, 1, 3, fraction)) return -1;
        const size_t digits = i - from;
        ms = digits == 1 ? fraction * 100 : digits == 2 ? fraction * 10 : fraction;
    }
    if (i != s.size()) return -1;
    return (minutes * 60 + seconds) * 1000 + ms;
}

// An [offset:] value as LRC players read it: spaces, a sign, digits, whatever follows
// them ignored (no digits: 0). False when it lies past kMaxLrcOffsetMs either way.
bool parseLrcOffset(std::string_view s, long long& ms) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        value = value * 10 + (s[i] - '0');
        if (value > kMaxLrcOffsetMs) return false;  // stops well before 64 bits can overflow
    }
    ms = negative ? -value : value;
    return true;
}

// "line 3: [offset:-99999999999999]", the text cut short at a character.
std::string lrcLineQuote(int number, std::string_view text) {
    constexpr size_t kQuoteBytes = 60;
    size_t cut = std::min(text.size(), kQuoteBytes);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    std::string out = "line " + std::to_string(number) + ": " + std::string(text.substr(0, cut));
    if (cut < text.size()) out += "\xE2\x80\xA6";
    return out;
}

// Braces and backslashes in a lyric would be read as ASS override tags: they are
// shown as their full-width forms. Line breaks and NULs would cut the event short.
void appendAssText(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '{') {
            out += "\xEF\xBD\x9B";
        } else if (c == '}') {
            out += "\xEF\xBD\x9D";
        } else if (c == '\\') {
            out += "\xEF\xBC\xBC";
        } else if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
}

// Splits a line's text at its <mm:ss.xx> word times.
void splitWords(std::string_view text, LrcLine& line) {
    size_t i = 0;
    std::string current;
    int currentTime = -1;
    while (i < text.size()) {
        if (text[i] == '<') {
            const size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                const int t = parseLrcTime(text.substr(i + 1, close - i - 1));
                if (t >= 0) {
                    if (currentTime < 0) {
                        line.lead = current;
                    } else {
                        line.words.emplace_back(currentTime, current);
                    }
                    current.clear();
                    currentTime = t;
                    i = close + 1;
                    continue;
                }
            }
        }
        current += text[i];
        i++;
    }
    if (currentTime < 0) {
        line.lead = current;
    } else {
        line.words.emplace_back(currentTime, current);
    }
}

void appendAssTime(std::string& out, int ms) {
    const int cs = std::max(ms, 0) / 10;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d.%02d", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    out += buf;
}

constexpr const char* kLrcHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 640\n"
    "PlayResY: 480\n"
    "WrapStyle: 0\n"
    "ScaledBorderAndShadow: yes\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
    "Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    // Sung text orange (&HBBGGRR), unsung white, a black outline readable on any video.
    "Style: "
    "Default,sans-serif,36,&H000080FF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,1,2,20,20,"
    "28,1\n"
    // A line without word times is shown whole, in the unsung colour.
    "Style: "
    "Line,sans-serif,36,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,1,2,20,20,"
    "28,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The line's ASS text: the lead sung from the line's start to the first word time,
// each word from its time to the next (the last to the line's end), in centiseconds
// rounded from the line's start so that the parts add up to the whole.
std::string karaokeText(const LrcLine& line, int endMs) {
    std::string out;
    if (line.words.empty()) {
        appendAssText(out, line.lead);
        return out;
    }
    auto cs = [&](int t) { return (std::clamp(t, line.startMs, endMs) - line.startMs + 5) / 10; };
    char tag[32];
    int at = line.startMs;
    const int firstWord = std::max(line.words.front().first, line.startMs);
    if (!line.lead.empty() || firstWord > line.startMs) {
        std::snprintf(tag, sizeof tag, "{\\k%d}", cs(firstWord) - cs(at));
        out += tag;
        appendAssText(out, line.lead);
        at = firstWord;
    }
    for (size_t k = 0; k < line.words.size(); k++) {
        const int from = std::max(line.words[k].first, at);
        const int to = k + 1 < line.words.size() ? std::max(line.words[k + 1].first, from) : endMs;
        std::snprintf(tag, sizeof tag, "{\\k%d}", std::max(cs(to) - cs(from), 0));
        out += tag;
        appendAssText(out, line.words[k].second);
        at = from;
    }
    return out;
}

}  // namespace

LrcConversion lrcToAss(std::string_view utf8) {
    LrcConversion result;
    std::vector<LrcLine> lines;
    long long offsetMs = 0;
    int order = 0;
    int lineNumber = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t eol = utf8.find('\n', pos);
        if (eol == std::string_view::npos) eol = utf8.size();
        std::string_view line = utf8.substr(pos, eol - pos);
        pos = eol + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view wholeLine = line;

        // Leading tags: times, or metadata such as [offset:+250].
        std::vector<int> times;
        while (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) break;
            const std::string_view tag = line.substr(1, close - 1);
            const int t = parseLrcTime(tag);
            if (t >= 0) {
                times.push_back(t);
            } else if (tag.substr(0, 7) == "offset:") {
                long long value = 0;
                if (parseLrcOffset(tag.substr(7), value)) {
                    offsetMs = value;
                } else {
                    result.refusedOffset = lrcLineQuote(lineNumber, wholeLine);
                }
            } else {
                break;  // text that starts with a bracket
            }
            line.remove_prefix(close + 1);
        }
        for (int t : times) {
            if (static_cast<int>(lines.size()) >= kMaxLyricsEvents) {
                result.dropped++;
                continue;
            }
            LrcLine l{t, order++, {}, {}};
            splitWords(line, l);
            lines.push_back(std::move(l));
        }
    }
    if (lines.empty()) return result;
    // [offset] applies to the whole file wherever it stands; positive shows lines sooner.
    // Times are below 10 000 minutes and the offset within hours: no sum leaves an int.
    auto shifted = [&](int t) { return static_cast<int>(std::max<long long>(t - offsetMs, 0)); };
    for (LrcLine& l : lines) {
        l.startMs = shifted(l.startMs);
        for (auto& w : l.words) w.first = shifted(w.first);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const LrcLine& a, const LrcLine& b) {
        return a.startMs < b.startMs || (a.startMs == b.startMs && a.order < b.order);
    });

    result.ass = kLrcHeader;
    for (size_t k = 0; k < lines.size(); k++) {
        const LrcLine& l = lines[k];
        // A line lasts until the next line with a later time; the last one until its
        // last word time or kLrcLastLineMs, whichever is later.
        int endMs = -1;
        for (size_t j = k + 1; j < lines.size() && endMs < 0; j++) {
            if (lines[j].startMs > l.startMs) endMs = lines[j].startMs;
        }
        if (endMs < 0) {
            endMs = l.startMs + kLrcLastLineMs;
            if (!l.words.empty()) endMs = std::max(endMs, l.words.back().first + 1000);
        }
        if (!l.words.empty()) result.wordTimed = true;
        const std::string text = karaokeText(l, endMs);
        if (text.empty() || text.find_first_not_of(' ') == std::string::npos)
            continue;  // a blank line ends the last
        result.ass += "Dialogue: 0,";
        appendAssTime(result.ass, l.startMs);
        result.ass += ',';
        appendAssTime(result.ass, endMs);
        result.ass += l.words.empty() ? ",Line,,0,0,0,," : ",Default,,0,0,0,,";
        result.ass += text;
        result.ass += '\n';
        result.lines++;
    }
    if (result.lines == 0) result.ass.clear();
    return result;
}
