#include "screens/playback_screen.h"

#include "app/diagnostics_overlay.h"
#include "comments/comment_lanes.h"
#include "screens/waiting_screen.h"
#include "selection/number_entry.h"
#include "selection/reservation_queue.h"

int progressRow(int32_t playTotalMs, int32_t positionMs) {
    const int64_t step = playTotalMs / 6;
    for (int row = 0; row < 6; ++row) {
        if (positionMs <= step * (row + 1)) return row;  // row 0 also takes 0 and negatives
    }
    return -1;  // beyond six steps: the bar disappears
}

StepResult playbackStep(AppState& s, Platform& p) {
    VideoState& v = s.video;
    const Settings& set = s.settings;

    if (v.VideoStarted == 0) {
        p.playVideo(v.VideoHandle);
        v.VideoStarted = 1;
    }
    if (set.VideoLayout == 0) {
        p.drawVideo(0, 0, 640, 480, v.VideoHandle);
    } else if (set.VideoLayout == 1) {
        p.drawVideo(0, 20, 640, 460, v.VideoHandle);
    }  // other layouts: heard, not seen

    if (set.ShowClock == 1) {
        char clock[96];
        formatDateTime(s.NowTime, clock, sizeof clock);
        p.drawText(400, 0, clock, s.TextColor);
    }
    if (set.ShowProgress == 1) {
        const int row = progressRow(v.PlayTotalSec, v.VideoPosition);
        if (row >= 0) p.drawImageStretched(350, 30, 580, 58, s.resources.PlayPlaceImages[row], false);
    }

    bannerStep(s, p);
    noticeStepPlaying(s, p);
    if (s.queue.BannerOn == 0 && entryStepPlaying(s, p) == StepResult::CatalogueMissing) {
        return StepResult::CatalogueMissing;
    }
    if (set.ShowComments == 1) commentStep(s, p);
    if (s.DebugOverlay == 1) drawDiagnosticsOverlay(s, p);

    if (queueAdvance(s, p) == StepResult::CatalogueMissing) return StepResult::CatalogueMissing;

    if (p.keyDown(KeyEscape) && s.KeyLatch == 0) {
        p.pauseVideo(v.VideoHandle);
        s.KeyLatch = 1;
    }
    v.VideoPosition = p.videoPosition(v.VideoHandle);

    // The ended song's video is no longer needed: the next card opens its own.
    if (s.ScreenState != Playing) p.releaseVideo(v.VideoHandle);
    return StepResult::Ok;
}
