// The GPU canvas's own blend modes, beside SDL's none, blend and add. Colour and alpha
// are blended alike; the mask screen's masks are 0 or 1, so each is exact.
#pragma once

#include <SDL.h>

namespace draw {

inline SDL_BlendMode bothAlike(SDL_BlendFactor source, SDL_BlendFactor destination) {
    return SDL_ComposeCustomBlendMode(source, destination, SDL_BLENDOPERATION_ADD, source, destination,
                                      SDL_BLENDOPERATION_ADD);
}

// What is there kept only where the source is transparent: dst * (1 - source alpha).
inline const SDL_BlendMode kCutOut = bothAlike(SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA);
// What is there kept only where the source is opaque: dst * source alpha.
inline const SDL_BlendMode kKeepWhere = bothAlike(SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_SRC_ALPHA);
// The source added, alpha and all: dst + src.
inline const SDL_BlendMode kAddBoth = bothAlike(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE);
// The source's colours over what is there, whose alpha stays.
inline const SDL_BlendMode kColourOnly =
    SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ZERO, SDL_BLENDOPERATION_ADD,
                               SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);

}  // namespace draw
