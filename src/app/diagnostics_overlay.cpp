/*
 * Prints each value as one line of red text, from the top left corner down, by formatting into one
 * shared buffer and drawing that at once. It reads the state it is given and changes none of it.
 */
#include "app/diagnostics_overlay.h"

#include <cinttypes>
#include <cstdio>

void drawDiagnosticsOverlay(const VideoState& v, const QueueState& q, Platform& p) {
    const Color red{255, 0, 0};
    char line[kTextBufferSize + 64];
    int y = 0;
    // Draws what line holds now and moves y down by 20, so each snprintf needs its own put()
    // before the next one overwrites the buffer.
    auto put = [&] {
        p.drawText(0, y, line, red);
        y += 20;
    };

    std::snprintf(line, sizeof line, "%" PRId64, v.VideoLength);
    put();
    std::snprintf(line, sizeof line, "%d", v.VideoPosition);
    put();
    std::snprintf(line, sizeof line, "PlaySec = %d", v.PlaySec);
    put();
    std::snprintf(line, sizeof line, "PlayMinMin = %d", v.PlayMinMin);
    put();
    std::snprintf(line, sizeof line, "PlayMinSec = %d", v.PlayMinSec);
    put();
    std::snprintf(line, sizeof line, "PlayTotalSec = %d", v.PlayTotalSec);
    put();
    for (int k = 0; k < kSlotCount; ++k) {
        std::snprintf(line, sizeof line, "WaitPlayingTitle%d = %s", k + 1, q.WaitPlayingRecord[k].Title);
        put();
    }
    std::snprintf(line, sizeof line, "NowPlayingTitle = %s", q.NowPlayingRecord.Title);
    put();
    std::snprintf(line, sizeof line, "NowPlaying = %d", q.NowPlaying);
    put();
    for (int k = 0; k < kSlotCount; ++k) {
        std::snprintf(line, sizeof line, "WaitPlaying%d = %d", k + 1, q.WaitPlaying[k]);
        put();
    }
}
