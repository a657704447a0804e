// libFuzzer target: any bytes as a CP932 text, decoded and drawn with the default
// font into a software-rendered 640 x 480 surface. Nothing may crash or read out of
// bounds; decoding never yields more code points than there are bytes.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/draw/glyph_atlas.h"
#include "platform/draw/software/rotated_blit.h"

namespace {

struct Target {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    GlyphAtlas text;
    GlyphRun run;
    int font = text.createFont(
        "\x82l\x82r \x83S\x83V\x83"
        "b\x83N",
        16, 6);  // ＭＳ ゴシック
    Cp932Decoder decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Target* t = new Target;  // lives for the whole run, like the player's fonts
    if (size < 2) return 0;
    const int x = static_cast<int8_t>(data[0]) * 6;  // also off the left and right edges
    const int y = static_cast<int8_t>(data[1]) * 4;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.c_str();  // the system's texts end at their NUL

    const char* p = text.data();
    size_t left = text.size();
    uint32_t out[64];
    size_t total = 0;
    while (left > 0) {
        size_t before = left;
        int n = t->decoder.decode(p, left, out, 64);
        total += static_cast<size_t>(n);
        if (left >= before && n == 0) std::abort();  // no progress: would hang
    }
    if (total > text.size()) std::abort();

    const PixelBuffer pixels{static_cast<uint32_t*>(t->surface->pixels), t->surface->w, t->surface->h,
                             t->surface->pitch / 4};
    t->text.layOut(t->font, x, y, text.c_str(), t->run);
    for (const PlacedGlyph& g : t->run.glyphs) {
        const uint32_t* at = &g.page->pixels[size_t(g.src.y) * GlyphPage::kSide + size_t(g.src.x)];
        const ConstPixelBuffer from{at, g.src.w, g.src.h, GlyphPage::kSide};
        blitStraight(pixels, from, g.x, g.y, BlitModulation{});
    }
    return 0;
}
