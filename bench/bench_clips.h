// Clips the benchmarks play, made once with the ffmpeg program under
// /tmp/melorica-bench and kept there for later runs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/test_media.h"

inline std::filesystem::path benchClipDir() {
    const std::filesystem::path dir = "/tmp/melorica-bench";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir;
}

// benchClipDir()/file, made from ffmpegArgs (inputs and encoders) when missing; empty
// when ffmpeg could not make it.
inline std::string benchClip(const char* file, const std::string& ffmpegArgs) {
    const std::filesystem::path path = benchClipDir() / file;
    return makeClip(path, ffmpegArgs) ? path.string() : std::string();
}

// The 60 s 640x480 30 fps H.264 + AAC clip of the A/V sync and video CPU benchmarks.
// With progress, says there that it is being made (it takes a while).
inline std::string syncClip60s(FILE* progress = nullptr) {
    const std::filesystem::path path = benchClipDir() / "av_sync_60s.mp4";
    if (progress && !std::filesystem::exists(path)) {
        std::fprintf(progress, "making %s with ffmpeg...\n", path.c_str());
        std::fflush(progress);
    }
    return benchClip("av_sync_60s.mp4",
                     "-f lavfi -i testsrc2=s=640x480:r=30:d=60 -f lavfi -i sine=frequency=440:duration=60 "
                     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// The playback screen's clock line as the benchmarks draw it over a video
// ("2026年12月15日 20時15分30秒" in CP932).
inline constexpr const char* kClockLine =
    "2026\x94N12\x8C\x8E"
    "15\x93\xFA 20\x8E\x9E"
    "15\x95\xAA"
    "30\x95"
    "b";
