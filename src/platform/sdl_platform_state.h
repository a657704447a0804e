// What SdlPlatform holds: the display, the input pump, the canvas and the glyph
// atlas, the sound device and the videos, and where the layout lies. Shared by the
// platform's operations (sdl_platform.cpp) and its probes for tests and benchmarks.
#pragma once

#include <SDL.h>

#include <memory>
#include <random>
#include <string>

#include "platform/audio_out.h"
#include "platform/break_music_out.h"
#include "platform/display.h"
#include "platform/draw/canvas.h"
#include "platform/draw/glyph_atlas.h"
#include "platform/input_pump.h"
#include "platform/layout_map.h"
#include "platform/sdl_platform.h"
#include "platform/video_set.h"

struct SdlPlatformState {
    SdlPlatformOptions options;
    bool sdlStarted = false;
    bool sdlRefused = false;  // SDL_Init failed in startVideo: init takes that failure as its own
    bool ready = false;       // init succeeded: drawing and presenting work

    Display display;
    InputPump input{display};
    std::unique_ptr<draw::Canvas> canvas;
    std::unique_ptr<GlyphAtlas> text;
    GlyphRun run;  // the string being drawn, its memory kept from string to string
    int defaultFont = -1;
    std::unique_ptr<AudioOut> audio;
    std::string soundOutput;  // UTF-8 part of the chosen output's name; empty: the default
    VideoSet videos;
    std::unique_ptr<BreakMusicOut> breakMusic;  // after audio: it goes first
    int videoFit = VideoFitStretch;

    LayoutMap layout;   // where the 640 x 480 layout lies on the display
    draw::Paint paint;  // the blend mode and brightness set

    std::mt19937 rng;

    // Lays the picture out for a display of w x h: the layout on its largest 4:3
    // area, the canvas's pixels, the glyphs and the video pictures made afresh at the
    // new scale. False (the old layout kept) when the canvas cannot have them.
    bool layOut(int w, int h) {
        const LayoutMap map = LayoutMap::onDisplay(w, h);
        videos.dropPictures();  // before the canvas lets go of what they were drawn with
        if (!canvas->layOut(w, h, map.area, map.scale)) return false;
        layout = map;
        if (text) text->setScale(layout.scale);
        videos.forgetArea();
        display.framesResized(w, h);
        return true;
    }

    // The window took another size (full screen, another display, the television
    // switched): the picture is laid out again for it. Not while a mask screen is
    // up, whose pixels are those of the present layout; the frame after it does.
    void followWindowSize() {
        if (!ready || canvas->maskScreenUp()) return;
        int w = 0, h = 0;
        display.pixelSize(w, h);
        const SDL_Rect size = canvas->size();
        if (w != size.w || h != size.h) layOut(w, h);
    }

    void pumpPending() {
        if (sdlStarted) input.pumpPending();
    }

    // During a blocking wait no frame comes to repaint the window: the last picture
    // is shown again whenever the window system asks for it.
    void repaintDuringWait() {
        if (ready && display.repaintWanted()) canvas->showAgain(display);
    }
};
