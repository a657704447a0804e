// The platform log's lines while an instance lives (SDL's log output taken over), for
// tests that read what the player told the person at the machine.
#pragma once

#include <SDL.h>

#include <mutex>
#include <string>
#include <vector>

class LogLines {
public:
    LogLines() {
        SDL_LogGetOutputFunction(&previous_, &previousData_);
        SDL_LogSetOutputFunction(&LogLines::add, this);
    }
    ~LogLines() { SDL_LogSetOutputFunction(previous_, previousData_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // How many lines hold text.
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool contains(const std::string& text) { return count(text) > 0; }
    // The lines that hold part.
    std::vector<std::string> containing(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& line : lines_) text += "  " + line + "\n";
        return text;
    }

private:
    // Any thread: a search for a device logs from its own.
    static void add(void* self, int, SDL_LogPriority, const char* message) {
        auto* log = static_cast<LogLines*>(self);
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->lines_.emplace_back(message);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    SDL_LogOutputFunction previous_ = nullptr;
    void* previousData_ = nullptr;
};
