/*
 * One flag remembers whether the music was last raised, so the frame loop can call these steps on
 * every frame and the platform gets a level change only when the flag flips.
 */
#include "app/break_music_cues.h"

#include "screens/next_screen.h"

namespace {

enum class BreakMusicAction { None, NextTrack };

constexpr KeyBinding<BreakMusicAction> kBreakMusicKeys[] = {
    {KeyB, BreakMusicAction::NextTrack},
};
static_assert(everyKeyWatched(kBreakMusicKeys), "a key of this table is not in kWatchedKeys");

// The card's frames at rest before the song starts.
constexpr int kCardRestFrames = 600;

void raise(BreakMusicCues& c, Platform& p) {
    if (c.Raised == 1) return;
    c.Raised = 1;
    p.setBreakMusicLevel(true, kBreakMusicFadeMs);
}

}  // namespace

void startBreakMusicIfWanted(int breakMusicSetting, Platform& p) {
    if (breakMusicSetting == 1) p.startBreakMusic(kBreakMusicDir);
}

void breakMusicWaiting(BreakMusicCues& c, Platform& p) {
    raise(c, p);
}

void breakMusicNextCard(BreakMusicCues& c, int nextFrames, Platform& p) {
    // The fade starts at frame 600 - 120 = 480; clearing the flag keeps frames 481 onward from
    // restarting it.
    if (c.Raised == 1 && nextFrames >= kCardRestFrames - kBreakMusicFadeFrames) {
        c.Raised = 0;
        p.setBreakMusicLevel(false, kBreakMusicFadeMs);
    }
}

void breakMusicPlaying(BreakMusicCues& c, Platform& p) {
    // After a full card the flag is already 0, so a fade still finishing isn't cut off.
    if (c.Raised == 0) return;
    c.Raised = 0;
    p.setBreakMusicLevel(false, 0);
}

void breakMusicSongEnded(BreakMusicCues& c, Platform& p) {
    // A reserved song goes straight to its card with no waiting frame, so the music must be raised
    // here.
    raise(c, p);
}

void breakMusicKeys(FrameInput& in, Platform& p) {
    switch (takeAction(in, kBreakMusicKeys, BreakMusicAction::None)) {
        case BreakMusicAction::NextTrack:
            p.nextBreakMusicTrack();
            break;
        case BreakMusicAction::None:
            break;
    }
}
