// Text: code page 932 bytes decoded through glibc iconv, fonts found through
// fontconfig, glyphs rasterised once by FreeType into texture atlases of the
// drawing renderer. Drawing a string is a row of cached quads.
#pragma once

#include "text/cp932_text.h"
#include "platform/font_ptrs.h"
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
    // Glyph atlases are textures of this renderer; it must outlive the TextRenderer.
    explicit TextRenderer(SDL_Renderer* renderer);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // A face name in UTF-8, matched by fontconfig among fonts that cover Japanese;
    // thickness 0..9 becomes emboldening. Returns a font handle, -1 on failure.
    int createFontUtf8(const char* face, int size, int thickness);
    int createFont(const char* faceCp932, int size, int thickness);

    // (x, y) is the top-left of the line box. A bad font handle draws nothing.
    void drawText(int font, int x, int y, const char* textCp932, SDL_Color color, DrawBlend blend);
    // Width in pixels the string would advance; 0 for a bad handle.
    int measureText(int font, const char* textCp932);

private:
    FontFace* face(int font);

    SDL_Renderer* renderer_;
    FtLibraryPtr library_;
    bool fontconfigReady_ = false;
    Cp932Decoder decoder_;
    std::vector<std::unique_ptr<FontFace>> fonts_;
    uint32_t codepoints_[256];
};
