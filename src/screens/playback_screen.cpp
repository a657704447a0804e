#include "screens/playback_screen.h"

#include "screens/waiting_screen.h"

namespace {

enum class PlaybackAction { None, StopSong };

constexpr KeyBinding<PlaybackAction> kPlaybackKeys[] = {
    {KeyEscape, PlaybackAction::StopSong},
};

}  // namespace

int progressRow(int32_t playTotalMs, int32_t positionMs) {
    const int64_t step = playTotalMs / 6;
    for (int row = 0; row < 6; ++row) {
        if (positionMs <= step * (row + 1)) return row;  // row 0 also takes 0 and negatives
    }
    return -1;  // beyond six steps: the bar disappears
}

void playbackPicture(SongVideo& song, const VideoState& v, const Settings& set, const DateTime& now,
                     const Resources& r, Platform& p, Color ink) {
    if (song.VideoStarted == 0) {
        p.playVideo(song.VideoHandle);
        song.VideoStarted = 1;
    }
    if (set.VideoLayout == 0) {
        p.drawVideo(0, 0, 640, 480, song.VideoHandle);
    } else if (set.VideoLayout == 1) {
        p.drawVideo(0, 20, 640, 460, song.VideoHandle);
    }  // other layouts: heard, not seen

    if (set.ShowClock == 1) {
        char clock[96];
        formatDateTime(now, clock, sizeof clock);
        p.drawText(400, 0, clock, ink);
    }
    if (set.ShowProgress == 1) {
        const int row = progressRow(v.PlayTotalSec, v.VideoPosition);
        if (row >= 0) p.drawImageStretched(350, 30, 580, 58, r.PlayPlaceImages[row], false);
    }
}

void playbackEnd(SongVideo& song, VideoState& v, FrameInput& in, Platform& p) {
    switch (takeAction(in, kPlaybackKeys, PlaybackAction::None)) {
        case PlaybackAction::StopSong:
            p.pauseVideo(song.VideoHandle);
            break;
        case PlaybackAction::None:
            break;
    }
    v.VideoPosition = p.videoPosition(song.VideoHandle);
}
