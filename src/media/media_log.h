// The engine's diagnostic log: one line per call, tagged with its level, written to
// standard error until the program hands it a sink of its own (the platform's log).
// Nothing reads these lines back; they are for the person at the machine and for
// end-to-end test failures.
#pragma once

enum class LogLevel { Info, Warn, Error };

void mediaLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where the lines go from now on; null puts them back on standard error. Set once at
// start-up, before any song's thread runs.
using LogSink = void (*)(LogLevel level, const char* line);
void setMediaLogSink(LogSink sink);
