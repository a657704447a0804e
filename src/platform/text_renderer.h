// Text: code page 932 bytes decoded through glibc iconv, fonts found through
// fontconfig, glyphs rasterised once by FreeType into texture atlases of the
// drawing renderer. Drawing a string is a row of cached quads.
#pragma once

#include "platform/owned_ptrs.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Code page 932 to Unicode code points with one reused iconv descriptor ("CP932",
// where 81 60 is U+FF5E, not the wave dash of plain Shift_JIS).
class Cp932Decoder {
public:
    // Stands for a byte that is not code page 932; fonts draw their replacement glyph.
    static constexpr uint32_t kReplacement = 0xFFFD;

    Cp932Decoder();
    ~Cp932Decoder();
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    bool ok() const;
    // Decodes up to capacity code points from text (left bytes), advancing both.
    // An invalid byte gives one kReplacement and decoding goes on with the next
    // byte; an incomplete character at the end gives one kReplacement and ends.
    int decode(const char*& text, size_t& left, uint32_t* out, int capacity);

private:
    static constexpr int kChunk = 256;  // code points converted per iconv call
    void* descriptor_;                  // iconv_t
    char bytes_[kChunk * 4];
};

// Code page 932 to UTF-8 for names handed to the system (font faces): cp932ToUtf8
// (cp932_text.h) into a fixed buffer, cut between characters. Invalid bytes are
// dropped. Not for the drawing path.
void cp932ToUtf8Buffer(const char* text, char* out, size_t outSize);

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
