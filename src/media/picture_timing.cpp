// Picture timing, on the main thread once per frame: which decoded picture is due by
// the clock, and whether the song has played to its end.
#include <cmath>

#include "media/player_state.h"

namespace {

// No sync correction when picture and clock are further apart than this: it is a
// timestamp jump, not drift.
constexpr double kNoSyncThreshold = 10.0;

}  // namespace

void MediaPlayerImpl::refreshPicture() {
    if (!videoSt) return;
    const int serial = pictureSource().videoq.serial.load();
    for (;;) {
        if (frameQueueRemaining(pictq) == 0) break;
        QueuedFrame* vp = frameQueuePeek(pictq);
        if (vp->serial != serial) {
            // Stale since a seek. The texture keeps the picture shown before until
            // a picture of the current serial is taken.
            frameQueueNext(pictq);
            continue;
        }
        bool take = false;
        if (shownSerial != serial) {
            take = true;  // the first picture after opening or a seek is shown at once
        } else if (!playing.load()) {
            break;
        } else {
            const double now = videoNowSeconds();
            const double diff = vp->pts - masterClock();
            if (std::fabs(diff) > kNoSyncThreshold) {
                // A jump in the timestamps: follow the pictures at their own pace.
                if (!audioSt) {
                    clockSetAt(clock, vp->pts, vp->serial, now);
                    take = true;
                } else {
                    take = diff < 0.0 || now - shownAt >= shownDuration;
                }
            } else {
                // Shown from half a frame before its time, so the picture on screen is
                // always the one nearest the clock; later pictures already due win.
                take = diff <= vp->duration * 0.5;
            }
        }
        if (!take) break;
        shownSerial = vp->serial;
        shownPts = vp->pts;
        shownDuration = vp->duration;
        shownAt = videoNowSeconds();
        pictureNumber++;
        frameQueueNext(pictq);
    }
}

bool MediaPlayerImpl::playedToEnd() {
    if (!demuxerReadAll(demux)) return false;
    const double now = masterClock();
    // A CD+G song ends with its sound: graphics that end first leave their last picture
    // up, graphics that run on past the music are not waited for.
    if (videoSt && !(pictureDemux && audioSt)) {
        if (pictureDemux && !demuxerReadAll(*pictureDemux)) return false;
        const int serial = pictureSource().videoq.serial.load();
        if (viddec.finished.load() != serial || frameQueueRemaining(pictq) > 0) return false;
        if (shownSerial == serial && now < shownPts + shownDuration) return false;
    }
    if (audioSt) {
        const int serial = soundSerial();
        if (audioDrainedSerial.load() != serial || now < audioEnd.load() + soundDelay) return false;
    }
    return true;
}
