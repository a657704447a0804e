#include "platform/draw/glyph_atlas.h"

#include "platform/platform_log.h"
#include "text/cp932_text.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr int kAtlasSide = GlyphPage::kSide;

// Every page's every change gets a stamp of its own, never given twice: a page made
// where an earlier one was freed is never taken for it.
uint64_t nextPageStamp() {
    static uint64_t last = 0;
    return ++last;
}

// Empty pixels kept around each glyph so scaled or filtered copies never bleed.
constexpr int kAtlasPadding = 1;
// Emboldening per unit of thickness and pixel of size, in 26.6 units divided by
// this: thickness 6 at 16 px widens strokes by about half a pixel, 9 at 30 px by
// about 1.3 px, bold but still open.
constexpr int kEmboldenDivisor = 200;
// Thickness runs 0..9 as the system gives it.
constexpr int kMaxThickness = 9;
// Drawn in place of characters the font has no glyph for, in order of preference:
// the replacement character, the geta mark of Japanese typesetting, a question mark.
constexpr uint32_t kReplacementCandidates[] = {0xFFFD, 0x3013, '?'};

}  // namespace

// ---------------------------------------------------------------------------
// FontFace: one FreeType face at one size with its glyph atlas.

struct Glyph {
    int page = -1;      // atlas page, -1 for a glyph without pixels
    SDL_Rect src{};     // where it sits on the page
    int left = 0;       // from the pen position to the bitmap's left edge
    int top = 0;        // from the baseline up to the bitmap's top edge
    int advance26 = 0;  // pen advance, 26.6 fixed point
};

class FontFace {
public:
    FontFace(FT_Face face, int size, int thickness) : face_(face) {
        FT_Set_Pixel_Sizes(face_.get(), 0, FT_UInt(size));
        thickness = std::clamp(thickness, 0, kMaxThickness);
        strength26_ = thickness * size * 64 / kEmboldenDivisor;
        ascent_ = int((face_->size->metrics.ascender + 63) >> 6);
        for (uint32_t cp : kReplacementCandidates) {
            replacementIndex_ = FT_Get_Char_Index(face_.get(), cp);
            if (replacementIndex_ != 0) break;
        }
        glyphs_.reserve(512);
    }

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int ascent() const { return ascent_; }

    const Glyph& glyph(uint32_t cp) {
        auto it = glyphs_.find(cp);
        if (it != glyphs_.end()) return it->second;
        return glyphs_.emplace(cp, rasterise(cp)).first->second;
    }

