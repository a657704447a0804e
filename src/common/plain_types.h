// Plain types the game, the platform and the engine all speak: a colour, what a song's
// sound plays of its file, the status of a video still opening, and the ranges of the
// host's tempo and the sound's delay. Plain data and
// constants only, no library, so every layer may include it; each is defined here once.
#pragma once

struct Color {
    int r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

// The status of a video (or of the engine's player) whose open is still running.
constexpr int kVideoOpening = 2;

// What a video's sound plays of its file (nextVideoSoundChoice): one of its sound
// tracks (index 0 the first), or, on a file with one stereo track, its channels:
// index 0 both, 1 the left alone, 2 the right alone (on both speakers). count is how
// many there are to choose from: 1 for a single mono track, 0 for a video without
// sound (or one still opening). title: a track's own title, else its language, as
// the file names it ("" when it gives neither, and for the channels), in CP932; a
// character CP932 cannot hold is a "?", a control character a space, and a long
// title is cut at a whole character.
constexpr int kSoundTitleSize = 128;
enum class SoundChoiceKind : int { Track = 0, Channels = 1 };
struct SoundChoice {
    SoundChoiceKind kind = SoundChoiceKind::Track;
    int index = 0;
    int count = 0;
    char title[kSoundTitleSize] = {};
    bool operator==(const SoundChoice&) const = default;
};
constexpr int kBothChannelsChoice = 0;
constexpr int kLeftChannelChoice = 1;
constexpr int kRightChannelChoice = 2;

// The host's tempo (setSoundTempo), in percent: 100 as recorded, the key kept.
constexpr int kTempoMinPercent = 80;
constexpr int kTempoMaxPercent = 120;
// The sound's delay behind the picture (setSoundDelayMs), in ms either way.
constexpr int kSoundDelayLimitMs = 1000;
