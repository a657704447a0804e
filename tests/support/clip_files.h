// Media files tests and benchmarks make for themselves: clips made once per run with
// the ffmpeg program in a scratch folder, file bytes read whole or made at random.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// $MELORICA_TEST_TMP/<name> (or /tmp/<name>), created.
inline std::filesystem::path testMediaDir(const char* name) {
    const char* env = std::getenv("MELORICA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(env && *env ? env : "/tmp") / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Makes path with ffmpeg unless an earlier run made it. Written under a temporary
// name in a folder of its own and renamed, so tests running side by side never see half
// a file, nor the half-made one in a folder they list (break music's bgm/).
inline bool makeClip(const std::filesystem::path& path, const std::string& ffmpegArgs) {
    namespace fs = std::filesystem;
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    // beside the folder, on the same filesystem, so the rename moves it whole
    const fs::path making = path.parent_path().parent_path() / ".making";
    fs::create_directories(making);
    const fs::path part =
        making / (path.stem().string() + ".part" + std::to_string(::getpid()) + path.extension().string());
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " '" +
                            part.string() + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(part)) return false;
    fs::rename(part, path);
    return true;
}

// Writes bytes to path under a temporary name and renames it into place, so a test
// process running beside another that writes the same file never reads half of it.
inline bool writeFileAtomically(const std::filesystem::path& path, const std::vector<char>& bytes) {
    const std::filesystem::path part = path.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::filesystem::rename(part, path);
    return true;
}

// The container's duration as the ffprobe program reads it; -1 when it gives none.
inline double probeDurationSeconds(const std::filesystem::path& path) {
    const std::string cmd =
        "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1.0;
    char line[64] = {0};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return got ? std::atof(line) : -1.0;
}

// The whole file's bytes; empty when it cannot be read.
template <class Byte = char>
std::vector<Byte> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<Byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// n bytes of noise, the same for the same seed.
inline std::vector<char> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<char> v(n);
    for (char& c : v) c = static_cast<char>(rng() & 0xff);
    return v;
}