    const GlyphPage* page(const Glyph& g) const { return pages_[size_t(g.page)].get(); }

private:
    Glyph rasterise(uint32_t cp) {
        Glyph g;
        if (cp < 0x20 || cp == 0x7F) return g;  // control characters take no room
        FT_UInt index = cp == Cp932Decoder::kReplacement ? 0 : FT_Get_Char_Index(face_.get(), cp);
        if (index == 0) index = replacementIndex_;
        if (FT_Load_Glyph(face_.get(), index, FT_LOAD_NO_BITMAP) != 0) return g;
        FT_GlyphSlot slot = face_->glyph;
        g.advance26 = int(slot->advance.x);
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && strength26_ > 0) {
            FT_Outline_Embolden(&slot->outline, strength26_);
            g.advance26 += strength26_;
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
        const int w = int(bm.width), h = int(bm.rows);
        SDL_Rect spot;
        int pageIndex = 0;
        if (!place(w, h, spot, pageIndex)) return g;

        std::vector<uint32_t>& page = pages_[size_t(pageIndex)]->pixels;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = bm.buffer + y * bm.pitch;
            uint32_t* out = &page[size_t(spot.y + y) * kAtlasSide + size_t(spot.x)];
            for (int x = 0; x < w; ++x) out[x] = uint32_t(row[x]) << 24 | 0x00FFFFFFu;
        }
        pages_[size_t(pageIndex)]->changes = nextPageStamp();
        g.page = pageIndex;
        g.src = spot;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        return g;
    }

    // Shelf packing: glyphs go left to right in rows as tall as the tallest so far.
    bool place(int w, int h, SDL_Rect& spot, int& pageIndex) {
        const int pw = w + kAtlasPadding, ph = h + kAtlasPadding;
        if (pw + kAtlasPadding > kAtlasSide || ph + kAtlasPadding > kAtlasSide) return false;
        if (pages_.empty() || shelfX_ + pw > kAtlasSide) {
            shelfX_ = kAtlasPadding;
            shelfY_ += shelfH_;
            shelfH_ = 0;
        }
        if (pages_.empty() || shelfY_ + ph > kAtlasSide) {
            if (!addPage()) return false;
            shelfX_ = shelfY_ = kAtlasPadding;
            shelfH_ = 0;
        }
        spot = SDL_Rect{shelfX_, shelfY_, w, h};
        pageIndex = int(pages_.size()) - 1;
        shelfX_ += pw;
        shelfH_ = std::max(shelfH_, ph);
        return true;
    }

    bool addPage() {
        auto page = std::make_unique<GlyphPage>();
        page->pixels.assign(size_t(kAtlasSide) * kAtlasSide, 0x00FFFFFFu);
        page->changes = nextPageStamp();
        pages_.push_back(std::move(page));
        return true;
    }

    FtFacePtr face_;
    int strength26_ = 0;
    int ascent_ = 0;
    FT_UInt replacementIndex_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    // Glyph atlas pages in memory: a software canvas blends glyphs from them by its own
    // loops, several times quicker at full-HD sizes than SDL's software blender with
    // colour and alpha modulation.
    std::vector<std::unique_ptr<GlyphPage>> pages_;
    int shelfX_ = kAtlasPadding, shelfY_ = kAtlasPadding, shelfH_ = 0;
};

// ---------------------------------------------------------------------------
// GlyphAtlas

// A created font: where its face is, and its faces at the layout's size and at the
// size it is shown at (the same when the scale is 1).
struct GlyphAtlas::FontSlot {
    std::string file;
    int index = 0;
    int size = 0;
    int thickness = 0;
    std::unique_ptr<FontFace> layout;
    std::unique_ptr<FontFace> shown;
};

GlyphAtlas::GlyphAtlas() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
        library_.reset(library);
    else
        platformLog(LogLevel::Warn, "FreeType could not start; no text will be drawn");
    fontconfigReady_ = FcInit() == FcTrue;
    if (!fontconfigReady_) platformLog(LogLevel::Warn, "fontconfig could not start");
    if (!decoder_.ok()) platformLog(LogLevel::Warn, "iconv has no CP932 converter");
}

GlyphAtlas::~GlyphAtlas() {
    fonts_.clear();  // their faces before the library
    library_.reset();
    // FcFini is not called: fontconfig's caches are shared by the process and
    // finishing them while SDL or another user holds a config is unsafe.
}

int GlyphAtlas::createFont(const char* faceCp932, int size, int thickness) {
    std::string face;  // a name for fontconfig: bytes that are not CP932 are dropped
    if (faceCp932) cp932ToUtf8(faceCp932, face, "");
    return createFontUtf8(face.c_str(), size, thickness);
}

