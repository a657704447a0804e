// Owning pointers for SDL's objects: one deleter per kind, so every window, renderer,
// texture and surface is released by its owner's scope.
#pragma once

#include <SDL.h>

#include <memory>

struct SdlDeleter {
    void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
    void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
    void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
    void operator()(SDL_GameController* p) const { SDL_GameControllerClose(p); }
};

template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;
