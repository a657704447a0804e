// The process's settings that come before the platform starts: two malloc arenas,
// the diagnostic log's levels and the engine's lines in it, no minimising when the
// window loses the focus. The player's start calls it first; every SdlPlatform calls
// it again (it only sets the same values), so tests and benchmarks run under the same
// settings.
#pragma once

void setUpPlatformProcess();
