// Images, the mask and the font the screens draw with: loaded once at start-up and
// never released.
#pragma once

struct Resources {
    int LogoImage = -1;
    int SlideImages[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int WaitBackImage = -1;
    int BackImage = -1;
    int BackLargeImage = -1;
    int MenuBackMask = -1;
    int MenuBackOverImage = -1;
    int PlayPlaceImages[6] = {-1, -1, -1, -1, -1, -1};
    int LargeFont = -1;
};
