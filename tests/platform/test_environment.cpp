// The platform tests draw offscreen and play through SDL's dummy sound driver,
// unless the environment already names drivers. Set before main, so before any
// test suite opens SDL: a test that pauses the device and pulls the sound itself
// must not share it with a real device that falls back on its own.
#include <cstdlib>

namespace {

const bool kDriversChosen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
