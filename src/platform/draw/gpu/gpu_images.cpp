// The GPU canvas's images: PNGs as static textures, their opaque and smoothly scaled
// copies made on the GPU once, drawn scaled, mirrored or turned.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/draw/gpu/gpu_blend_modes.h"
#include "platform/draw/gpu/gpu_canvas_state.h"
#include "platform/draw/mask_values.h"
#include "platform/platform_log.h"
#include "platform/png_image.h"

namespace draw {

bool GpuCanvas::State::loadTexture(GpuImage& e) {
    e.texture.reset();
    PngPixels png;
    if (!pngReadArgb(e.path.c_str(), png)) return false;
    e.width = png.width;
    e.height = png.height;
    e.hasAlpha = std::any_of(png.argb.begin(), png.argb.end(), [](uint32_t p) { return (p >> 24) != 0xFF; });
    // Larger than the GPU's textures: held smoothly scaled down to the largest it takes
    // (it is drawn smaller than that on any display anyway).
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    const int most = std::min(info.max_texture_width > 0 ? info.max_texture_width : 1 << 30,
                              info.max_texture_height > 0 ? info.max_texture_height : 1 << 30);
    if (png.width > most || png.height > most) {
        const double fit = double(most) / double(std::max(png.width, png.height));
        const int w = std::max(1, int(png.width * fit)), h = std::max(1, int(png.height * fit));
        std::vector<uint32_t> smaller(size_t(w) * size_t(h));
        SdlPtr<SDL_Surface> from(SDL_CreateRGBSurfaceWithFormatFrom(
            png.argb.data(), png.width, png.height, 32, png.width * 4, SDL_PIXELFORMAT_ARGB8888));
        SdlPtr<SDL_Surface> to(
            SDL_CreateRGBSurfaceWithFormatFrom(smaller.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888));
        if (!from || !to || SDL_SoftStretchLinear(from.get(), nullptr, to.get(), nullptr) != 0) return false;
        platformLog(LogLevel::Info, "image %s: %d x %d held at %d x %d, the GPU's largest texture",
                    e.path.c_str(), png.width, png.height, w, h);
        png.argb = std::move(smaller);
        png.width = w, png.height = h;
    }
    e.texture = makeStatic(png.argb.data(), png.width, png.height, SDL_ScaleModeLinear);
    return e.texture != nullptr;
}

int GpuCanvas::addImage(const char* path) {
    State& s = *s_;
    if (!s.target || path == nullptr) return -1;
    GpuImage e;
    e.path = path;
    if (!s.loadTexture(e)) {
        platformLog(LogLevel::Warn, "image %s: cannot be read", path);
        return -1;
    }
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

int GpuCanvas::addMask(const char* path) {
    State& s = *s_;
    if (!s.target) return -1;
    GpuImage e;
    e.isMask = true;
    if (!readMaskValues(path, e.width, e.height, e.mask)) return -1;
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

const GpuImage* GpuCanvas::State::drawable(int handle) const {
    if (!target || handle < 0 || size_t(handle) >= images.size()) return nullptr;
    const GpuImage& e = images[size_t(handle)];
    return e.texture ? &e : nullptr;
}

bool GpuCanvas::imageSize(int image, int& width, int& height) const {
    const GpuImage* e = s_->drawable(image);
    if (e == nullptr) return false;
    width = e->width;
    height = e->height;
    return true;
}

SDL_Texture* GpuCanvas::State::opaqueTexture(GpuImage& e) {
    if (e.opaque) return e.opaque.get();
    int w = 0, h = 0;  // the texture's own, smaller than the image's for a huge one
    SDL_QueryTexture(e.texture.get(), nullptr, nullptr, &w, &h);
    SdlPtr<SDL_Texture> t = makeTarget(w, h, SDL_ScaleModeLinear);
    if (!t) return e.texture.get();
    // Opaque black, then the image's colours over it with its alpha left out.
    into(t.get());
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetTextureBlendMode(e.texture.get(), kColourOnly);
    SDL_SetTextureAlphaMod(e.texture.get(), 255);
    SDL_SetTextureColorMod(e.texture.get(), 255, 255, 255);
    SDL_RenderCopy(renderer, e.texture.get(), nullptr, nullptr);
    e.opaque = std::move(t);
    toTarget();
    return e.opaque.get();
}

SDL_Texture* GpuCanvas::State::turnedTexture(GpuImage& e, SDL_Texture* source, int w, int h) {
    const bool fromOpaque = source != e.texture.get();
    if (e.turned && e.turnedW == w && e.turnedH == h && e.turnedOpaque == fromOpaque) return e.turned.get();
    e.turned.reset();
    SdlPtr<SDL_Texture> t = makeTarget(w, h);
    if (!t) return nullptr;
    into(t.get());
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(source, 255);
    SDL_SetTextureColorMod(source, 255, 255, 255);
    SDL_RenderCopy(renderer, source, nullptr, nullptr);
    e.turned = std::move(t);
    e.turnedW = w, e.turnedH = h, e.turnedOpaque = fromOpaque;
    toTarget();
    return e.turned.get();
}

SDL_Texture* GpuCanvas::State::prepareImage(GpuImage& e, bool transparent, const Paint& paint) {
    SDL_Texture* t = e.texture.get();
    // Drawn opaque: the image's own alpha must not count.
    if (!transparent && e.hasAlpha) t = opaqueTexture(e);
    const GpuBlend b = gpuBlend(transparent, paint);
    SDL_SetTextureBlendMode(t, b.mode);
    SDL_SetTextureAlphaMod(t, b.alpha);
    SDL_SetTextureColorMod(t, paint.r, paint.g, paint.b);
    return t;
}

void GpuCanvas::image(int image, const SDL_Rect& dst, bool flipX, bool flipY, bool transparent,
                      const Paint& paint) {
    State& s = *s_;
    if (s.drawable(image) == nullptr) return;
    GpuImage& e = s.images[size_t(image)];
    s.toTarget();
    SDL_Texture* t = s.prepareImage(e, transparent, paint);
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (flip == 0)
        SDL_RenderCopy(s.renderer, t, nullptr, &dst);
    else
        SDL_RenderCopyEx(s.renderer, t, nullptr, &dst, 0.0, nullptr, SDL_RendererFlip(flip));
}

void GpuCanvas::turnedImage(int image, int sw, int sh, double x, double y, int cx, int cy, double scale,
                            double angle, bool transparent, const Paint& paint) {
    State& s = *s_;
    if (s.drawable(image) == nullptr) return;
    GpuImage& e = s.images[size_t(image)];
    s.toTarget();
    SDL_Texture* t = s.prepareImage(e, transparent, paint);
    // On a scaled layout the image is first scaled smoothly, once, to its size on the
    // display; the turn then samples that picture nearest.
    SDL_Texture* scaled = s.turnedTexture(e, t, std::max(1, sw), std::max(1, sh));
    if (scaled == nullptr) return;
    t = s.prepareImage(e, transparent, paint);  // its modulation was set aside for the copy
    Uint8 r = 255, g = 255, b = 255, a = 255;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetTextureColorMod(t, &r, &g, &b);
    SDL_GetTextureAlphaMod(t, &a);
    SDL_GetTextureBlendMode(t, &mode);
    SDL_SetTextureColorMod(scaled, r, g, b);
    SDL_SetTextureAlphaMod(scaled, a);
    SDL_SetTextureBlendMode(scaled, mode);
    // Pixel (cx, cy) of the image lands on (x, y); the image is scaled and turned about it.
    const float px = float(cx * scale), py = float(cy * scale);
    const SDL_FRect to{float(x) - px, float(y) - py, float(e.width * scale), float(e.height * scale)};
    const SDL_FPoint pivot{px, py};
    SDL_RenderCopyExF(s.renderer, scaled, nullptr, &to, angle * 180.0 / std::numbers::pi, &pivot,
                      SDL_FLIP_NONE);
}

}  // namespace draw
