// The player reads everything relative to the working directory and takes no
// arguments.
#include "app/frame_loop.h"
#include "platform/process_setup.h"
#include "platform/sdl_platform.h"

int main(int, char**) {
    setUpPlatformProcess();  // malloc arenas, the log's levels, staying on screen
    SdlPlatform platform;
    // Without a display the player would run unseen: it says so and ends instead.
    if (!platform.startVideo()) return 1;
    return runMelorica(platform);
}
