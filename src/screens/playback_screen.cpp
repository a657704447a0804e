/*
 * Runs a song's frame in two halves. playbackPicture starts the video once and draws picture,
 * clock and progress bar; playbackEnd carries out one key action, draws the indicator and marks,
 * and reads the position that the next frame's bar uses. The key handlers share SongSound: they
 * record the change, pass it to the platform and name it in Indicator with a frame count, which
 * drawSound then turns into text and counts down. The format functions write CP932 into the
 * caller's buffer, and fitIndicator places and cuts that text. startSongSound has to run before a
 * song opens, as it compares the old SongSound with the new song's needs and then clears it.
 */
#include "screens/playback_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "screens/waiting_screen.h"

namespace {

// A scoped enum, because KeyUp and KeyDown are also the names of keyboard keys: in the table below
// the plain name is the key and the qualified one the semitone step.
enum class PlaybackAction {
    None,
    StopSong,
    KeyUp,
    KeyDown,
    VolumeUp,
    VolumeDown,
    NextSound,
    ToggleLyrics,
    ToggleHold,
    MoveBack,
    MoveForward,
    TempoDown,
    TempoUp,
};

// A new row needs a case in playbackEnd's switch as well, and its key must be in kWatchedKeys or
// the build stops at the assertion below.
constexpr KeyBinding<PlaybackAction> kPlaybackKeys[] = {
    {KeyEscape, PlaybackAction::StopSong},     {KeyUp, PlaybackAction::KeyUp},
    {KeyDown, PlaybackAction::KeyDown},        {KeyPageUp, PlaybackAction::VolumeUp},
    {KeyPageDown, PlaybackAction::VolumeDown}, {KeyV, PlaybackAction::NextSound},
    {KeyL, PlaybackAction::ToggleLyrics},      {KeySpace, PlaybackAction::ToggleHold},
    {KeyLeft, PlaybackAction::MoveBack},       {KeyRight, PlaybackAction::MoveForward},
    {KeyMinus, PlaybackAction::TempoDown},     {KeyEquals, PlaybackAction::TempoUp},
};
static_assert(everyKeyWatched(kPlaybackKeys), "a key of this table is not in kWatchedKeys");

// 音量
constexpr const char* kVolumeLabel = "\x89\xB9\x97\xCA ";
// 消音
constexpr const char* kSilent = "\x8F\xC1\x89\xB9";
// 音声
constexpr const char* kSoundLabel = "\x89\xB9\x90\xBA ";
// 左, 右, ステレオ
constexpr const char* kLeftOnlyText = "\x8D\xB6";
// Split in two because E is a hex digit: written straight after x89 it would become part of the
// escape.
constexpr const char* kRightOnlyText =
    "\x89"
    "E";
constexpr const char* kStereoText =
    "\x83X\x83"
    "e"
    "\x83\x8C\x83I";
// 歌詞
constexpr const char* kLyricsLabel = "\x89\xCC\x8E\x8C ";
// 表示, 非表示, なし
constexpr const char* kShownText = "\x95\x5C\x8E\xA6";
// The 5C here and in kShownText is the second byte of a character, though alone it is a backslash.
// Code that walks these texts must step over whole characters.
constexpr const char* kHiddenText = "\x94\xF1\x95\x5C\x8E\xA6";
constexpr const char* kNoneText = "\x82\xC8\x82\xB5";
// 一時停止
constexpr const char* kHeldText = "\x88\xEA\x8E\x9E\x92\xE2\x8E\x7E";
// %d分%d秒, the NEXT card's form of a length
constexpr const char* kMinutesSecondsFormat = "%d\x95\xAA%d\x95\x62";
// テンポ
constexpr const char* kTempoLabel = "\x83\x65\x83\x93\x83\x7C ";

// The 64-bit type matters: a position in ms times 10000 passes the 32-bit range after about 3 min
// 34 s.
constexpr int64_t kTicksPerMs = 10000;  // videoLength counts 100 ns

// The default font draws every CP932 byte 8 px wide (a double-byte character 16).
constexpr int kCellWidth = 8;

void moveKey(SongSound& sound, int step, Platform& p) {
    const int key = steppedKey(sound.SoundKey, step);
    if (key != sound.SoundKey) {
        sound.SoundKey = key;
        p.setSoundKey(key);
    }
    // At an end of the range the press still shows where the key stands.
    sound.IndicatorFrames = kSoundIndicatorFrames;
    sound.Indicator = SoundIndicator::Key;
}

void moveVolume(SongSound& sound, HostVolume& volume, int step, Platform& p) {
    // Clamping before the comparison means that a press at full level (0 + 2, back to 0) sends
    // nothing to the platform but still shows the level.
    const int dB = std::clamp(volume.VolumeDb + step, kSoundSilentDb, kVolumeFullDb);
    if (dB != volume.VolumeDb) {
        volume.VolumeDb = dB;
        p.setSoundVolumeDb(dB);
    }
    sound.IndicatorFrames = kSoundIndicatorFrames;
    sound.Indicator = SoundIndicator::Volume;
}

// A file with one mono track shows "1/1" and changes nothing; one without sound
// shows nothing.
void nextSoundChoice(SongSound& sound, int video, Platform& p) {
    // Stored before the count is tested, so a file without sound replaces Choice too, while
    // Indicator and its frames stay as they were.
    sound.Choice = p.nextVideoSoundChoice(video);
    if (sound.Choice.count <= 0) return;
    sound.IndicatorFrames = kSoundIndicatorFrames;
    sound.Indicator = SoundIndicator::Choice;
}

// A song without lyrics says so and keeps what it had.
void toggleLyrics(SongSound& sound, int video, Platform& p) {
    // Set before the lyrics test, so that the refusal shows as long as a real change does.
    sound.IndicatorFrames = kSoundIndicatorFrames;
    if (!p.videoHasLyrics(video)) {
        sound.Indicator = SoundIndicator::NoLyrics;
        return;
    }
    sound.LyricsHidden = !sound.LyricsHidden;
    // The flag is kept as hidden, so that a fresh SongSound means lyrics shown; the platform is
    // told the opposite, whether to show them.
    p.showVideoLyrics(video, !sound.LyricsHidden);
    sound.Indicator = SoundIndicator::Lyrics;
}

// A song that has stopped (its end reached in this frame) is neither held nor moved.
bool songGoesOn(int video, Platform& p) {
    return p.videoStatus(video) > 0;
}

void toggleHold(SongSound& sound, int video, Platform& p) {
    if (!songGoesOn(video, p)) return;
    sound.Held = !sound.Held;
    p.holdVideo(video, sound.Held);
}

// Forward to or past the end stops the video as its own end would: the next frame's
// advance ends the song the usual way, without a fade. Until the length is known
// there is no end to reach.
void moveSong(SongSound& sound, int video, int stepMs, Platform& p) {
    if (!songGoesOn(video, p)) return;
    const int64_t length = p.videoLength(video);
    // The inner max turns a negative position into 0 before the step is added, the outer one stops
    // a move back at the start: 4000 - 10000 gives 0, not -6000.
    const int target = std::max(std::max(p.videoPosition(video), 0) + stepMs, 0);
    // With a length of 2,450,000,000 (245 s), a step forward from 236000 ms aims at 246000 ms, or
    // 2,460,000,000, and so ends the song. A negative length means not known yet and skips the
    // test, and a step back never ends the song.
    if (stepMs > 0 && length >= 0 && target * kTicksPerMs >= length) {
        p.pauseVideo(video);
        return;
    }
    p.moveVideo(video, target);
    sound.MovedToMs = target;
    // Target and length are kept as they were at the move, so the indicator shows a fixed place
    // and does not run on with the song.
    sound.MovedLength = length;
    sound.IndicatorFrames = kSoundIndicatorFrames;
    sound.Indicator = SoundIndicator::Place;
}

void moveTempo(SongSound& sound, int step, Platform& p) {
    const int percent = std::clamp(sound.TempoPercent + step, kTempoMinPercent, kTempoMaxPercent);
    if (percent != sound.TempoPercent) {
        sound.TempoPercent = percent;
        p.setSoundTempo(percent);
    }
    // As with the key, a press at an end of the range still shows where it stands.
    sound.IndicatorFrames = kSoundIndicatorFrames;
    sound.Indicator = SoundIndicator::Tempo;
}

// First byte of a double-byte CP932 character. A1 to DF lie between the two ranges and are
// single-byte half-width katakana. The parameter is unsigned because a plain char may be negative
// and would miss both ranges.
bool isLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

void drawSound(SongSound& sound, const HostVolume& volume, Platform& p, Color ink) {
    char text[kSoundTitleSize + 32];
    // A held song says so in the indicator's place; a change made meanwhile counts its
    // frames on unseen.
    if (sound.Held) {
        formatHeldText(text, sizeof text);
        p.drawText(fitIndicator(text), kSoundIndicatorY, text, ink);
        if (sound.IndicatorFrames > 0) --sound.IndicatorFrames;
    } else if (sound.IndicatorFrames > 0) {
        // Each SoundIndicator has its case and there is no default: a new one without a case would
        // draw text that was never filled in.
        switch (sound.Indicator) {
            case SoundIndicator::Key:
                formatKeyText(sound.SoundKey, text, sizeof text);
                break;
            case SoundIndicator::Volume:
                formatVolumeText(volume.VolumeDb, text, sizeof text);
                break;
            case SoundIndicator::Choice:
                formatSoundChoiceText(sound.Choice, text, sizeof text);
                break;
            case SoundIndicator::Lyrics:
                formatLyricsText(!sound.LyricsHidden, text, sizeof text);
                break;
            case SoundIndicator::NoLyrics:
                formatNoLyricsText(text, sizeof text);
                break;
            case SoundIndicator::Place:
                formatPlaceText(sound.MovedToMs, sound.MovedLength, text, sizeof text);
                break;
            case SoundIndicator::Tempo:
                formatTempoText(sound.TempoPercent, text, sizeof text);
                break;
        }
        const int margin = sound.Indicator == SoundIndicator::Place ? kPlaceMarginCells : 0;
        p.drawText(fitIndicator(text, margin), kSoundIndicatorY, text, ink);
        // Counted down after drawing, and the keys act before drawSound in the same frame, so 120
        // frames are 120 drawings, the first in the frame of the press.
        --sound.IndicatorFrames;
    }
    // The two marks depend only on the values in force, so they are drawn while the song is held
    // and after the indicator has gone.
    if (sound.SoundKey != 0) {
        formatKeyMark(sound.SoundKey, text, sizeof text);
        p.drawText(kKeyMarkX, kKeyMarkY, text, ink);
    }
    if (sound.TempoPercent != kTempoNormalPercent) {
        formatTempoMark(sound.TempoPercent, text, sizeof text);
        p.drawText(kTempoMarkX, kTempoMarkY, text, ink);
    }
}

}  // namespace