int GlyphAtlas::createFontUtf8(const char* face, int size, int thickness) {
    if (library_ == nullptr || !fontconfigReady_ || face == nullptr || size <= 0) return -1;

    // "<face>:lang=ja": without the language a face name that no installed font
    // carries falls back to a default that has no Japanese glyphs at all.
    char pattern[600];
    size_t n = 0;
    for (const char* p = face; *p != '\0' && n + 2 < 512; ++p) {
        if (*p == '\\' || *p == '-' || *p == ':' || *p == ',') pattern[n++] = '\\';
        pattern[n++] = *p;
    }
    std::snprintf(pattern + n, sizeof pattern - n, ":lang=ja");

    FcPatternPtr query(FcNameParse(reinterpret_cast<const FcChar8*>(pattern)));
    if (!query) return -1;
    FcConfigSubstitute(nullptr, query.get(), FcMatchPattern);
    FcDefaultSubstitute(query.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(nullptr, query.get(), &result));
    query.reset();
    if (!match) {
        platformLog(LogLevel::Warn, "font \"%s\": no match", face);
        return -1;
    }
    FcChar8* file = nullptr;
    auto slot = std::make_unique<FontSlot>();
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &slot->index);
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch)
        slot->file = reinterpret_cast<const char*>(file);
    match.reset();  // file points into it
    slot->size = size;
    slot->thickness = thickness;
    slot->layout = openFace(*slot, size);
    if (!slot->layout) {
        platformLog(LogLevel::Warn, "font \"%s\": cannot open %s", face,
                    slot->file.empty() ? "(no file)" : slot->file.c_str());
        return -1;
    }
    platformLog(LogLevel::Info, "font \"%s\" %d px thickness %d: %s", face, size, thickness,
                slot->file.c_str());
    fonts_.push_back(std::move(slot));
    return int(fonts_.size()) - 1;
}

std::unique_ptr<FontFace> GlyphAtlas::openFace(const FontSlot& slot, int pixelSize) {
    FT_Face ftFace = nullptr;
    if (slot.file.empty() || FT_New_Face(library_.get(), slot.file.c_str(), slot.index, &ftFace) != 0)
        return nullptr;
    return std::make_unique<FontFace>(ftFace, pixelSize, slot.thickness);
}

void GlyphAtlas::setScale(double scale) {
    if (!(scale > 0.0)) scale = 1.0;
    if (scale == scale_) return;
    for (std::unique_ptr<FontSlot>& slot : fonts_) slot->shown.reset();
    scale_ = scale;
}

FontFace* GlyphAtlas::face(int font) {
    if (font < 0 || size_t(font) >= fonts_.size()) return nullptr;
    return fonts_[size_t(font)]->layout.get();
}

FontFace* GlyphAtlas::shownFace(int font) {
    if (font < 0 || size_t(font) >= fonts_.size()) return nullptr;
    FontSlot& slot = *fonts_[size_t(font)];
    if (scale_ == 1.0) return slot.layout.get();
    if (!slot.shown) slot.shown = openFace(slot, std::max(1, int(std::lround(slot.size * scale_))));
    return slot.shown.get();
}

void GlyphAtlas::layOut(int font, int x, int y, const char* text, GlyphRun& run) {
    run.glyphs.clear();
    FontFace* f = shownFace(font);
    if (f == nullptr || text == nullptr) return;
    const int baseline = y + f->ascent();
    int pen26 = x * 64;
    size_t left = std::strlen(text);
    while (left > 0) {
        const int count = decoder_.decode(text, left, codepoints_, int(std::size(codepoints_)));
        if (count == 0) break;
        for (int i = 0; i < count; ++i) {
            const Glyph& g = f->glyph(codepoints_[i]);
            if (g.page >= 0)
                run.glyphs.push_back(
                    PlacedGlyph{f->page(g), g.src, ((pen26 + 32) >> 6) + g.left, baseline - g.top});
            pen26 += g.advance26;
        }
    }
}

int GlyphAtlas::measureText(int font, const char* text) {
    FontFace* f = face(font);
    if (f == nullptr || text == nullptr) return 0;
    int pen26 = 0;
    size_t left = std::strlen(text);
    while (left > 0) {
        const int count = decoder_.decode(text, left, codepoints_, int(std::size(codepoints_)));
        if (count == 0) break;
        for (int i = 0; i < count; ++i) pen26 += f->glyph(codepoints_[i]).advance26;
    }
    return (pen26 + 63) >> 6;
}
