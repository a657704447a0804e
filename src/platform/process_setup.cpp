#include "platform/process_setup.h"

#include <SDL.h>
#include <malloc.h>

#include "media/media_log.h"
#include "platform/platform_log.h"

void setUpPlatformProcess() {
    // Every song starts threads of its own (the open, the decoders, the loudness
    // measurement). glibc gives threads arenas of their own, up to eight per core, and
    // each keeps what it once held, so the resident size climbed for some 50 songs
    // before it levelled off. Two arenas keep the evening's memory low and flat; the
    // threads seldom allocate at the same moment.
    mallopt(M_ARENA_MAX, 2);
    // The platform's own diagnostic log: SDL's log on stderr, the platform's notes at
    // information level, SDL's own categories from warnings up. The engine's lines go
    // to it too.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO);
    setMediaLogSink(&platformLogLine);
    // Keep running, and stay on screen, while another window has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}
