// One opened song file: FFmpeg demux and decode on the song's threads, bounded packet
// and frame queues, the sound through its chain (resample, pitch shift, gain) in the
// sound device's format, the audio clock as master (a file without sound runs on a
// monotonic clock). It hands out decoded pictures and sound samples and knows no
// window and no device. Its owner advances it once per frame; status, position and
// the picture only read what the last advance left, so the order in which a frame
// asks them does not change what they give.
#pragma once

#include <cstdint>
#include <memory>

#include "common/plain_types.h"
#include "media/sound_format.h"

struct AVFrame;
struct LyricsImage;
struct MediaPlayerImpl;

// The crossfade from one sound choice to the next: short enough to be heard at once,
// long enough that the switch never clicks.
constexpr double kSoundSwitchFadeSeconds = 0.03;

// What a song's sound follows from the host: the key (semitones), the level (dB) and
// whether it plays at its measured loudness. Any of them may change while it plays.
// The tempo (percent: 100 as recorded, the key kept) and the sound's delay behind
// the picture (ms: positive holds the sound back for a television that shows the
// picture late, negative holds the picture back for speakers that play late).
struct SoundSettings {
    int key = 0;
    int volumeDb = 0;
    bool loudnessMatched = false;
    int tempoPercent = 100;
    int delayMs = 0;
};
// A hold fades the sound out and back in over this: no click.
constexpr double kHoldFadeSeconds = 0.03;

class MediaPlayer {
public:
    // Null when the file cannot be opened or holds no decodable stream. With no sound
    // format the file plays without its sound.
    static std::unique_ptr<MediaPlayer> open(const char* path, const SoundFormat* sound,
                                             const SoundSettings& settings);
    // Opens on a thread of its own and returns at once (null only for a path that
    // names a protocol): status() is kOpening until an advance finds the open done,
    // then as for open(), or negative when it failed. Released while opening, the
    // open is cancelled and let go when it has not ended within 100 ms.
    static std::unique_ptr<MediaPlayer> openInBackground(const char* path, const SoundFormat* sound,
                                                         const SoundSettings& settings);
    static constexpr int kOpening = kVideoOpening;
    ~MediaPlayer();

    int64_t length100ns() const;  // as openMedia measures it, in 100 ns units; -1 while opening
    void play();                  // once, from the current position
    void pause();                 // picture and sound stop at once
    void seekMs(int ms);          // pauses first; the frame at the target becomes current
    // The host holds the song (held) or lets it go on: picture, sound and lyrics stand
    // still together at one place, the sound faded out and in over kHoldFadeSeconds.
    // A held song is still playing: status() stays 1.
    void hold(bool held);
    bool held() const;
    // The host moves a playing (or held) song to ms, 0 or later: the picture at the
    // new place is shown as soon as it is decoded, and it goes on from there (a held
    // song stays held).
    void moveTo(int ms);
    // The host stops the song: the picture stops and status() is 0 at once, as after
    // pause(); the sound fades out over fadeMs on the device's thread.
    void fadeOut(int fadeMs);
    // Once per frame, before the frame asks anything: takes the picture whose time has
    // come and notices the end of the file.
    void advance();
    // 1 while playing; 0 once played to its end (picture and sound drained, as the
    // last advance found) or paused; negative when decoding has failed for good or a
    // read has stalled for kReadStallSeconds; kOpening while a background open runs.
    int status() const;
    int positionMs() const;  // the clock now; -1 while opening or when the open failed

    // The picture the last advance took (null before the first), and a number that
    // moves whenever another picture is taken, so its owner uploads each one once.
    const AVFrame* picture() const;
    uint64_t pictureNumber() const;
    // The song's time of that picture, in seconds (0 before the first).
    double pictureSeconds() const;
    // The picture is a few large pixels drawn to be seen as such (CD+G graphics): it is
    // enlarged by the nearest pixel, never smoothed.
    bool sharpPixels() const;
    // Main thread: the owner shows pictures at width x height. The picture decoder then
    // hands them out converted to that size in RGB32 (FFmpeg's native 32-bit RGB), in
    // the same shape on screen, so the owner only copies them; those decoded before
    // the call keep their size. 0 x 0 (the start) keeps them as decoded. Sharp-pixel
    // pictures are always kept as decoded.
    void setPictureSize(int width, int height);
    // Main thread, before the first setPictureSize: the pictures will most likely be
    // drawn into a rectangle of width x height, stretched or (keepShape) as large as
    // their shape allows (fitPicture); the decoder makes them at that size meanwhile.
    void setPictureArea(int width, int height, bool keepShape);
    // Main thread: the owner uploads pictures as they are decoded and scales them
    // itself (on a GPU). From then on the picture decoder hands them out at their
    // decoded size, YUV 4:2:0 (planar or NV12) as decoded and any other format
    // converted to planar YUV 4:2:0 on its thread; setPictureSize and setPictureArea no
    // longer change them. Sharp-pixel pictures stay as decoded, as ever.
    void setPicturesAsDecoded();
    // The owner shows the picture now: kept for the A/V figure.
    void pictureShown();

    // The song's lyrics for a rectangle of width x height pixels at the clock's time
    // now: the latest picture the lyrics' thread made (it never waits for one), or
    // null when there is nothing to draw. Valid until the next call. Main thread.
    const LyricsImage* lyricsImage(int width, int height);
    // Main thread: whether the song may have lyrics (SongLyrics::mayHaveLyrics); false
    // for a file that could not be opened.
    bool hasLyrics() const;

    // ---- Sound -----------------------------------------------------------------------
    // While a background open runs: the device's format changed (a device was found
    // again); the sound is made for this one once the file is open.
    void setSoundFormat(const SoundFormat& sound);
    // True once the file is open with a sound stream to play.
    bool hasSound() const;
    // The sound device's thread: writes the song's next sound, at most len bytes in the
    // device's format, into out and returns how many it wrote (0 while paused or when
    // nothing waits). The audio clock counts what was handed out here.
    int pullSound(uint8_t* out, int len);
    // The device went away (main thread): from now on the song takes its own sound at
    // the device's pace, from the last hand-out on, so its clock and its end run on.
    void soundDeviceLost();
    void setSoundKey(int semitones);  // main thread
    void setSoundVolumeDb(int dB);    // main thread
    // Main thread: the tempo in percent (clamped to kTempoMinPercent..kTempoMaxPercent),
    // the key kept; the clock, the picture and the lyrics follow the song's own time.
    void setSoundTempo(int percent);

    // What the song's sound plays of its file (SoundChoice): one of its sound tracks,
    // or, on a file with one stereo track, both channels, the left or the right alone
    // (heard on both speakers); 0 choices with no sound (or while opening).
    SoundChoice soundChoice() const;
    // Main thread: moves to the next choice (after the last, the first again) and
    // returns it. The new sound is faded in within kSoundSwitchFadeSeconds from where
    // the old one plays, without a seek; the clock, the key and the levels go on.
    SoundChoice nextSoundChoice();

    // Figures for the benchmarks: the last shown picture's time minus the audio
    // clock, in seconds (0 when the file has no sound).
    double lastAvOffsetSeconds() const;
    // The song's loudness measurement has ended (false when none was started): from
    // then on its sound plays at the measured gain.
    bool loudnessMeasured() const;

private:
    explicit MediaPlayer(std::unique_ptr<MediaPlayerImpl> impl);
    std::unique_ptr<MediaPlayerImpl> impl_;
};
