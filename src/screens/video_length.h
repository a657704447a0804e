// A video's length as the NEXT card shows it: the values it derives from the length,
// and its length line. The catalogue checker prints the same line for each song.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screens/video_values.h"

// The video values the card derives from a length in 100 ns units (-1 for a video
// that did not open gives 0 throughout).
void measureVideoLength(VideoState& v, int64_t videoLength);
// The card's length line, "%d分%d秒" in CP932.
void formatLengthLine(const VideoState& v, char* out, std::size_t size);
