// The playing song: the video with its sound, the date and time and the progress
// bar at the start of a Playing frame; Escape, the host's and the singer's keys and
// the reading of VideoPosition at its end. The frame loop runs the banner, notice, entry, comments, overlay
// and queue advance between the two, in that order.
#pragma once

#include "datafiles/settings.h"
#include "input/frame_input.h"
#include "screens/resources.h"
#include "screens/video_values.h"
#include "selection/song_key.h"

// Steps 1 to 4 of a Playing frame: the video started in the song's first frame,
// its picture, the date and time line, the progress bar.
void playbackPicture(SongVideo& song, const VideoState& v, const Settings& set, const DateTime& now,
                     const Resources& r, Platform& p, Color ink);

// The singer's key and the host's volume. Up / Down move the key a semitone within
// kSoundKeyLowest..kSoundKeyHighest; it lives for one song, which starts in the key
// chosen with it (the original when none was). Page Up / Page Down move the volume a step of kVolumeStepDb
// between full level and silence; it lives for the run. After a change the new
// value stays on screen for kSoundIndicatorFrames; while the key is not 0 a small
// key mark stays for the rest of the song.
constexpr int kVolumeStepDb = 2;
constexpr int kVolumeFullDb = 0;
constexpr int kPlaybackFramesPerSecond = 60;  // present paces the frames at this rate
constexpr int kSoundIndicatorFrames = 2 * kPlaybackFramesPerSecond;
// Below the diagnostics column (y 0-360) and the comment lanes (y 60-160),, clear of the clock and progress
// bar at the top right. The widest text, "音声 ステレオ" (13 half-width cells of 8 px), ends at the right
// edge.
constexpr int kSoundIndicatorX = 536;
// A longer text (a sound track's own title) starts further left so that it ends at the
// right edge, no further left than this; beyond that it is cut at the right edge.
constexpr int kSoundIndicatorWideX = 320;
constexpr int kSoundIndicatorY = 440;
constexpr int kKeyMarkX = 600;
constexpr int kKeyMarkY = 460;
// The tempo mark stands on the key mark's line, left of it: the widest, "120%" (4 cells),
// ends 8 px before the key mark begins.
constexpr int kTempoMarkX = 560;
constexpr int kTempoMarkY = kKeyMarkY;

// The host's controls during a song. Space holds the song and lets it go on from the
// same place. Left / Right move it kMoveStepMs back (not before its start) / forward;
// forward to or past its end ends it as its own end does. Minus / Equals move the
// tempo a step of kTempoStepPercent within kTempoMinPercent..kTempoMaxPercent, the key
// kept; like the key it lives for one song. Escape fades the sound out over kStopFadeMs.
constexpr int kMoveStepMs = 10000;
constexpr int kTempoStepPercent = 5;
constexpr int kTempoNormalPercent = 100;
constexpr int kStopFadeMs = 500;

// Lives for the run: the host's level.
struct HostVolume {
    int VolumeDb = kVolumeFullDb;  // kVolumeFullDb down to kSoundSilentDb in kVolumeStepDb steps
};

// What the indicator shows: the last change made.
enum class SoundIndicator { Key, Volume, Choice, Lyrics, NoLyrics, Place, Tempo };

// Lives for one song: the key, the sound choice (V: the next sound track, or on a
// file with one stereo track both channels, the left, the right), whether the
// lyrics show (L), whether the host holds it (Space), where Left / Right last moved
// it and its tempo. The song's end puts them all back.
struct SongSound {
    int SoundKey = 0;         // semitones
    int IndicatorFrames = 0;  // frames the last change still shows
    SoundIndicator Indicator = SoundIndicator::Key;
    SoundChoice Choice{};  // as the last V press left it
    bool LyricsHidden = false;
    bool Held = false;
    int MovedToMs = 0;         // the place the last move went to
    int64_t MovedLength = -1;  // the song's length then, 100 ns units; -1 not known yet
    int TempoPercent = kTempoNormalPercent;
};

// The last steps of a Playing frame, also in the frame in which the song ended:
// Escape stops the video with its sound fading (the next frame's advance ends the
// song), the host's keys, the key, volume, sound choice and lyrics keys act, their
// indicator ("一時停止" in its place while the song is held) and the key and tempo
// marks are drawn, then VideoPosition is read.
void playbackEnd(SongVideo& song, VideoState& v, SongSound& sound, HostVolume& volume, FrameInput& in,
                 Platform& p, Color ink);

// A song's sound as its NEXT card begins: fresh, in the key chosen with the song (0
// the original) and at the recorded tempo, set on the platform before its video opens
// so it plays so from its first sample. Only a key or tempo other than the one in force
// is sent. At the end of a song without a next one, key 0 puts the original back and
// the tempo goes back to 100 %. (The sound choice and the lyrics go with the song's
// video: the next one starts on its own.)
void startSongSound(SongSound& sound, int key, Platform& p);

// What the indicator shows ("キー ♯2", "キー 原曲", formatKeyText; "音量 -6dB", "音量 消音",
// "音声 1/2", "音声 2/2 オフボーカル" for a track the file names, "音声 左", "音声 右",
// "音声 ステレオ", "歌詞 表示", "歌詞 非表示", "歌詞 なし" for a song without lyrics),
// "一時停止" while held, the place after a move ("1分23秒 / 4分56秒", the place alone
// while the length is not known), "テンポ 95%", the key mark ("♯2", "♭1", formatKeyMark)
// and the tempo mark ("95%"), as CP932 into out.
void formatVolumeText(int volumeDb, char* out, int size);
void formatSoundChoiceText(const SoundChoice& choice, char* out, int size);
void formatLyricsText(bool shown, char* out, int size);
void formatNoLyricsText(char* out, int size);
void formatHeldText(char* out, int size);
void formatPlaceText(int positionMs, int64_t length, char* out, int size);
void formatTempoText(int percent, char* out, int size);
void formatTempoMark(int percent, char* out, int size);

// Where the indicator's text starts so that it ends at the right edge (marginCells
// cells before it): at kSoundIndicatorX when it fits there, else further left, down to
// kSoundIndicatorWideX; a text still too long is cut there, at a whole CP932 character.
int fitIndicator(char* text, int marginCells = 0);

// The font draws each glyph a little wider than its cells (about half a pixel, its
// emboldening), so the place after a move, a text of up to 14 glyphs, keeps a cell
// free at the right edge for its last one.
constexpr int kPlaceMarginCells = 1;

// How the song's picture is fitted (a VideoFitMode): stretched, or with VideoFit 1 in
// its own shape, on the whole display when it takes the whole screen.
int videoFitFor(const Settings& set);

// Which of the six progress images applies (0..5), or -1 for none.
int progressRow(int32_t playTotalMs, int32_t positionMs);
