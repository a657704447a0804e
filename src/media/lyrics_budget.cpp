#include "media/lyrics_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

// A glyph's box in ems: as wide as its size (an ideograph), as high as its ascender to
// its descender.
constexpr double kGlyphWidthEm = 1.0;
constexpr double kGlyphHeightEm = 1.25;
// libass's own bounds on the two blurs; larger values draw as these.
constexpr double kMaxBlur = 100.0;
constexpr double kMaxBe = 127.0;
// How far a unit of \blur spreads past the glyph.
constexpr double kBlurReach = 3.0;
// Without ScaledBorderAndShadow, outlines and blur are in the video's pixels: a script
// this many screens high over a video of this few lines draws them that much wider.
constexpr double kFewestVideoLines = 240.0;
// Any value past this is taken as this: a line anywhere near it is left out anyway.
constexpr double kValueCap = 1e9;
// \p levels past this draw nothing visible.
constexpr int kMaxDrawingLevel = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at the start of s, after spaces (sign, digits, fraction,
// exponent), as libass reads tag values; 0 when there is none. used: where it ends.
double leadingNumber(std::string_view s, size_t* used = nullptr) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double value = 0;
    bool any = false;
    for (; i < s.size() && isDigit(s[i]); i++, any = true)
        value = std::min(value * 10 + (s[i] - '0'), kValueCap);
    if (i < s.size() && s[i] == '.') {
        double unit = 0.1;
        for (i++; i < s.size() && isDigit(s[i]); i++, any = true, unit /= 10) value += (s[i] - '0') * unit;
    }
    if (any && i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E') &&
        (isDigit(s[i + 1]) ||
         ((s[i + 1] == '+' || s[i + 1] == '-') && i + 2 < s.size() && isDigit(s[i + 2])))) {
        size_t j = i + 1;
        const bool down = s[j] == '-';
        if (s[j] == '+' || s[j] == '-') j++;
        int exponent = 0;
        for (; j < s.size() && isDigit(s[j]); j++) exponent = std::min(exponent * 10 + (s[j] - '0'), 100);
        value = std::min(value * std::pow(10.0, down ? -exponent : exponent), kValueCap);
        i = j;
    }
    if (used) *used = any ? i : 0;
    if (!any) return 0;
    return negative ? -value : value;
}

// The box around a drawing's points ("m 0 0 l 100 0 100 100"), in its own units.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    double width() const { return any ? x1 - x0 : 0; }
    double height() const { return any ? y1 - y0 : 0; }
};

Box drawingBox(std::string_view d) {
    Box box;
    bool isX = true;
    double x = 0;
    for (size_t i = 0; i < d.size();) {
        size_t used = 0;
        const double v = leadingNumber(d.substr(i), &used);
        if (used == 0) {
            i++;
            continue;
        }
        i += used;
        if (isX) {
            x = v;
        } else if (!box.any) {
            box = {x, v, x, v, true};
        } else {
            box.x0 = std::min(box.x0, x);
            box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, v);
            box.y1 = std::max(box.y1, v);
        }
        isX = !isX;
    }
    return box;
}

bool hasDrawingCommand(std::string_view s) {
    return s.find_first_of("mnlbspc") != std::string_view::npos;
}

// The size a style gives, as libass reads it.
struct StyleSize {
    double fs = 18, sx = 1, sy = 1, spacing = 0, border = 0, blur = 0;
    bool turned = false;
};

StyleSize sizeOf(const ASS_Style* style) {
    StyleSize s;
    if (!style) return s;
    s.fs = std::isfinite(style->FontSize) && style->FontSize > 0 ? std::min(style->FontSize, kValueCap) : 18;
    s.sx = std::isfinite(style->ScaleX) ? std::clamp(style->ScaleX, 0.0, kValueCap) : 1;
    s.sy = std::isfinite(style->ScaleY) ? std::clamp(style->ScaleY, 0.0, kValueCap) : 1;
    s.spacing = std::isfinite(style->Spacing) ? std::min(std::abs(style->Spacing), kValueCap) : 0;
    // A box behind the text (BorderStyle 3) is as wide as its outline.
    s.border = std::isfinite(style->Outline) ? std::clamp(style->Outline, 0.0, kValueCap) : 0;
    s.blur = std::isfinite(style->Blur) ? std::clamp(style->Blur, 0.0, kMaxBlur) : 0;
    s.turned = std::isfinite(style->Angle) && style->Angle != 0;
    return s;
}

// One event's text read as libass lays it out, keeping the largest of each size it
// reaches: a later tag or the end of a \t never makes the glyphs after it count smaller.
class LineWalk {
public:
    LineWalk(const ASS_Track* track, const ASS_Style* style) : track_(track), style_(sizeOf(style)) {
        cur_ = style_;
        peak_ = style_;
    }

    void text(std::string_view t) {
        size_t i = 0;
        while (i < t.size()) {
            if (t[i] == '{') {
                const size_t close = t.find('}', i + 1);
                if (close != std::string_view::npos) {
                    tags(t.substr(i + 1, close - i - 1));
                    i = close + 1;
                    continue;
                }
            }
            size_t next = t.find('{', i + 1);
            if (next == std::string_view::npos) next = t.size();
            segment(t.substr(i, next - i));
            i = next;
        }
    }

