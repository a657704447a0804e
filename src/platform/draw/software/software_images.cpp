// The software canvas's images: PNGs decoded straight into streaming textures, their
// opaque and scaled copies made once, drawn straight, scaled or turned.
#include <algorithm>
#include <cmath>

#include "platform/draw/mask_values.h"
#include "platform/draw/software/software_canvas_state.h"
#include "platform/platform_log.h"
#include "platform/png_image.h"

namespace draw {

namespace {

// An image scaled for the display larger than this many times the display's
// pixels is drawn scaled on the fly instead of kept scaled.
constexpr int kLargestScaledImageScreens = 4;

// Colours multiplied by the pixel's alpha, as additive blending would weigh them.
uint32_t premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    auto channel = [a](uint32_t c) { return c * a / 255; };
    return a << 24 | channel(p >> 16 & 0xFF) << 16 | channel(p >> 8 & 0xFF) << 8 | channel(p & 0xFF);
}

}  // namespace

DrawBlend SoftwareCanvas::State::imageBlend(bool transparent, const Paint& paint) {
    switch (paint.blend) {
        case Blend::Alpha:
            return {SDL_BLENDMODE_BLEND, paint.opacity};
        case Blend::Add:
            return {SDL_BLENDMODE_ADD, paint.opacity};
        default:
            return {transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE, 255};
    }
}

const SoftwareImage* SoftwareCanvas::State::drawable(int handle) const {
    if (!backBuffer || handle < 0 || size_t(handle) >= images.size()) return nullptr;
    const SoftwareImage& e = images[size_t(handle)];
    return e.texture ? &e : nullptr;
}

SDL_Texture* SoftwareCanvas::State::opaqueTexture(SoftwareImage& e) {
    if (e.opaque) return e.opaque.get();
    SdlPtr<SDL_Texture> t(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, e.width, e.height));
    void* from = nullptr;
    void* to = nullptr;
    int fromPitch = 0, toPitch = 0;
    if (!t || SDL_LockTexture(e.texture.get(), nullptr, &from, &fromPitch) != 0) return e.texture.get();
    if (SDL_LockTexture(t.get(), nullptr, &to, &toPitch) != 0) {
        SDL_UnlockTexture(e.texture.get());
        return e.texture.get();
    }
    for (int y = 0; y < e.height; ++y) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from) + y * fromPitch);
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to) + y * toPitch);
        for (int x = 0; x < e.width; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    SDL_UnlockTexture(t.get());
    SDL_UnlockTexture(e.texture.get());
    e.opaque = std::move(t);
    return e.opaque.get();
}

