// Without a display (over ssh, DISPLAY unset) SDL falls back on a video driver that
// draws into memory only, and the player would run with no window and no error. Such
// a driver is kept only when SDL_VIDEODRIVER asked for it (the tests, a run unseen on
// purpose); a real driver SDL finds by itself (X11, Wayland, KMSDRM on a console) is
// always kept.
#pragma once

#include <string>

// Called once SDL's video has started. Empty when the driver shows a picture or was
// asked for; otherwise the message for standard error.
std::string unseenDisplayMessage();
