// Playing, pausing and moving a song, and the host's controls on top of them: a hold
// fades the sound out before the clock stands and in again from the same sample; a
// move while playing fades the old place out, moves the file and fades the new place
// in; a stop ends the song at once while its sound fades out. The fades themselves are
// made on the sound device's thread (sound_mix.cpp); the main thread follows them in
// each advance.
#include <algorithm>

#include "media/player_state.h"

namespace {

// A device that does not pull (none open, a search under way) is not waited for longer
// than this: the hold or the move then happens without its fade.
constexpr double kFadeWaitSeconds = 0.2;

}  // namespace

void MediaPlayerImpl::play() {
    if (pending || failed.load() || playing.load()) return;
    shownAt = videoNowSeconds();
    clockResume(clock);
    playing.store(true);
}

void MediaPlayerImpl::pause() {
    heldByHost.store(false);  // the owner's pause ends the song, held or not
    pendingMoveMs = -1;
    if (!playing.load()) return;
    playing.store(false);
    clockPause(clock);
}

void MediaPlayerImpl::seek(int ms) {
    if (pending) return;
    pause();
    ms = std::max(ms, 0);
    const int serial = ++seekSerial;
    // A stopped song's sound fading out plays on from where it was: the file moves
    // once the fade is done (followHost).
    if (stopFadeMs.load() >= 0) {
        deferredSeekMs = ms;
        deferredSeekSerial = serial;
    } else {
        demuxerRequestSeek(demux, ms, serial);
        if (pictureDemux) demuxerRequestSeek(*pictureDemux, ms, serial);
    }
    // Past the end the file stands at its end: a 3 s song moved to 5 s reads 3 s.
    if (length100ns > 0) ms = static_cast<int>(std::min<int64_t>(ms, length100ns / 10000));
    // A picture held back behind the sound starts that far before the place.
    clockSetPausedAt(clock, ms / 1000.0 + (audioSt ? std::min(soundDelay, 0.0) : 0.0), serial);
}

void MediaPlayerImpl::hold(bool held) {
    if (pending || failed.load() || held == heldByHost.load()) return;
    if (held) {
        if (!playing.load()) return;  // ended, or stopped by its owner
        fadeAskedAt = videoNowSeconds();
        soundFadedOut.store(false);
        soundHeld.store(true);
        heldByHost.store(true);
        // The sound fades out first; the advance after it stops the clock.
        if (!audioSt) holdReached();
    } else {
        heldByHost.store(false);
        if (pendingMoveMs < 0) soundHeld.store(false);  // a move under way fades in itself
        play();                                         // the sound fades in from where it stood
    }
}

void MediaPlayerImpl::holdReached() {
    playing.store(false);
    clockPause(clock);
}

void MediaPlayerImpl::moveTo(int ms) {
    const bool held = heldByHost.load();
    if (pending || failed.load() || (!held && !playing.load())) return;
    if (!held && audioSt) {
        // The old place fades out first; followHost moves once it has.
        if (pendingMoveMs < 0) {
            fadeAskedAt = videoNowSeconds();
            soundFadedOut.store(false);
            soundHeld.store(true);
        }
        pendingMoveMs = std::max(ms, 0);
        return;
    }
    moveNow(ms, held);
}

void MediaPlayerImpl::moveNow(int ms, bool held) {
    seek(ms);
    fadeInSerial.store(seekSerial);
    if (held) {
        heldByHost.store(true);
    } else {
        soundHeld.store(false);
        play();
    }
}

void MediaPlayerImpl::fadeOut(int fadeMs) {
    const bool soundGoesOn = playing.load() && !soundHeld.load() && fadeMs > 0;
    pause();
    soundHeld.store(false);
    if (soundGoesOn) stopFadeMs.store(fadeMs);
}

void MediaPlayerImpl::followHost() {
    const bool faded = soundFadedOut.load() || videoNowSeconds() - fadeAskedAt > kFadeWaitSeconds;
    if (pendingMoveMs >= 0 && faded) {
        const int ms = pendingMoveMs;
        pendingMoveMs = -1;
        moveNow(ms, heldByHost.load());
    }
    if (heldByHost.load() && playing.load() && faded) holdReached();
    if (deferredSeekSerial >= 0 && (soundFadedOut.load() || !audioSt)) {
        stopFadeMs.store(-1);
        demuxerRequestSeek(demux, deferredSeekMs, deferredSeekSerial);
        if (pictureDemux) demuxerRequestSeek(*pictureDemux, deferredSeekMs, deferredSeekSerial);
        deferredSeekSerial = -1;
    }
}
