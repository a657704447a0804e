/*
 * Formats messages in printf style and hands them to SDL's log under the application category.
 */
#include "platform/platform_log.h"

#include <SDL.h>

#include <cstdarg>

void platformLog(LogLevel level, const char* format, ...) {
    const SDL_LogPriority priority = level == LogLevel::Error  ? SDL_LOG_PRIORITY_ERROR
                                     : level == LogLevel::Warn ? SDL_LOG_PRIORITY_WARN
                                                               : SDL_LOG_PRIORITY_INFO;
    va_list args;
    va_start(args, format);
    SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, priority, format, args);
    va_end(args);
}

void platformLogLine(LogLevel level, const char* line) {
    // Passed as an argument, so a % in the line is printed rather than read as a conversion.
    platformLog(level, "%s", line);
}
