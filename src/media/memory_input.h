// A file held in memory (a zipped song's member) as FFmpeg reads it: a custom
// AVIOContext over the bytes, which outlives the format context that reads it. The
// bytes are shared: the song's open and its loudness meter read the same member, each
// through a context of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVIOContext;
struct AVInputFormat;

struct MemoryInput {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t pos = 0;
    AVIOContext* pb = nullptr;

    MemoryInput() = default;
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    ~MemoryInput();
};

// The bytes behind a reading, seekable context; null when out of memory.
std::shared_ptr<MemoryInput> memoryInput(std::shared_ptr<const std::vector<uint8_t>> bytes);
// The format FFmpeg finds in the bytes (by their content alone, no name); null for none.
const AVInputFormat* memoryFormat(const MemoryInput& input);
