#include "app/frame_loop.h"

#include <cstdio>
#include <memory>

#include "app/break_music_cues.h"
#include "app/diagnostics_overlay.h"
#include "input/frame_input.h"
#include "screens/next_screen.h"
#include "screens/playback_screen.h"
#include "screens/waiting_screen.h"

namespace {

// csvファイルが読み込めません!
constexpr const char* kDataFileErrorText =
    "csv\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1!";
// ＭＳ ゴシック
constexpr const char* kLargeFontFace =
    "\x82l\x82r \x83S\x83V\x83"
    "b\x83N";

enum class FrameAction { None, ToggleOverlay };

// Keys every state shares.
constexpr KeyBinding<FrameAction> kFrameKeys[] = {
    {KeyD, FrameAction::ToggleOverlay, KeyLeftCtrl},
};
static_assert(everyKeyWatched(kFrameKeys), "a key of this table is not in kWatchedKeys");

// A Waiting frame in its fixed order; a chosen song's NEXT card follows in the
// same frame.
StepResult waitingFrame(AppState& s, FrameInput& in, Platform& p) {
    RunState& run = s.run;
    const Color ink = run.TextColor;
    breakMusicWaiting(run.breakMusic, p);
    drawWaitingHeader(run.settings.HeaderText, p, ink);
    noticeStepWaiting(run.notice, p, ink);
    waitingScreenStep(run.waiting, run.NowTime, run.resources, p, ink);
    const EntrySubmission entered = entryStep(run.entry, in, kWaitingEntry, p, ink);
    if (entered.number < 0) return StepResult::Ok;
    switch (chooseSong(run.notice, run.queue.NowPlayingRecord, entered.number, p)) {
        case ChoiceResult::Chosen:
            run.ScreenState = Next;
            run.queue.NowPlayingKey = entered.key;
            startSongSound(s.song.sound, entered.key, p);  // a refused number's key goes with the entry
            break;
        case ChoiceResult::CatalogueMissing:
            return StepResult::CatalogueMissing;
        case ChoiceResult::None:
            break;
    }
    return StepResult::Ok;
}

// A Playing frame in its fixed order; a change of state made here takes effect in
// the next frame.
StepResult playingFrame(AppState& s, FrameInput& in, Platform& p) {
    RunState& run = s.run;
    SongState& song = s.song;
    const Color ink = run.TextColor;

    playbackPicture(song.video, run.video, run.settings, run.NowTime, run.resources, p, ink);
    bannerStep(run.queue, song.banner, run.notice, p, ink);
    if (noticeStepPlaying(run.notice, p, ink)) song.banner.BannerOn = 0;
    if (song.banner.BannerOn == 0) {
        const EntrySubmission entered = entryStep(run.entry, in, kPlayingEntry, p, ink);
        if (entered.number >= 0 && reserveSong(run.queue, song.banner, run.notice, entered.number,
                                               entered.key, p) == StepResult::CatalogueMissing) {
            return StepResult::CatalogueMissing;
        }
    }
    if (run.settings.ShowComments == 1) {
        commentStep(song.lanes, run.video.PlayTotalSec, run.video.VideoPosition, p, ink);
    }
    if (run.DebugOverlay == 1) drawDiagnosticsOverlay(run.video, run.queue, p);

    // The song has ended: the break music comes back under the wait that follows.
    if (p.videoStatus(song.video.VideoHandle) <= 0) breakMusicSongEnded(run.breakMusic, p);
    switch (queueAdvance(run.queue, song.video.VideoHandle, p)) {
        case AdvanceResult::StillPlaying:
            break;
        case AdvanceResult::ToWaiting:
            run.ScreenState = Waiting;
            break;
        case AdvanceResult::ToNext:
            run.ScreenState = Next;
            break;
        case AdvanceResult::CatalogueMissing:
            return StepResult::CatalogueMissing;
    }
    playbackEnd(song.video, run.video, song.sound, run.volume, in, p, ink);

    if (run.ScreenState != Playing) {
        // The song has ended: its video goes (the next card opens its own), and so
        // does everything else that lived for it: card, banner, lanes, key, tempo, hold,
        // VideoStarted. The next song starts in the key it was reserved with, the
        // waiting screen in the original; both at the recorded tempo.
        p.releaseVideo(song.video.VideoHandle);
        SongSound sound = song.sound;
        startSongSound(sound, run.ScreenState == Next ? run.queue.NowPlayingKey : 0, p);
        song = SongState{};
        song.sound = sound;
    }
    return StepResult::Ok;
}

StepResult runStateCode(AppState& s, FrameInput& in, Platform& p) {
    RunState& run = s.run;
    // A change to the following state runs that state's code in the same frame;
    // a change made while Playing takes effect in the next one.
    if (run.ScreenState == Logo && logoStep(run.waiting, run.resources, p)) run.ScreenState = Waiting;
    if (run.ScreenState == Waiting && waitingFrame(s, in, p) == StepResult::CatalogueMissing) {
        return StepResult::CatalogueMissing;
    }
    if (run.ScreenState == Next) {
        if (nextStep(s.song.next, run.EmblemFrames, run.video, s.song.video, run.queue, run.settings,
                     run.resources, p, run.TextColor)) {
            run.ScreenState = Playing;
        } else {
            breakMusicNextCard(run.breakMusic, s.song.next.NextFrames, p);
        }
    }
    if (run.ScreenState == Waiting || run.ScreenState == Next) breakMusicKeys(in, p);
    if (run.ScreenState == Playing) {
        breakMusicPlaying(run.breakMusic, p);
        return playingFrame(s, in, p);
    }
    return StepResult::Ok;
}

// Runs after the state code has drawn, so switching the overlay on or off shows from the next
// frame. The flag is kept at 0 or 1 because playingFrame tests for exactly 1.
void ctrlDStep(RunState& run, FrameInput& in) {
    switch (takeAction(in, kFrameKeys, FrameAction::None)) {
        case FrameAction::ToggleOverlay:
            run.DebugOverlay = run.DebugOverlay ? 0 : 1;
            break;
        case FrameAction::None:
            break;
    }
}

void loadResources(Resources& r, Platform& p) {
    r.LogoImage = p.loadImage("image/system/logo.png");
    char path[64];
    // File names count from 1 and the array from 0: slideshow1.png goes to index 0, slideshow8.png
    // to index 7.
    for (int k = 0; k < 8; ++k) {
        std::snprintf(path, sizeof path, "image/slideshow%d.png", k + 1);
        r.SlideImages[k] = p.loadImage(path);
    }
    r.WaitBackImage = p.loadImage("image/WaitBack.png");
    r.BackImage = p.loadImage("image/system/Back.png");
    r.BackLargeImage = p.loadImage("image/system/BackLarge.png");
    r.MenuBackMask = p.loadMask("image/system/menu_back_mask.png");
    r.MenuBackOverImage = p.loadImage("image/system/menu_back_over.png");
    for (int k = 0; k < 6; ++k) {
        std::snprintf(path, sizeof path, "image/system/PlayPlace%d.png", k + 1);
        r.PlayPlaceImages[k] = p.loadImage(path);
    }
}

}  // namespace

