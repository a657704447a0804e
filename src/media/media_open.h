// One file as the engine opens it: in a guarded context (io_guard.h), its format
// found before anything else opens, then the streams it plays, their decoders and its
// length. A song's open (song_open.h) and a CD+G song's two files (cdg_song.h) are
// made of these steps, so the checker's probe sees what the player would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/av_ptrs.h"
#include "media/io_guard.h"
#include "media/memory_input.h"

// Opening and probing a file never takes longer than this, whatever the file holds.
constexpr double kOpenTimeoutSeconds = 10.0;

// Sound tracks a song can switch between; a file with more (a disc rip with many
// languages) offers its first ones.
constexpr int kMaxSoundTracks = 8;

// A file as the engine opens it: the streams it plays, their decoders, its length.
struct OpenedMedia {
    std::shared_ptr<MemoryInput> memory;  // a zipped member's bytes: before ic, which reads them
    FormatPtr ic;
    int videoIndex = -1;     // -1: none to play
    int audioIndex = -1;     // the sound track the song starts on
    int subtitleIndex = -1;  // the first subtitle stream the lyrics can draw; -1: none
    CodecPtr videoCodec;
    CodecPtr audioCodec;
    // Every sound track to choose from, in the file's order (audioIndex among them),
    // and their decoders; the starting track's decoder is audioCodec, its slot here empty.
    std::vector<int> soundIndexes;
    std::vector<CodecPtr> soundCodecs;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
    // A CD+G song: ic holds its sound and this its graphics, read by a reader of their
    // own and timed by the sound's clock. The length is the sound's.
    std::unique_ptr<OpenedMedia> picture;
};

// Opens the file at path (as named on disk) within kOpenTimeoutSeconds, when
// classifyMediaPath finds a regular file, in a guardedSongContext: every file FFmpeg
// opens for it, its own and any a playlist or a reference inside it names, passes
// classifyMediaPath too; one that does not is refused with a log line and ends the
// open, and a format that opens the files it names past io_open (concat, dash, imf) is
// refused as a whole. Its format is found in its bytes, or is formatName's when given.
// Then chooseStreams.
bool openMediaFile(const char* path, const char* formatName, bool withSound, int decoderThreads,
                   IoGuard& guard, OpenedMedia& m);
// The same for a file in memory, named name in the log: its format, found in its bytes,
// must be one of formatNames (ended by a null; a single one is taken as it is), so
// nothing in it can lead FFmpeg to another file. m then holds the memory.
bool openMediaMemory(std::shared_ptr<MemoryInput> memory, const char* name, const char* const* formatNames,
                     bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m);
// After the format context is open in m.ic: chooses the best picture stream (cover art
// excluded) and, when withSound, every sound track (starting on the first the file
// marks as default, else the first), opens their decoders with decoderThreads threads
// (0: as many as the machine has) and measures the length (the container's, else the
// streams', else where the last packet ends; -1 when none is found). The first
// subtitle stream the lyrics can draw is kept too; every other stream is discarded.
// False when the file holds no stream to play.
bool chooseStreams(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m);
