// Media files the platform tests make for themselves (clips made once per run with
// the ffmpeg program, a scratch folder for them, file bytes read whole or made at
// random), a canvas to draw them on and what reading its pixels back needs.
#pragma once

#include <SDL.h>

#include "platform/platform.h"
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// $MELORICA_TEST_TMP/<name> (or /tmp/<name>), created.
inline std::filesystem::path testMediaDir(const char* name) {
    const char* env = std::getenv("MELORICA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(env && *env ? env : "/tmp") / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Makes path with ffmpeg unless an earlier run made it. Written under a temporary
// name and renamed, so tests running side by side never see half a file.
inline bool makeClip(const std::filesystem::path& path, const std::string& ffmpegArgs) {
    namespace fs = std::filesystem;
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    const fs::path part = path.string() + ".part" + std::to_string(::getpid()) + path.extension().string();
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " '" + part.string() +
                            "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(part)) return false;
    fs::rename(part, path);
    return true;
}

// The whole file's bytes; empty when it cannot be read.
template <class Byte = char>
std::vector<Byte> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<Byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pumps the platform until the background open of video has finished, for at most
// limitMs; the video's status then (kVideoOpening when it had not finished).
inline int waitForOpen(Platform& platform, int video, int limitMs = 10000) {
    for (int waited = 0; platform.videoStatus(video) == kVideoOpening && waited < limitMs; waited += 5) {
        platform.processMessages();
        SDL_Delay(5);
    }
    return platform.videoStatus(video);
}

// n bytes of noise, the same for the same seed.
inline std::vector<char> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<char> v(n);
    for (char& c : v) c = static_cast<char>(rng() & 0xff);
    return v;
}

// The channels of an ARGB8888 pixel.
inline int red(uint32_t p) { return int(p >> 16 & 0xFF); }
inline int green(uint32_t p) { return int(p >> 8 & 0xFF); }
inline int blue(uint32_t p) { return int(p & 0xFF); }

// Within the rounding of YUV conversion and lossy coding of a flat colour.
constexpr int kColourTolerance = 40;

inline bool near(const Uint8 got[3], const Uint8 want[3]) {
    for (int i = 0; i < 3; i++) {
        if (std::abs(int(got[i]) - int(want[i])) > kColourTolerance) return false;
    }
    return true;
}

// A 640x480 32-bit surface and the software renderer drawing into it, as the
// platform's back buffer is drawn.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Canvas() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    void pixel(int x, int y, Uint8 rgb[3]) {
        SDL_RenderFlush(renderer);
        const Uint32 v = static_cast<Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x];
        SDL_GetRGB(v, surface->format, &rgb[0], &rgb[1], &rgb[2]);
    }
};