    double area(double screenWidth) const {
        const double pad = 2 * (peak_.border * borderScale() + kBlurReach * peak_.blur * borderScale() + be_);
        const double wide = advance_ + fax_ * height_;
        const double high = height_ + fay_ * advance_;
        // Lines the text wraps into: each glyph row has its own bitmaps.
        int rows = breaks_ + 1;
        if (wraps_ && screenWidth > 0) rows += static_cast<int>(std::min(advance_ / screenWidth, 1e6));
        double a = 0;
        if (turned_ || peak_.turned) {
            // Turned, a row's bitmap is the square around it.
            const double side = wide + rows * (high + pad);
            a = side * side;
        } else {
            a = (wide + rows * pad) * (high + pad);
        }
        return std::min(a + clipArea_, kValueCap * kValueCap);
    }

private:
    double borderScale() const {
        return track_->ScaledBorderAndShadow ? 1.0
                                             : std::max(1.0, lyricsScriptHeight(track_) / kFewestVideoLines);
    }

    void segment(std::string_view s) {
        if (drawing_ > 0) {
            const Box box = drawingBox(s);
            const double unit = std::ldexp(1.0, -(drawing_ - 1));
            advance_ += box.width() * unit * peak_.sx;
            height_ = std::max(height_, box.height() * unit * peak_.sy);
            return;
        }
        for (size_t i = 0; i < s.size(); i++) {
            const auto c = static_cast<unsigned char>(s[i]);
            if ((c & 0xC0) == 0x80) continue;  // inside a character
            if (c == '\\' && i + 1 < s.size() && (s[i + 1] == 'N' || s[i + 1] == 'n')) {
                breaks_++;
                i++;
                continue;
            }
            advance_ += peak_.fs * kGlyphWidthEm * peak_.sx + peak_.spacing * std::max(peak_.sx, 1.0);
            height_ = std::max(height_, peak_.fs * kGlyphHeightEm * peak_.sy);
        }
    }

    void reach(double& peak, double value) { peak = std::max(peak, value); }

    // The tags of an override block, or of a \t's target (animated).
    void tags(std::string_view b) {
        size_t i = b.find('\\');
        while (i != std::string_view::npos) {
            const size_t nameAt = i + 1;
            size_t end = nameAt;
            while (end < b.size() && b[end] != '\\' && b[end] != '(') end++;
            std::string_view head = b.substr(nameAt, end - nameAt);
            std::string_view args;
            size_t next = end;
            if (end < b.size() && b[end] == '(') {
                int depth = 0;
                size_t j = end;
                for (; j < b.size(); j++) {
                    if (b[j] == '(') depth++;
                    if (b[j] == ')' && --depth == 0) break;
                }
                args = b.substr(end + 1, std::min(j, b.size()) - end - 1);
                next = j < b.size() ? j + 1 : b.size();
            }
            tag(head, args);
            i = b.find('\\', next);
        }
    }

    static bool starts(std::string_view s, std::string_view name, std::string_view& arg) {
        if (s.substr(0, name.size()) != name) return false;
        arg = s.substr(name.size());
        return true;
    }

    void tag(std::string_view head, std::string_view parens) {
        std::string_view a;
        if (starts(head, "xbord", a) || starts(head, "ybord", a) || starts(head, "bord", a)) {
            reach(peak_.border, std::clamp(leadingNumber(a), 0.0, kValueCap));
        } else if (starts(head, "fax", a)) {
            reach(fax_, std::abs(leadingNumber(a)));
        } else if (starts(head, "fay", a)) {
            reach(fay_, std::abs(leadingNumber(a)));
        } else if (starts(head, "iclip", a) || starts(head, "clip", a)) {
            clip(parens);
        } else if (starts(head, "blur", a)) {
            reach(peak_.blur, std::clamp(leadingNumber(a), 0.0, kMaxBlur));
        } else if (starts(head, "be", a)) {
            reach(be_, std::clamp(leadingNumber(a), 0.0, kMaxBe));
        } else if (starts(head, "frx", a) || starts(head, "fry", a) || starts(head, "frz", a) ||
                   starts(head, "fr", a)) {
            if (leadingNumber(a) != 0) turned_ = true;
        } else if (starts(head, "fscx", a)) {
            cur_.sx = a.empty() ? style_.sx : std::clamp(leadingNumber(a) / 100, 0.0, kValueCap);
            reach(peak_.sx, cur_.sx);
        } else if (starts(head, "fscy", a)) {
            cur_.sy = a.empty() ? style_.sy : std::clamp(leadingNumber(a) / 100, 0.0, kValueCap);
            reach(peak_.sy, cur_.sy);
        } else if (starts(head, "fsc", a)) {
            cur_.sx = style_.sx;
            cur_.sy = style_.sy;
        } else if (starts(head, "fsp", a)) {
            reach(peak_.spacing, std::min(std::abs(leadingNumber(a)), kValueCap));
        } else if (starts(head, "fs", a)) {
            // "+n" and "-n" grow or shrink the size by a tenth of itself n times over.
            double v = leadingNumber(a);
            if (!a.empty() && (a.front() == '+' || a.front() == '-')) v = cur_.fs * (1 + v / 10);
            cur_.fs = v > 0 ? std::min(v, kValueCap) : style_.fs;
            reach(peak_.fs, cur_.fs);
        } else if (starts(head, "pbo", a) || starts(head, "pos", a)) {
        } else if (starts(head, "p", a)) {
            drawing_ = static_cast<int>(std::clamp(leadingNumber(a), 0.0, double(kMaxDrawingLevel)));
        } else if (starts(head, "q", a)) {
            wraps_ = static_cast<int>(leadingNumber(a)) != 2;
        } else if (starts(head, "r", a)) {
            restyle(a);
        } else if (head == "t") {
            const size_t first = parens.find('\\');
            if (first != std::string_view::npos) tags(parens.substr(first));
        }
    }

