// A CD+G song zipped with its sound: its two members are inflated into memory, never
// extracted to disk (libzip over a source that reads the file under the song's guard, or
// over bytes already in memory).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct IoGuard;

// A member larger than this uncompressed is refused: a zip bomb never fills memory.
constexpr int64_t kMaxZipMemberBytes = 200LL * 1024 * 1024;
// An archive larger than its two members could be is refused.
constexpr int64_t kMaxZipArchiveBytes = 2 * kMaxZipMemberBytes + 16LL * 1024 * 1024;
// A song's zip holds its .cdg, its sound and a few more at most (folders, a text file,
// the side files some tools add). One that lists more is refused before an entry is
// built for any of them: millions of empty members would take gigabytes to open.
constexpr int64_t kMaxZipMembers = 300;

struct ZipSong {
    std::string graphicsName;  // the members' names inside the archive
    std::string soundName;
    std::vector<uint8_t> graphics;  // their bytes, uncompressed
    std::vector<uint8_t> sound;
};

// Reads n bytes at offset of an archive of known size into out; false when they cannot be read.
using ArchiveReader = std::function<bool(uint64_t offset, size_t n, uint8_t* out)>;

// Why an archive of size bytes lists too many members ("it holds 4500002 members, ..."),
// from its end-of-central-directory record (the zip64 one when it has one) and the
// directory it names, read through read; empty when it lists at most maxMembers, or
// when it is no zip that libzip would open (libzip then says why).
std::string zipMemberCountRefusal(uint64_t size, const ArchiveReader& read,
                                  int64_t maxMembers = kMaxZipMembers);

// Takes the song out of an archive held in memory. Empty on success, else why the
// archive cannot be used ("a member is encrypted"). An archive of more than
// kMaxZipMembers members is refused first (zipMemberCountRefusal). Only the .cdg and the
// sound file are looked at: each must be stored or deflated, unencrypted, and at most
// maxMemberBytes uncompressed. One .cdg exactly; of several sound files the one named as the .cdg is taken.
std::string takeZipSong(const uint8_t* archive, size_t size, ZipSong& song,
                        int64_t maxMemberBytes = kMaxZipMemberBytes);

// The song in the archive at path (as named on disk; it must pass the local-file rule),
// as takeZipSong takes it, read from the file a piece at a time under guard (an abort or
// the stall limit ends it): only its directory and its two members are read, and those
// are inflated straight into the song. Empty on success, else why.
std::string takeZipSongAt(const std::string& path, IoGuard& guard, ZipSong& song);

// One zipped song for everything that reads it while it is played: its open and its
// loudness meter, each on a thread of its own. The first to ask reads the archive and
// takes the members out; the others wait for that, each under its own guard, and are
// given the same members, so the archive is read and inflated once per song.
class SharedZipSong {
public:
    // The song as takeZipSongAt takes it, or why it cannot be used. A reader released
    // while it waits (its guard's abort) is given "its read was given up"; a take ended
    // by its own reader's release counts for no one, and the next reader takes it again.
    std::string take(const std::string& path, IoGuard& guard, std::shared_ptr<const ZipSong>& song);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taking_ = false;  // a reader is taking the song now
    bool taken_ = false;   // why_ and song_ hold the answer
    std::string why_;
    std::shared_ptr<const ZipSong> song_;
};
