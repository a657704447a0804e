// What the player's video engine makes of one file, found without playing it: the
// catalogue checker asks this for every song's video before an evening.
#pragma once

#include <cstdint>
#include <memory>

class SharedZipSong;

struct VideoFacts {
    bool opened = false;            // the engine opens it, as the NEXT card's open would
    int64_t length100ns = -1;       // the length the NEXT card measures; -1 when not opened
    bool hasPictureStream = false;  // a picture stream the engine would play
    bool pictureDecoded = false;    // at least one picture of it decodes
    bool hasSoundStream = false;    // a sound stream the engine would play
    bool soundDecoded = false;      // at least one frame of sound decodes
    int width = 0, height = 0;      // of the picture stream, 0 without one
    bool stalled = false;           // its storage stopped answering: the probe gave up on it
};

// Opens path with the same stream choice and length rule as playback (sound chosen
// as on a machine with a sound device), then decodes until the first picture and the
// first sound, or a bounded stretch of the file. Within the player's limits: an open
// or a read that hangs in the kernel (a dead share) is given up once a file open or
// read has made no progress for kReadStallSeconds, or a stretch has run past its time
// limit, so the probe always ends. It runs on a thread of its own for that, let go
// when given up. No window, no sound device; safe to call from several threads at once.
// A zipped song's members are taken through zip when given, shared with the song's
// other readers (the checker's loudness measurement).
VideoFacts probeVideo(const char* path, std::shared_ptr<SharedZipSong> zip = nullptr);
