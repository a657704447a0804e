// Opening a CD+G song: its .cdg graphics (FFmpeg's cdg demuxer and cdgraphics decoder)
// and its sound file, beside each other on disk or both inside one zip read in memory.
#pragma once

#include <string>

#include "media/media_path.h"

class SharedZipSong;
struct IoGuard;
struct OpenedMedia;

// Opens the song at path (as named on disk; files as songFilesAt found them): m.ic
// holds the sound, m.picture the graphics, and the length is the sound's. Every file
// passes the local-file rule. False, with a log line saying why, when a file is
// missing or refused, a zip cannot be used (cdgZipRefusal), or nothing opens. A zip's
// members are taken through zip when given (shared with the song's other readers).
bool openCdgSong(const std::string& path, const SongFiles& files, bool withSound, int decoderThreads,
                 IoGuard& guard, SharedZipSong* zip, OpenedMedia& m);

// Why the song at path cannot be played as a CD+G song before anything is decoded
// ("no sound file beside it", a zip's refusal); empty when it can, or for a plain
// file. The checker reports it. Takes a zip's song under guard, or through zip.
std::string cdgSongRefusal(const std::string& path, IoGuard& guard, SharedZipSong* zip = nullptr);