SDL_Texture* SoftwareCanvas::State::scaledTexture(SoftwareImage& e, SDL_Texture* source, int w, int h) {
    const bool fromOpaque = source != e.texture.get();
    if (e.scaled && e.scaledW == w && e.scaledH == h && e.scaledOpaque == fromOpaque) return e.scaled.get();
    imagesChanged();  // a held draw may name the scaled pixels about to go
    e.scaled.reset();
    e.premultipliedOf = e.foldedOf = nullptr;  // a new texture may come at the same address
    if (double(w) * double(h) > double(kLargestScaledImageScreens) * backBuffer->w * backBuffer->h)
        return scaledOnTheFly(source);
    SdlPtr<SDL_Texture> t(
        SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    void* from = nullptr;
    void* to = nullptr;
    int fromPitch = 0, toPitch = 0;
    if (!t || SDL_LockTexture(source, nullptr, &from, &fromPitch) != 0) return scaledOnTheFly(source);
    if (SDL_LockTexture(t.get(), nullptr, &to, &toPitch) != 0) {
        SDL_UnlockTexture(source);
        return scaledOnTheFly(source);
    }
    SdlPtr<SDL_Surface> src(
        SDL_CreateRGBSurfaceWithFormatFrom(from, e.width, e.height, 32, fromPitch, SDL_PIXELFORMAT_ARGB8888));
    SdlPtr<SDL_Surface> dst(
        SDL_CreateRGBSurfaceWithFormatFrom(to, w, h, 32, toPitch, SDL_PIXELFORMAT_ARGB8888));
    const bool done = src && dst && SDL_SoftStretchLinear(src.get(), nullptr, dst.get(), nullptr) == 0;
    SDL_UnlockTexture(t.get());
    SDL_UnlockTexture(source);
    if (!done) return scaledOnTheFly(source);
    e.scaled = std::move(t);
    e.scaledW = w, e.scaledH = h, e.scaledOpaque = fromOpaque;
    return e.scaled.get();
}

SDL_Texture* SoftwareCanvas::State::scaledOnTheFly(SDL_Texture* source) {
    SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
    return source;
}

SDL_Texture* SoftwareCanvas::State::prepareImage(int handle, bool transparent, int w, int h,
                                                 const Paint& paint) {
    if (drawable(handle) == nullptr) return nullptr;
    SoftwareImage& e = images[size_t(handle)];
    SDL_Texture* t = e.texture.get();
    // Drawn opaque but blended as a whole: the image's own alpha must not count.
    if (!transparent && e.hasAlpha && paint.blend != Blend::None) t = opaqueTexture(e);
    const bool fromOpaque = t != e.texture.get();
    if ((w != e.width || h != e.height) && w > 0 && h > 0) t = scaledTexture(e, t, w, h);
    DrawBlend b = imageBlend(transparent, paint);
    // Every pixel opaque and blended at full opacity: the same as a plain copy,
    // which SDL does several times faster.
    const bool everyPixelOpaque = !e.hasAlpha || fromOpaque;
    if (b.mode == SDL_BLENDMODE_BLEND && b.alpha == 255 && everyPixelOpaque) b.mode = SDL_BLENDMODE_NONE;
    SDL_SetTextureBlendMode(t, b.mode);
    SDL_SetTextureAlphaMod(t, b.alpha);
    SDL_SetTextureColorMod(t, paint.r, paint.g, paint.b);
    return t;
}

BlitModulation SoftwareCanvas::State::textureModulation(SDL_Texture* t) {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(t, &mode);
    BlitModulation mod;
    mod.blend = mode == SDL_BLENDMODE_NONE  ? BlitBlend::Copy
                : mode == SDL_BLENDMODE_ADD ? BlitBlend::Add
                                            : BlitBlend::Alpha;
    SDL_GetTextureAlphaMod(t, &mod.a);
    SDL_GetTextureColorMod(t, &mod.r, &mod.g, &mod.b);
    return mod;
}

bool SoftwareCanvas::State::imageSize(int handle, int& width, int& height) const {
    const SoftwareImage* e = drawable(handle);
    if (e == nullptr) return false;
    width = e->width;
    height = e->height;
    return true;
}

namespace {

// A streaming texture the PNG decodes straight into: the software renderer's lock
// hands out the texture's own pixels, so a picture is held once, not twice, while it
// loads (an 8000 x 8000 picture is 256 MB). Streaming also lets an opaque copy be read
// back from it later.
struct ImageTarget {
    SDL_Renderer* renderer = nullptr;
    SdlPtr<SDL_Texture> texture;
    uint32_t* pixels = nullptr;
    int rowPixels = 0;
    int width = 0;
    int height = 0;

    static uint32_t* place(void* context, int width, int height, int* rowPixels) {
        ImageTarget& t = *static_cast<ImageTarget*>(context);
        t.texture.reset(SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          width, height));
        void* pixels = nullptr;
        int pitch = 0;
        if (!t.texture || SDL_LockTexture(t.texture.get(), nullptr, &pixels, &pitch) != 0) {
            platformLog(LogLevel::Warn, "image texture %d x %d: %s", width, height, SDL_GetError());
            t.texture.reset();
            return nullptr;
        }
        t.pixels = static_cast<uint32_t*>(pixels);
        t.rowPixels = pitch / 4;
        t.width = width;
        t.height = height;
        *rowPixels = t.rowPixels;
        return t.pixels;
    }
};

}  // namespace

