// Opening a song: a plain file, or a CD+G song's graphics and sound (cdg_song.h), on the
// calling thread or on one of the song's threads so that no frame waits for the disk.
// The player (media_player.cpp), the probe (video_probe.cpp) and the loudness meter
// all open songs here.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "media/media_open.h"

class SharedZipSong;
class SongThreads;

// Opens the song at path (the catalogue's code page 932 path, opened as named on
// disk) as openMediaFile opens one file. A CD+G song (songFilesAt) opens its graphics
// and its sound as the pair they are (openCdgSong). A zipped song's members are taken
// through zip when given, shared with the song's other readers (SharedZipSong). False
// when the file cannot be opened or holds no stream to play.
bool openMedia(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m,
               SharedZipSong* zip = nullptr);

// An open on a thread of its own, so that no frame waits for the disk. The thread
// owns its share of this state: whoever gives up on it sets io->abort and drops its
// pointer, and a thread stuck in the kernel then holds nothing anyone else needs.
struct PendingOpen {
    std::shared_ptr<IoGuard> io = std::make_shared<IoGuard>();  // the opened context's guard
    std::atomic<bool> done{false};
    bool ok = false;    // written before done
    OpenedMedia media;  // taken by the owner once done and ok
};
// The open's thread is one of the song's threads, let go when it is still busy
// letGoAfterMs after the song ended.
std::shared_ptr<PendingOpen> openMediaInBackground(std::string path, bool withSound, int decoderThreads,
                                                   SongThreads& threads, int letGoAfterMs,
                                                   std::shared_ptr<SharedZipSong> zip = nullptr);
