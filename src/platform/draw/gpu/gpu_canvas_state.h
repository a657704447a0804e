// The GPU canvas's state, shared by the files that draw it: the render target, the
// images' textures, the glyph pages' textures and the mask screen's two textures.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw/gpu/gpu_canvas.h"
#include "platform/sdl_ptrs.h"

struct GlyphPage;

namespace draw {

struct GpuImage {
    std::string path;             // read again when the renderer lost its textures
    SdlPtr<SDL_Texture> texture;  // drawable images, as loaded
    SdlPtr<SDL_Texture> opaque;   // the same colours with alpha 255, made when first needed
    // The image smoothly scaled to the size it is turned at (from opaque when
    // turnedOpaque), which the turn samples nearest; a copy at its own size too, as
    // a texture's scale mode is set only as it is made.
    SdlPtr<SDL_Texture> turned;
    int turnedW = 0, turnedH = 0;
    bool turnedOpaque = false;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // some pixel is not fully opaque
    bool isMask = false;
    std::vector<uint8_t> mask;  // mask images: the blue component of each pixel
    // A mask's values where it was last placed, as a texture of its box on the
    // layout's area: opaque where the mask blocks, transparent elsewhere.
    SdlPtr<SDL_Texture> shown;
    SDL_Rect shownBox{0, 0, 0, 0};
    int shownX = 0, shownY = 0;
    double shownScale = 0.0;
    bool shownAny = false;
};

// A glyph page as a texture, remade when the page changes.
struct GpuPage {
    const GlyphPage* page = nullptr;
    uint64_t changes = 0;
    SdlPtr<SDL_Texture> texture;
};

struct GpuCanvas::State {
    SDL_Renderer* renderer = nullptr;
    // The picture: the display's own pixels, ARGB8888. The layout lies on area; one
    // layout pixel covers scale of its pixels. The renderer's viewport is area while
    // it draws into the target.
    SdlPtr<SDL_Texture> target;
    int width = 0, height = 0;
    SDL_Rect area{0, 0, 0, 0};
    double scale = 1.0;

    std::vector<GpuImage> images;
    std::vector<GpuPage> pages;
    // A run's glyphs as quads, kept from run to run.
    std::vector<SDL_Vertex> glyphVertices;
    std::vector<int> glyphIndices;

    // Mask screen, both textures of the layout area's size. blocked: opaque where a
    // mask of this mask screen blocks, transparent elsewhere; kept: the target's
    // pixels where blocked as they were when they became blocked, transparent black
    // elsewhere. box: where blocked pixels lie. Looking puts them back.
    bool maskActive = false;
    bool maskAny = false;
    SdlPtr<SDL_Texture> blocked;
    SdlPtr<SDL_Texture> kept;
    SDL_Rect maskBox{0, 0, 0, 0};

    // The renderer draws into the target, its viewport on the layout's area.
    void toTarget();
    // The renderer draws into t (another texture of this canvas), from its corner.
    void into(SDL_Texture* t);
    // Blocked pixels put back: the target shows what it would be presented with.
    void putBackBlocked();

    // A texture of the canvas's own: a render target of w x h, or a static one,
    // sampled as mode says.
    SdlPtr<SDL_Texture> makeTarget(int w, int h, SDL_ScaleMode mode = SDL_ScaleModeNearest);
    SdlPtr<SDL_Texture> makeStatic(const uint32_t* pixels, int w, int h, SDL_ScaleMode mode);

    const GpuImage* drawable(int handle) const;
    // The texture to draw an image with (its own, or its opaque copy when its alpha
    // must not count), its blend, opacity and brightness set; null for none.
    SDL_Texture* prepareImage(GpuImage& e, bool transparent, const Paint& paint);
    SDL_Texture* opaqueTexture(GpuImage& e);
    // source (the image or its opaque copy) smoothly scaled to w x h, kept for the next turns.
    SDL_Texture* turnedTexture(GpuImage& e, SDL_Texture* source, int w, int h);
    // The image's texture from its file; false when it cannot be read or made.
    bool loadTexture(GpuImage& e);

    void prepareShape(SDL_Color c, const Paint& paint);
    SDL_Texture* pageTexture(const GlyphPage* page);
};

// How the paint lands: the SDL blend mode and the alpha modulation.
struct GpuBlend {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255;
};
GpuBlend gpuBlend(bool transparent, const Paint& paint);

}  // namespace draw
