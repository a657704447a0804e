// The player reads everything relative to the working directory and takes no
// arguments.
#include "app/frame_loop.h"
#include "platform/sdl_platform.h"

int main(int, char**) {
    SdlPlatform platform;
    return runMelorica(platform);
}
