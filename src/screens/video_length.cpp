/*
 * Splits a length in 100 ns units into the values the card shows: 2,960,000,000 becomes 296 s,
 * printed as 4 minutes 56 seconds.
 */
#include "screens/video_length.h"

#include <cstdio>

void measureVideoLength(VideoState& v, int64_t videoLength) {
    v.VideoLength = videoLength;
    // Integer division cuts towards zero, so -1 becomes 0.
    v.PlayTotalSec = static_cast<int32_t>(v.VideoLength / 10000);
    v.PlaySec = static_cast<int32_t>(v.VideoLength / 10000000);
    v.PlayMinMin = v.PlaySec / 60;
    v.PlayMinSec = v.PlaySec - 60 * v.PlayMinMin;
}

void formatLengthLine(const VideoState& v, char* out, std::size_t size) {
    // %d分%d秒: 分 is 95 AA, 秒 95 62 in CP932
    std::snprintf(out, size, "%d\x95\xAA%d\x95\x62", v.PlayMinMin, v.PlayMinSec);
}
