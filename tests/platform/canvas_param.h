// The canvases the platform's pixel tests draw on: the software canvas, and the GPU
// canvas forced (here on Mesa's llvmpipe, which SDL's offscreen driver reaches
// through EGL). A fixture takes the canvas's name as its parameter and forces it for
// every platform it starts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline const char* const kCanvases[] = {"software", "gpu"};

// MELORICA_CANVAS set for the life of a test.
class ForcedCanvas {
public:
    explicit ForcedCanvas(const char* canvas) { setenv("MELORICA_CANVAS", canvas, 1); }
    ~ForcedCanvas() { unsetenv("MELORICA_CANVAS"); }
    ForcedCanvas(const ForcedCanvas&) = delete;
    ForcedCanvas& operator=(const ForcedCanvas&) = delete;
};

inline std::string canvasName(const testing::TestParamInfo<const char*>& info) {
    return info.param;
}

inline bool isSoftware(const char* canvas) {
    return std::strcmp(canvas, "software") == 0;
}
