// Break music: the tracks under bgm/, shuffled, played between songs as a second
// sound source on the device. It has its own threads (a reader that lists the folder
// and decodes the playing track into a short buffer, and a meter that measures the
// next track while one plays), its own loudness and its own level; it never shares a
// song's threads or state. The device pulls it; the host only raises or lowers its
// level, sets the volume on top and asks for the next track.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/loudness.h"
#include "media/song_threads.h"
#include "media/sound_format.h"

// Break music plays this far under the songs' target loudness.
constexpr double kBreakMusicUnderSongsDb = 6.0;
constexpr double kBreakMusicTargetLufs = kLoudnessTargetLufs - kBreakMusicUnderSongsDb;
// A track not measured yet plays this far under its own level, and reaches its gain
// over kLoudnessRampSeconds once it is measured.
constexpr double kBreakUnmeasuredDb = -6.0;
// The next track (B): the playing one fades out over this, the next starts.
constexpr double kBreakTrackSkipFadeSeconds = 0.5;
// A track starts from nothing over this, so a cut never clicks.
constexpr double kBreakTrackStartFadeSeconds = 0.01;
// Sound decoded ahead of the device: enough to ride over a slow read, small enough
// that memory stays flat.
constexpr double kBreakMusicBufferSeconds = 1.0;
// After every track of the folder has failed in a row, the reader waits this before it
// tries them again, so a folder of broken files costs no CPU.
constexpr double kBreakAllFailedPauseSeconds = 10.0;
// The first track waits at most this for its measurement before it plays unmeasured.
constexpr double kBreakFirstMeasureWaitSeconds = 5.0;
constexpr double kBreakFirstMeasurePollSeconds = 0.01;
// Closing waits at most this for a thread stuck in a read, then lets it go.
constexpr int kBreakMusicReleaseWaitMs = 100;

struct BreakMusicShared;

class BreakMusic {
public:
    // Starts listing folder at once, on the reader's thread; silent until setLevel raises it.
    // passOver: tracks left out (their storage stalled an earlier reader).
    BreakMusic(const char* folder, const SoundFormat& device, std::uint32_t seed,
               std::vector<std::string> passOver = {});
    ~BreakMusic();
    BreakMusic(const BreakMusic&) = delete;
    BreakMusic& operator=(const BreakMusic&) = delete;

    // Device thread: at most len bytes of the device's format into out; the bytes
    // written (the rest stays silent). While the level rests at 0 it takes nothing,
    // and the track waits where it stood.
    int pull(std::uint8_t* out, int len);

    // Main thread, never waiting. The level goes to full (on) or to silence over fadeSeconds.
    void setLevel(bool on, double fadeSeconds);
    // The host's volume on top, as a factor (0 silent, 1 the measured level).
    void setVolume(float factor);
    // The playing track fades out over kBreakTrackSkipFadeSeconds, then the next one starts.
    void nextTrack();

    // The track whose open or read has made no progress for kReadStallSeconds (a dead
    // share): the reader is stuck in the kernel with it. Empty while none is.
    std::string stalledTrack() const;
    // Asks both threads to end, without waiting for them (the destructor does, and lets
    // a thread stuck in a read go). Silent from then on.
    void stop();

    // The tracks found (-1 while the folder is being listed), started and skipped so far.
    int trackCount() const;
    int tracksStarted() const;
    int tracksSkipped() const;

private:
    std::shared_ptr<BreakMusicShared> s_;
    SongThreads threads_;
};