FrameResult runFrame(AppState& s, Platform& p) {
    if (p.processMessages() != 0) return FrameResult::NormalExit;
    if (p.clearScreen() != 0) return FrameResult::NormalExit;
    s.run.NowTime = p.localTime();
    // The latch left by the last frame goes in here. The new one is stored only after the state
    // code and ctrlDStep have both had the input, since it is worked out from what they leave in
    // it.
    FrameInput in = readFrameInput(p, s.run.KeyLatch);
    if (runStateCode(s, in, p) == StepResult::CatalogueMissing) {
        // The frame's own present is skipped on this path; dataFileErrorExit presents what has
        // been drawn so far, with the message on top.
        dataFileErrorExit(p, 400);
        return FrameResult::DataFileErrorExit;
    }
    ctrlDStep(s.run, in);
    s.run.KeyLatch = latchAfterFrame(in);
    if (p.present() != 0) return FrameResult::NormalExit;
    return FrameResult::Continue;
}

void dataFileErrorExit(Platform& p, int y) {
    p.drawText(0, y, kDataFileErrorText, Color{255, 255, 255});
    p.present();
    p.waitKeyPress();
}

bool startUp(AppState& s, Platform& p) {
    s = AppState{};
    if (!ReadSettings(s.run.settings, s.run.TextColor)) return false;
    if (s.run.settings.WindowMode == 1) p.setFullScreen(true);
    p.setSoundLoudnessMatched(s.run.settings.NormalizeLoudness == 1);
    p.setSoundDelayMs(s.run.settings.SoundDelayMs);
    // Before the break music, which is the first sound to play through it.
    p.setSoundDevice(s.run.settings.SoundDevice);
    startBreakMusicIfWanted(s.run.settings.BreakMusic, p);
    loadResources(s.run.resources, p);
    s.run.resources.LargeFont = p.createFont(kLargeFontFace, 30, 9);
    s.song.video.VideoHandle = 0;
    return true;
}

int runMelorica(Platform& p) {
    p.init();  // not examined: a platform that failed fails its first present
    const auto owned = std::make_unique<AppState>();  // large (six 1 KB records and more): off the stack
    AppState& state = *owned;
    if (!startUp(state, p)) {
        dataFileErrorExit(p, 0);
        p.shutdown();
        return -1;
    }
    // If this first present fails, the loop body never runs and the exit status is 0, as for a
    // normal exit.
    FrameResult result = p.present() != 0 ? FrameResult::NormalExit : FrameResult::Continue;
    while (result == FrameResult::Continue) result = runFrame(state, p);
    p.shutdown();
    return result == FrameResult::DataFileErrorExit ? -1 : 0;
}