int SoftwareCanvas::addImage(const char* path) {
    State& s = *s_;
    if (!s.backBuffer) return -1;
    ImageTarget target;
    target.renderer = s.renderer.get();
    const bool read = pngReadArgbInto(path, &ImageTarget::place, &target);
    if (!read) {
        if (target.pixels) SDL_UnlockTexture(target.texture.get());
        platformLog(LogLevel::Warn, "image %s: cannot be read", path ? path : "(null)");
        return -1;
    }
    SoftwareImage e;
    e.width = target.width;
    e.height = target.height;
    for (int y = 0; y < e.height && !e.hasAlpha; ++y) {
        const uint32_t* row = target.pixels + size_t(y) * size_t(target.rowPixels);
        e.hasAlpha = std::any_of(row, row + e.width, [](uint32_t p) { return (p >> 24) != 0xFF; });
    }
    SDL_UnlockTexture(target.texture.get());
    e.texture = std::move(target.texture);
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

int SoftwareCanvas::addMask(const char* path) {
    State& s = *s_;
    if (!s.backBuffer) return -1;
    SoftwareImage e;
    e.isMask = true;
    if (!readMaskValues(path, e.width, e.height, e.mask)) return -1;
    s.images.push_back(std::move(e));
    return int(s.images.size()) - 1;
}

void SoftwareCanvas::image(int image, const SDL_Rect& dst, bool flipX, bool flipY, bool transparent,
                           const Paint& paint) {
    State& s = *s_;
    SDL_Texture* t = s.prepareImage(image, transparent, dst.w, dst.h, paint);
    const bool flipped = flipX || flipY;
    if (t == nullptr || (!flipped && s.drawOwn(t, dst))) return;
    s.beforeDraw();
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (!flipped)
        SDL_RenderCopy(s.renderer.get(), t, nullptr, &dst);
    else
        SDL_RenderCopyEx(s.renderer.get(), t, nullptr, &dst, 0.0, nullptr, SDL_RendererFlip(flip));
}

void SoftwareCanvas::turnedImage(int image, int sw, int sh, double x, double y, int cx, int cy, double scale,
                                 double angle, bool transparent, const Paint& paint) {
    State& s = *s_;
    int w = 0, h = 0;
    if (!s.imageSize(image, w, h)) return;
    // On a scaled layout the image is first scaled smoothly, once, to its size on the
    // display; the turn then samples that picture.
    SDL_Texture* t = s.prepareImage(image, transparent, sw, sh, paint);
    if (t == nullptr) return;
    int tw = 0, th = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    const double fx = double(tw) / double(w), fy = double(th) / double(h);
    // Pixel (cx, cy) lands on (x, y); the image is scaled and turned about that point.
    const double at[6] = {x, y, cx * fx, cy * fy, scale / fx, angle};
    const BlitModulation set = State::textureModulation(t);
    const bool addsLight =
        set.blend == BlitBlend::Add && set.a == 255 && set.r == 255 && set.g == 255 && set.b == 255;
    const bool aboutCentre = addsLight && 2 * cx == w && 2 * cy == h;
    SoftwareImage& e = s.images[size_t(image)];
    State::HeldTurn& held = s.heldTurn;
    if (aboutCentre && held.held && held.image == image && held.texture == t &&
        held.maskChanges == s.maskChanges && (held.mod.skip != nullptr) == s.maskActive &&
        std::equal(at, at + 5, held.at) && halfTurnApart(held.at[5], angle, std::hypot(tw, th) / 2 * at[4])) {
        // The second of a pair: nothing has drawn since the first was held.
        held.held = false;
        if (e.foldedOf != t) {
            foldHalfTurn(held.src, e.folded);
            e.foldedOf = t;
        }
        s.drawTurned(ConstPixelBuffer{e.folded.data(), tw, th, tw}, held.mod, held.at);
        return;
    }
    // Drawn by the platform's own pass over the back buffer: exact nearest sampling
    // and no temporary rotated picture per draw. Streaming textures of the software
    // renderer lock onto their own pixels, so the lock reads the image as loaded.
    void* pixels = nullptr;
    int pitch = 0;
    s.clearNow();
    SDL_RenderFlush(s.renderer.get());
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) return;
    // Blocked pixels would be put back anyway: skipping them saves the work, and only
    // the mask's open runs are visited.
    BlitModulation mod = s.modulation(t);
    if (mod.skip) {
        if (s.openRunsOf != s.maskChanges) {
            findOpenRuns(s.mask.data(), s.area.w, s.area.h, s.openFirst, s.openRuns);
            s.openRunsOf = s.maskChanges;
        }
        mod.openFirst = s.openFirst.data();
        mod.openRuns = s.openRuns.data();
    }
    ConstPixelBuffer src{static_cast<const uint32_t*>(pixels), tw, th, pitch / 4};
    if (addsLight) {
        // Light added at full strength: the premultiplied pixels are kept for the next turns.
        if (e.premultipliedOf != t || e.premultiplied.size() != size_t(tw) * size_t(th)) {
            e.premultiplied.resize(size_t(tw) * size_t(th));
            for (int row = 0; row < th; ++row) {
                const uint32_t* in = src.pixels + size_t(row) * size_t(src.pitch);
                uint32_t* out = &e.premultiplied[size_t(row) * size_t(tw)];
                for (int i = 0; i < tw; ++i) out[i] = premultiply(in[i]);
            }
            e.premultipliedOf = t;
            e.foldedOf = nullptr;
        }
        src = ConstPixelBuffer{e.premultiplied.data(), tw, th, tw};
        mod.blend = BlitBlend::AddPremultiplied;
    }
    if (aboutCentre) {
        // Its pixels are the premultiplied copy's: the texture need not stay locked.
        held = State::HeldTurn{true, image, t, src, mod, {}, s.maskChanges};
        std::copy_n(at, 6, held.at);
    } else {
        s.drawTurned(src, mod, at);
    }
    SDL_UnlockTexture(t);
}

}  // namespace draw