void formatVolumeText(int volumeDb, char* out, int size) {
    if (volumeDb <= kSoundSilentDb) {
        std::snprintf(out, static_cast<size_t>(size), "%s%s", kVolumeLabel, kSilent);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s%ddB", kVolumeLabel, volumeDb);
    }
}

// The index counts from 0 and is shown from 1: index 0 of 2 reads 1/2. For channels, an index that
// is neither left nor right reads as stereo.
void formatSoundChoiceText(const SoundChoice& choice, char* out, int size) {
    if (choice.kind == SoundChoiceKind::Channels) {
        const char* which = choice.index == kLeftChannelChoice    ? kLeftOnlyText
                            : choice.index == kRightChannelChoice ? kRightOnlyText
                                                                  : kStereoText;
        std::snprintf(out, static_cast<size_t>(size), "%s%s", kSoundLabel, which);
    } else if (choice.title[0] != '\0') {
        std::snprintf(out, static_cast<size_t>(size), "%s%d/%d %s", kSoundLabel, choice.index + 1,
                      choice.count, choice.title);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s%d/%d", kSoundLabel, choice.index + 1, choice.count);
    }
}

// One byte is one cell, so strlen gives the width. With no margin, 13 bytes start at 640 - 104 =
// 536 and 20 bytes at 480. 50 bytes would start at 240, are held at 320 and keep 40 cells. Shorter
// texts also start at 536 and end before the edge. The text is cut in place, so it must be
// writable.
int fitIndicator(char* text, int marginCells) {
    const int cells = static_cast<int>(std::strlen(text));
    const int x =
        std::clamp(kScreenWidth - (cells + marginCells) * kCellWidth, kSoundIndicatorWideX, kSoundIndicatorX);
    const int room = (kScreenWidth - x) / kCellWidth - marginCells;
    int kept = 0;
    while (kept < cells) {
        const int width = isLeadByte(static_cast<unsigned char>(text[kept])) ? 2 : 1;
        // The second test drops half a character that snprintf may have left at the end of a full
        // buffer.
        if (kept + width > room || kept + width > cells) break;  // also a lead byte left alone at the end
        kept += width;
    }
    text[kept] = '\0';
    return x;
}

