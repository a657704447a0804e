/*
 * Turns the break music folder into notes for the report. checkBreakMusic lists the tracks, has
 * them surveyed as videos are, and adds up the lengths of those that open and whose sound decodes;
 * each of the others gets a note with its reason. A folder that is missing or has no tracks ends
 * the check early with a single note. The summary is built after the loop, when its totals are
 * known, but placed ahead of the tracks' notes.
 */
#include "catalogue_tool/break_music_check.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "catalogue_tool/video_survey.h"
#include "media/break_music_tracks.h"

namespace {

// A name as the report shows it: UTF-8 as it is, anything else read as code page 932.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte tell how many bytes follow: 0xE3 >> 4 is 0xE, so two. A
        // stray continuation byte such as 0x81 fits no pattern and gives -1.
        const int extra = c < 0x80           ? 0
                          : (c >> 5) == 0x6  ? 1
                          : (c >> 4) == 0xE  ? 2
                          : (c >> 3) == 0x1E ? 3
                                             : -1;
        // Rejects a sequence cut off by the end: a lead byte at index 1 that needs two more fails
        // in a string of 3 bytes.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; k++) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 0x2) return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string shownName(const std::string& path) {
    return validUtf8(path) ? path : quoteCp932(path);
}

std::string whenItPlays(int breakMusic) {
    return breakMusic == 1 ? "BreakMusic 1 (line 13): they play between songs, 6 dB under the songs"
                           : "BreakMusic " + std::to_string(breakMusic) + " (line 13): they never play";
}

}  // namespace

std::string clockLength(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds shows as "1:00" and not "0:60";
    // a negative length shows as "0:00".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::vector<Finding> checkBreakMusic(const char* folder, int breakMusic) {
    std::vector<Finding> findings;
    const std::string where = std::string(folder) + "/";
    // With an error code is_directory returns false instead of throwing, so a folder that cannot
    // be examined is reported as missing.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        findings.push_back(fileNote(where, "break-music", "no " + where + " folder: silence between songs"));
        return findings;
    }
    const std::vector<std::string> tracks = listBreakTracks(folder);
    if (tracks.empty()) {
        findings.push_back(
            fileNote(where, "break-music",
                     "no track (mp3, m4a, aac, ogg, opus, flac, wav) in it: silence between songs"));
        return findings;
    }
    const VideoChecks checks = surveyVideos(tracks, false);
    double seconds = 0.0;
    int playable = 0;
    std::vector<Finding> unplayable;
    for (const std::string& track : tracks) {
        const auto it = checks.find(track);
        // A track absent from the survey is treated like one that does not open.
        const VideoFacts* facts = it == checks.end() ? nullptr : &it->second.facts;
        if (facts && facts->opened && facts->soundDecoded) {
            playable++;
            // Lengths are in units of 100 ns, so 2,400,000,000 is 240 seconds. A track without a
            // length still counts as playable but adds nothing to the total.
            if (facts->length100ns > 0) seconds += static_cast<double>(facts->length100ns) / 1e7;
            continue;
        }
        // The order matters: facts may be null, and a stall is worth naming only for a track that
        // did open.
        const char* why = !facts || !facts->opened ? "does not open"
                          : facts->stalled         ? "its storage stopped answering"
                                                   : "has no sound that decodes";
        unplayable.push_back(fileNote(shownName(track), "break-track-unplayable",
                                      std::string(why) + ": the player skips it with a line in its log"));
    }
    std::string text = std::to_string(playable) + (playable == 1 ? " track, " : " tracks, ") +
                       clockLength(seconds) + " in all";
    if (!unplayable.empty()) text += ", " + std::to_string(unplayable.size()) + " that cannot be played";
    findings.push_back(fileNote(where, "break-music", text + "; " + whenItPlays(breakMusic)));
    findings.insert(findings.end(), unplayable.begin(), unplayable.end());
    return findings;
}
