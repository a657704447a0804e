// The song's video as the screens see it.
#pragma once

#include <cstdint>

// Lives for the whole run. The NEXT card measures the length; while the next card
// slides in, its length line still shows the song before. VideoPosition is read at
// the end of every Playing frame and never reset: the first frame of a song sees
// the position its predecessor was left at (5000 after the move at its end).
struct VideoState {
    int64_t VideoLength = 0;   // 100 ns units
    int32_t PlayTotalSec = 0;  // milliseconds, despite its name
    int32_t PlaySec = 0;
    int32_t PlayMinMin = 0;
    int32_t PlayMinSec = 0;
    int32_t VideoPosition = 0;  // ms
};

// Lives for one song: opened on its NEXT card, started by its first Playing frame,
// released in the frame its song ends.
struct SongVideo {
    int VideoHandle = 0;  // 0: no video open
    int VideoStarted = 0;
};
