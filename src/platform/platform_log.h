// The platform's diagnostic log: one line per call on SDL's log (stderr), tagged
// with its level. Nothing reads these lines back; they are for the person at the
// machine and for end-to-end test failures.
#pragma once

enum class LogLevel { Info, Warn, Error };

void platformLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
