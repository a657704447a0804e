// Where a picture goes in the rectangle it is drawn into: stretched over it, or as
// large as its shape allows, centred. One rule for the frame loop, which draws it,
// and for the picture decoder, which makes the first pictures of a song at the size
// they will be shown at before the frame loop has drawn one.
#pragma once

#include <algorithm>
#include <cmath>

struct PictureFit {
    int x = 0, y = 0;  // from the rectangle's corner
    int width = 0, height = 0;
};

// How the picture's width compares with its height as shown: its pixels' own shape
// (sarNum / sarDen, 0 / 0 when unknown) counted.
inline double pictureAspect(int width, int height, int sarNum, int sarDen) {
    double aspect = double(width) / double(height);
    if (sarNum > 0 && sarDen > 0) aspect *= double(sarNum) / double(sarDen);
    return aspect;
}

inline PictureFit fitPicture(int areaWidth, int areaHeight, double aspect, bool keepShape) {
    PictureFit f{0, 0, areaWidth, areaHeight};
    if (!keepShape || !(aspect > 0.0) || areaWidth <= 0 || areaHeight <= 0) return f;
    if (double(areaWidth) / double(areaHeight) > aspect) {
        f.width = std::max(1, int(std::lround(areaHeight * aspect)));
        f.x = (areaWidth - f.width) / 2;
    } else {
        f.height = std::max(1, int(std::lround(areaWidth / aspect)));
        f.y = (areaHeight - f.height) / 2;
    }
    return f;
}