void formatNoLyricsText(char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s%s", kLyricsLabel, kNoneText);
}

void formatLyricsText(bool shown, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s%s", kLyricsLabel, shown ? kShownText : kHiddenText);
}

void formatHeldText(char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", kHeldText);
}

// Both times are cut to whole seconds: 83000 ms with length 2,960,000,000 gives 1 min 23 s of 4
// min 56 s.
void formatPlaceText(int positionMs, int64_t length, char* out, int size) {
    const int seconds = std::max(positionMs, 0) / 1000;
    const int n =
        std::snprintf(out, static_cast<size_t>(size), kMinutesSecondsFormat, seconds / 60, seconds % 60);
    // If the first part failed or filled the buffer, size - n would be zero or negative and turn
    // into a huge size in the cast below.
    if (length < 0 || n < 0 || n >= size) return;
    const int64_t lengthSeconds = length / (kTicksPerMs * 1000);
    char total[32];
    std::snprintf(total, sizeof total, kMinutesSecondsFormat, static_cast<int>(lengthSeconds / 60),
                  static_cast<int>(lengthSeconds % 60));
    std::snprintf(out + n, static_cast<size_t>(size - n), " / %s", total);
}

void formatTempoText(int percent, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s%d%%", kTempoLabel, percent);
}

void formatTempoMark(int percent, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%d%%", percent);
}

