// A CD+G song zipped with its sound: the archive is read into memory and its two
// members are taken out there, never extracted to disk (libzip over a memory source).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IoGuard;

// A member larger than this uncompressed is refused: a zip bomb never fills memory.
constexpr int64_t kMaxZipMemberBytes = 200LL * 1024 * 1024;
// The archive itself is read whole; one larger than its two members could be is refused.
constexpr int64_t kMaxZipArchiveBytes = 2 * kMaxZipMemberBytes + 16LL * 1024 * 1024;

struct ZipSong {
    std::string graphicsName;  // the members' names inside the archive
    std::string soundName;
    std::vector<uint8_t> graphics;  // their bytes, uncompressed
    std::vector<uint8_t> sound;
};

// Takes the song out of an archive held in memory. Empty on success, else why the
// archive cannot be used ("a member is encrypted"). Only the .cdg and the sound file
// are looked at: each must be stored or deflated, unencrypted, and at most maxMemberBytes
// uncompressed. One .cdg exactly; of several sound files the one named as the .cdg is taken.
std::string takeZipSong(const uint8_t* archive, size_t size, ZipSong& song,
                        int64_t maxMemberBytes = kMaxZipMemberBytes);

// Reads the archive at path (a local regular file, checked by the caller) into bytes, a
// piece at a time under guard: an abort or the stall limit ends it. Empty on success,
// else why.
std::string readArchiveFile(const std::string& path, IoGuard& guard, std::vector<uint8_t>& bytes);
