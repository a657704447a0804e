/*
 * Formats each message on the stack, then passes it to the sink held in an atomic pointer, or to
 * standard error without one.
 */
#include "media/media_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<LogSink> gSink{nullptr};

// Longer lines are cut: a log line never allocates.
constexpr int kLineBytes = 4096;

}  // namespace

void mediaLog(LogLevel level, const char* format, ...) {
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One load serves both test and call, so a reset to null in between cannot be called.
    if (LogSink sink = gSink.load()) {
        sink(level, line);
        return;
    }
    const char* tag = level == LogLevel::Error ? "ERROR" : level == LogLevel::Warn ? "WARN" : "INFO";
    std::fprintf(stderr, "%s: %s\n", tag, line);
}

void setMediaLogSink(LogSink sink) {
    gSink.store(sink);
}
