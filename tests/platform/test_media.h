// Media files the platform tests make for themselves: clips made once per run with
// the ffmpeg program, and a scratch folder for them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// $MELORICA_TEST_TMP/<name> (or /tmp/<name>), created.
inline std::filesystem::path testMediaDir(const char* name) {
    const char* env = std::getenv("MELORICA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(env && *env ? env : "/tmp") / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Makes path with ffmpeg unless an earlier run made it. Written under a temporary
// name and renamed, so tests running side by side never see half a file.
inline bool makeClip(const std::filesystem::path& path, const std::string& ffmpegArgs) {
    namespace fs = std::filesystem;
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    const fs::path part = path.string() + ".part" + std::to_string(::getpid()) + path.extension().string();
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " '" + part.string() +
                            "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(part)) return false;
    fs::rename(part, path);
    return true;
}
