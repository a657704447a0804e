// The platform's diagnostic log: one line per call on SDL's log (stderr), tagged
// with its level; the engine's log (media_log.h) is handed to it at start-up.
// Nothing reads these lines back; they are for the person at the machine and for
// end-to-end test failures.
#pragma once

#include "media/media_log.h"  // LogLevel

void platformLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The sink the engine's log is given: the same SDL log.
void platformLogLine(LogLevel level, const char* line);
