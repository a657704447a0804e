// Byte fixtures for the data-file and scenario tests.
#pragma once

#include <string>
#include <vector>

// The CP932 bytes of a UTF-8 text (glibc iconv), so tests state texts readably.
std::string cp932(const std::string& utf8);

// Writes bytes to a path relative to the working directory, making its folders.
void writeFile(const std::string& path, const std::string& bytes);

// A fresh folder that becomes the working directory for the test's lifetime.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
    std::string previous_;
};

// Lines joined with CR LF, each line ending in it.
std::string crlf(std::initializer_list<std::string> lines);

// A well-formed settings file: its two heading lines, then one line for each value
// (the value in the fourth column), and the value lines alone.
std::string settingsFile(const std::vector<std::string>& values);
std::string settingLines(const std::vector<std::string>& values);
