// Text: code page 932 bytes decoded through glibc iconv, fonts found through
// fontconfig, glyphs rasterised once by FreeType into atlas pages in memory.
// Drawing a string blends a row of cached glyphs into the target's pixels. Sizes are those of
// the 640 x 480 layout; a string is drawn with glyphs rasterised at the layout's
// scale on the display, so text stays sharp however large the screen.
#pragma once

#include "text/cp932_text.h"
#include "platform/font_ptrs.h"
#include "platform/rotated_blit.h"
#include "platform/sdl_ptrs.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// How drawing is blended onto the target: the SDL mode and the alpha modulation.
struct DrawBlend {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255;
};

class FontFace;

class TextRenderer {
public:
    // Text lands on what this renderer has drawn; it must outlive the TextRenderer.
    explicit TextRenderer(SDL_Renderer* renderer);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // A face name in UTF-8, matched by fontconfig among fonts that cover Japanese;
    // thickness 0..9 becomes emboldening. Returns a font handle, -1 on failure.
    int createFontUtf8(const char* face, int size, int thickness);
    int createFont(const char* faceCp932, int size, int thickness);

    // The renderer the glyphs are drawn over and how many of its pixels one layout
    // pixel covers; a new scale rasterises afresh at that size.
    void setTarget(SDL_Renderer* renderer, double scale);

    // (x, y) is the top-left of the line box in the renderer's pixels, the glyphs
    // at the target's scale, blended straight into target (the renderer's own
    // pixels, its viewport's). A bad font handle draws nothing. Returns the box of
    // target's pixels the glyphs covered (empty when none).
    SDL_Rect drawText(int font, int x, int y, const char* textCp932, SDL_Color color, DrawBlend blend,
                      const PixelBuffer& target);
    // Width in layout pixels the string would advance; 0 for a bad handle.
    int measureText(int font, const char* textCp932);

private:
    struct FontSlot;
    FontFace* face(int font);         // at the layout's size
    FontFace* shownFace(int font);    // at the target's scale
    std::unique_ptr<FontFace> openFace(const FontSlot& slot, int pixelSize);

    SDL_Renderer* renderer_;
    FtLibraryPtr library_;
    bool fontconfigReady_ = false;
    Cp932Decoder decoder_;
    double scale_ = 1.0;
    std::vector<std::unique_ptr<FontSlot>> fonts_;
    uint32_t codepoints_[256];
};
