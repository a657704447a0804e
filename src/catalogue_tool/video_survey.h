// Every song's video as the player's engine finds it, probed once per path.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "media/loudness.h"
#include "media/lyrics_probe.h"
#include "media/media_path.h"
#include "media/video_probe.h"

struct VideoCheck {
    // Something is there by the name the player opens (mediaPathToOpen: the path in
    // UTF-8, else its CP932 bytes as they stand).
    bool exists = false;
    bool regularFile = false;
    VideoFacts facts;
    // What the player makes of the path before opening it: a URL or protocol, a FIFO,
    // a device or a directory is never opened.
    MediaPathKind kind = MediaPathKind::Missing;
    // The loudness of its sound, measured as the player measures it, when the survey
    // was asked to and the sound decodes (measuring reads the whole sound).
    bool loudnessSurveyed = false;
    LoudnessFacts loudness{};
    // A CD+G song the engine does not open: why (no sound file beside its .cdg, a zip
    // it cannot use); empty for any other file.
    std::string cdgRefusal{};
    // A sound file with a .cdg of its name beside it that is not a regular file (a
    // dangling link, a folder, a FIFO, a device): that name and why it is passed over;
    // the sound plays alone. Empty for any other file.
    std::string passedOverCdg{};
    std::string passedOverCdgReason{};
    // Its lyrics side-car, read as the player reads it.
    LyricsFacts lyrics{};
};

using VideoChecks = std::map<std::string, VideoCheck>;  // by VideoPath bytes

// Probes each distinct path on a few threads, and with withLoudness measures the
// loudness of each one whose sound decodes. progress: a line on standard error that
// counts the probes (rewritten in place on a terminal).
VideoChecks surveyVideos(const std::vector<std::string>& paths, bool progress, bool withLoudness = false);

// The length line of the NEXT card, "%d分%d秒", for a length in 100 ns units (-1
// when the video did not open: 0分0秒).
std::string nextCardLength(long long length100ns);

// A file that plays as sound alone: it opened with decodable sound and no picture
// (an .mp3 with no .cdg beside it); the screen stays black under the overlays.
bool soundOnly(const VideoCheck& check);
constexpr const char* kSoundOnlyNote = "no picture: the screen stays black under the overlays";

// For a sound file with a .cdg of its name passed over: that the sound plays alone and
// why (UTF-8); empty for any other file.
std::string passedOverCdgNote(const VideoCheck& check);

// Why the player cannot play this video as a song (UTF-8, the checker's reasons in
// short); empty when it can.
std::string unplayableReason(const VideoCheck& check);