    void restyle(std::string_view name) {
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        StyleSize s = style_;
        for (int k = 0; !name.empty() && k < track_->n_styles; k++) {
            if (track_->styles[k].Name && name == track_->styles[k].Name) s = sizeOf(&track_->styles[k]);
        }
        cur_ = s;
        reach(peak_.fs, s.fs);
        reach(peak_.sx, s.sx);
        reach(peak_.sy, s.sy);
        reach(peak_.spacing, s.spacing);
        reach(peak_.border, s.border);
        reach(peak_.blur, s.blur);
        peak_.turned = peak_.turned || s.turned;
    }

    // A vector clip is drawn as a mask as large as itself: "scale, drawing" or "drawing".
    void clip(std::string_view args) {
        if (!hasDrawingCommand(args)) return;  // a rectangle costs nothing
        int level = 1;
        const size_t comma = args.find(',');
        if (comma != std::string_view::npos) {
            level = static_cast<int>(
                std::clamp(leadingNumber(args.substr(0, comma)), 1.0, double(kMaxDrawingLevel)));
            args.remove_prefix(comma + 1);
        }
        const Box box = drawingBox(args);
        const double unit = std::ldexp(1.0, -(level - 1));
        clipArea_ = std::min(clipArea_ + box.width() * unit * box.height() * unit, kValueCap * kValueCap);
    }

    const ASS_Track* track_;
    const StyleSize style_;
    StyleSize cur_, peak_;
    double be_ = 0, fax_ = 0, fay_ = 0;
    bool turned_ = false;
    bool wraps_ = true;
    int drawing_ = 0;
    double advance_ = 0, height_ = 0;
    int breaks_ = 0;
    double clipArea_ = 0;
};

}  // namespace

double lyricsScriptHeight(const ASS_Track* track) {
    // libass's defaults for a script that leaves out its resolution.
    const int x = track->PlayResX, y = track->PlayResY;
    if (y > 0) return y;
    if (x <= 0) return 288;
    return x == 1280 ? 1024 : x * 3.0 / 4.0;
}

double lyricsLineScreens(const ASS_Track* track, const ASS_Event& event) {
    const ASS_Style* style = nullptr;
    if (track->n_styles > 0)
        style = &track->styles[event.Style >= 0 && event.Style < track->n_styles ? event.Style : 0];
    LineWalk walk(track, style);
    if (event.Text) walk.text(event.Text);
    const double height = lyricsScriptHeight(track);
    double width = track->PlayResX > 0 ? track->PlayResX : height * 4 / 3;
    width = track->WrapStyle == 2 ? 0 : width;
    return walk.area(width) / (height * height);
}

LargeLyricsLine largeLyricsLine(const ASS_Event& event, double screens, bool crowded) {
    constexpr size_t kExcerptBytes = 64;
    LargeLyricsLine line;
    line.startMs = event.Start;
    line.screens = screens;
    line.crowded = crowded;
    const std::string_view text = event.Text ? event.Text : "";
    size_t cut = std::min(text.size(), kExcerptBytes);
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    line.excerpt = std::string(text.substr(0, cut));
    if (cut < text.size()) line.excerpt += "\xE2\x80\xA6";
    return line;
}

std::string describeLargeLine(const LargeLyricsLine& line) {
    const long long cs = std::max(line.startMs, 0LL) / 10;
    char head[96];
    std::snprintf(head, sizeof head, "the line at %lld:%02lld:%02lld.%02lld", cs / 360000, cs / 6000 % 60,
                  cs / 100 % 60, cs % 100);
    char tail[128];
    if (line.crowded) {
        std::snprintf(tail, sizeof tail, " would draw, with the lines beside it, over %.0f screens at once",
                      kMaxShownScreens);
    } else {
        std::snprintf(tail, sizeof tail, " would draw %.0f screens (at most %.0f)", std::ceil(line.screens),
                      kMaxLineScreens);
    }
    return std::string(head) + " \"" + line.excerpt + "\"" + tail;
}
