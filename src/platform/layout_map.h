// The 640 x 480 layout on the display: it lies on the display's largest 4:3 area,
// centred, one layout pixel covering scale display pixels. Positions map from the
// area's corner; a rectangle's edges map each on its own, so rectangles that meet in
// the layout meet on the display.
#pragma once

#include <SDL.h>

struct LayoutMap {
    SDL_Rect area{0, 0, 640, 480};
    double scale = 1.0;

    // The layout on a display of width x height.
    static LayoutMap onDisplay(int width, int height);

    int toDisplay(int v) const;
    SDL_Rect toDisplay(const SDL_Rect& r) const;
};

// Corner pairs to a rectangle; reversed corners mirror the picture.
SDL_Rect cornersRect(int x1, int y1, int x2, int y2, bool& flipX, bool& flipY);

// A line of the layout, thickness pixels wide, as a shape on the display: a dot (the
// line has no length) or the four corners of a quad around the centre line through
// the pixel centres, as wide as the line is on the display (a thin line covers its
// end pixels whole). True for the quad.
bool lineOnDisplay(const LayoutMap& map, int x1, int y1, int x2, int y2, int thickness, SDL_Rect& dot,
                   SDL_FPoint (&corners)[4]);