void startSongSound(SongSound& sound, int key, Platform& p) {
    // The old SongSound still holds what the platform has in force, so both comparisons must come
    // before the reset. After a song in key 2 at 95 %, a next one in key 2 sends only the tempo.
    if (sound.SoundKey != key) p.setSoundKey(key);
    if (sound.TempoPercent != kTempoNormalPercent) p.setSoundTempo(kTempoNormalPercent);
    sound = SongSound{};
    sound.SoundKey = key;
}

// For 240000 ms a step is 40000: position 40000 is still row 0, 40001 is row 1, 240000 is row 5
// and 240001 gives -1. The division drops a remainder, so up to 5 ms at the end may have no row.
// With a total of 0, any position above 0 gives -1.
int progressRow(int32_t playTotalMs, int32_t positionMs) {
    const int64_t step = playTotalMs / 6;
    for (int row = 0; row < 6; ++row) {
        if (positionMs <= step * (row + 1)) return row;  // row 0 also takes 0 and negatives
    }
    return -1;  // beyond six steps: the bar disappears
}

int videoFitFor(const Settings& set) {
    if (set.VideoFit != 1) return VideoFitStretch;
    // The whole-screen picture may grow past the 4:3 area to the display's edges.
    return set.VideoLayout == 0 ? VideoFitKeepShapeOnDisplay : VideoFitKeepShape;
}

void playbackPicture(SongVideo& song, const VideoState& v, const Settings& set, const DateTime& now,
                     const Resources& r, Platform& p, Color ink) {
    // Started once per song: without the flag, each frame would call playVideo again, also on a
    // held or stopped video.
    if (song.VideoStarted == 0) {
        p.playVideo(song.VideoHandle);
        song.VideoStarted = 1;
    }
    p.setVideoFit(videoFitFor(set));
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
        // Both values are milliseconds. The position comes from the last playbackEnd, so the bar
        // is one frame behind, and the -1 of progressRow must be caught before it is used as an
        // index.
        const int row = progressRow(v.PlayTotalSec, v.VideoPosition);
        if (row >= 0) p.drawImageStretched(350, 30, 580, 58, r.PlayPlaceImages[row], false);
    }
}

void playbackEnd(SongVideo& song, VideoState& v, SongSound& sound, HostVolume& volume, FrameInput& in,
                 Platform& p, Color ink) {
    switch (takeAction(in, kPlaybackKeys, PlaybackAction::None)) {
        case PlaybackAction::StopSong:
            p.fadeOutVideo(song.VideoHandle, kStopFadeMs);  // a held song too
            break;
        case PlaybackAction::KeyUp:
            moveKey(sound, +1, p);
            break;
        case PlaybackAction::KeyDown:
            moveKey(sound, -1, p);
            break;
        case PlaybackAction::VolumeUp:
            moveVolume(sound, volume, +kVolumeStepDb, p);
            break;
        case PlaybackAction::VolumeDown:
            moveVolume(sound, volume, -kVolumeStepDb, p);
            break;
        case PlaybackAction::NextSound:
            nextSoundChoice(sound, song.VideoHandle, p);
            break;
        case PlaybackAction::ToggleLyrics:
            toggleLyrics(sound, song.VideoHandle, p);
            break;
        case PlaybackAction::ToggleHold:
            toggleHold(sound, song.VideoHandle, p);
            break;
        case PlaybackAction::MoveBack:
            moveSong(sound, song.VideoHandle, -kMoveStepMs, p);
            break;
        case PlaybackAction::MoveForward:
            moveSong(sound, song.VideoHandle, +kMoveStepMs, p);
            break;
        case PlaybackAction::TempoDown:
            moveTempo(sound, -kTempoStepPercent, p);
            break;
        case PlaybackAction::TempoUp:
            moveTempo(sound, +kTempoStepPercent, p);
            break;
        case PlaybackAction::None:
            break;
    }
    // Drawn after the action, so that a change shows in the frame of its key press.
    drawSound(sound, volume, p, ink);
    v.VideoPosition = p.videoPosition(song.VideoHandle);
}
