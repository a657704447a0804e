/*
 * Picks the canvas from the environment variable, then from what the renderer lacks, then from
 * whether GL runs on the CPU. The choice is logged and the display settled for it before the
 * canvas is built.
 */
#include "platform/canvas_choice.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/draw/gpu/gpu_canvas.h"
#include "platform/draw/software/software_canvas.h"
#include "platform/platform_log.h"

namespace {

constexpr const char* kCanvasVariable = "MELORICA_CANVAS";

}  // namespace

std::unique_ptr<draw::Canvas> makeCanvas(Display& display) {
    const char* forced = std::getenv(kCanvasVariable);
    const std::string wanted = forced ? forced : "";
    SDL_Renderer* renderer = display.renderer();
    const char* missing = draw::GpuCanvas::whatIsMissing(renderer);
    const std::string gl = display.glRendererName();
    bool gpu = false;
    std::string why;
    if (wanted == "software") {
        why = "forced by MELORICA_CANVAS=software";
    } else if (wanted == "gpu") {
        // Forcing skips the rasterisedOnCpu test, so llvmpipe can get the GPU canvas too; a
        // missing feature still means software.
        gpu = missing == nullptr;
        why = gpu ? "forced by MELORICA_CANVAS=gpu" : std::string("MELORICA_CANVAS=gpu, but ") + missing;
    } else {
        if (!wanted.empty())
            platformLog(LogLevel::Warn, "%s=%s: neither gpu nor software; chosen as if unset",
                        kCanvasVariable, wanted.c_str());
        if (missing != nullptr) {
            why = missing;
        } else if (display.rasterisedOnCpu()) {
            why = "GL is drawn by the CPU (" + gl + ")";
        } else {
            gpu = true;
            why = "accelerated renderer on " + gl;
        }
    }
    platformLog(LogLevel::Info, "canvas: %s (%s)", gpu ? "gpu" : "software", why.c_str());
    // With gpu false this may destroy the window's renderer, so the pointer fetched above is used
    // afterwards only when gpu is true, where settle keeps it.
    if (!display.settle(gpu)) return nullptr;
    if (gpu) return std::make_unique<draw::GpuCanvas>(renderer);
    return std::make_unique<draw::SoftwareCanvas>();
}
