// The glyph atlas: fonts found through fontconfig, glyphs rasterised once by FreeType
// into pages in memory, and code page 932 strings laid out as runs of those glyphs
// (decoded through glibc iconv) for a canvas to draw. Sizes are those of the 640 x 480
// layout; a string is laid out with glyphs rasterised at the layout's scale on the
// display, so text stays sharp however large the screen. No renderer: the canvas
// blends the glyphs from the pages, or uploads the pages.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/font_ptrs.h"
#include "text/cp932_text.h"

// One page of glyphs: white pixels whose alpha is the glyph's coverage, 0xAARRGGBB,
// side x side. A page never moves once made.
struct GlyphPage {
    static constexpr int kSide = 512;  // a page holds a few hundred glyphs of 30 px
    std::vector<uint32_t> pixels;
    // A stamp no other page or change has: it moves whenever a glyph is added, so a
    // canvas's copy of the page knows it is stale.
    uint64_t changes = 0;
};

// A glyph placed on the display: its pixels at src on page, its top left at (x, y).
struct PlacedGlyph {
    const GlyphPage* page = nullptr;
    SDL_Rect src{0, 0, 0, 0};
    int x = 0, y = 0;
};

// A string laid out: its glyphs in order (those without pixels left out).
struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;
};

class FontFace;

class GlyphAtlas {
public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // A face name in UTF-8, matched by fontconfig among fonts that cover Japanese;
    // thickness 0..9 becomes emboldening. Returns a font handle, -1 on failure.
    int createFontUtf8(const char* face, int size, int thickness);
    int createFont(const char* faceCp932, int size, int thickness);

    // How many display pixels one layout pixel covers; a new scale rasterises afresh
    // at that size.
    void setScale(double scale);

    // The string with its line box's top left at (x, y) on the display, as glyphs at
    // the display's scale, into run (emptied first). A bad font handle lays out
    // nothing.
    void layOut(int font, int x, int y, const char* textCp932, GlyphRun& run);
    // Width in layout pixels the string would advance; 0 for a bad handle.
    int measureText(int font, const char* textCp932);

private:
    struct FontSlot;
    FontFace* face(int font);       // at the layout's size
    FontFace* shownFace(int font);  // at the target's scale
    std::unique_ptr<FontFace> openFace(const FontSlot& slot, int pixelSize);

    FtLibraryPtr library_;
    bool fontconfigReady_ = false;
    Cp932Decoder decoder_;
    double scale_ = 1.0;
    std::vector<std::unique_ptr<FontSlot>> fonts_;
    uint32_t codepoints_[256];
};
