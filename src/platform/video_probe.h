// What the player's video engine makes of one file, found without playing it: the
// catalogue checker asks this for every song's video before an evening.
#pragma once

#include <cstdint>

struct VideoFacts {
    bool opened = false;            // the engine opens it, as the NEXT card's open would
    int64_t length100ns = -1;       // the length the NEXT card measures; -1 when not opened
    bool hasPictureStream = false;  // a picture stream the engine would play
    bool pictureDecoded = false;    // at least one picture of it decodes
    bool hasSoundStream = false;    // a sound stream the engine would play
    bool soundDecoded = false;      // at least one frame of sound decodes
    int width = 0, height = 0;      // of the picture stream, 0 without one
};

// Opens path with the same stream choice and length rule as playback (sound chosen
// as on a machine with a sound device), then decodes until the first picture and the
// first sound, or a bounded stretch of the file. No window, no sound device, no
// threads of its own; safe to call from several threads at once.
VideoFacts probeVideo(const char* path);
