#include "catalogue_tool/lyrics_check.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "media/lyrics_text.h"
#include "media/lyrics_track.h"

namespace fs = std::filesystem;

namespace {

// A last line ending this much after the video is cut short; less is timing slack.
constexpr int64_t kCutShortMs = 1000;
// Lines too large to draw named one by one, at most; the rest are counted.
constexpr size_t kLargeLinesReported = 5;

// "1:02.50"
std::string clockText(int64_t ms) {
    // Minutes are not folded into hours and the hundredths are cut, not rounded: 62509 ms gives
    // 1:02.50 and 3725000 ms gives 62:05.00.
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms / 10 % 100));
    return text;
}

bool isSideCarExtension(std::string ext) {
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == ".ass" || ext == ".ssa" || ext == ".srt" || ext == ".lrc";
}

}  // namespace

std::vector<LyricsFinding> lyricsFindings(const VideoCheck& video) {
    std::vector<LyricsFinding> out;
    const LyricsFacts& l = video.lyrics;
    if (!l.found) return out;
    const std::string where = "\"" + l.path + "\"";
    if (!l.refusedOffset.empty()) {
        out.push_back({"lyrics-offset-refused",
                       "lyrics offset the player does not obey, further than " +
                           std::to_string(kMaxLrcOffsetMs / 3600000) + " hours: " + l.refusedOffset + ": " +
                           where,
                       true});
    }
    // The lines the player leaves out for what they would draw, whether the rest is read or not.
    for (size_t i = 0; i < l.tooLarge.size() && i < kLargeLinesReported; i++) {
        out.push_back(
            {"lyrics-line-too-large",
             "lyrics line the player leaves out: " + describeLargeLine(l.tooLarge[i]) + ": " + where, true});
    }
    if (l.tooLarge.size() > kLargeLinesReported) {
        out.push_back({"lyrics-line-too-large",
                       "lyrics file has " + std::to_string(l.tooLarge.size() - kLargeLinesReported) +
                           " more lines the player leaves out for what they would draw: " + where,
                       true});
    }
    if (!l.readable) {
        out.push_back(
            {"lyrics-unreadable",
             "lyrics file cannot be read: " + where + " (" + l.why + "); the song plays without lyrics",
             true});
        return out;
    }
    // A line that starts after the video has ended is never shown; one that ends well
    // after it is cut short (an LRC's last line has no end of its own to judge).
    const int64_t videoMs = video.facts.opened ? video.facts.length100ns / 10000 : -1;
    if (videoMs > 0 && l.lastStartMs >= videoMs) {
        out.push_back({"lyrics-past-end",
                       "lyrics run past the end of the video: the last line starts at " +
                           clockText(l.lastStartMs) + ", the video ends at " + clockText(videoMs) + ": " +
                           where,
                       true});
    } else if (videoMs > 0 && l.timedEnds && l.endMs > videoMs + kCutShortMs) {
        out.push_back({"lyrics-past-end",
                       "lyrics run past the end of the video: the last line ends at " + clockText(l.endMs) +
                           ", the video at " + clockText(videoMs) + ": " + where,
                       true});
    }
    if (l.dropped > 0) {
        out.push_back({"lyrics-lines-left-out",
                       "lyrics file has lines the player leaves out (over " +
                           std::to_string(kMaxLyricsEvents) + " in all, or over " +
                           std::to_string(kMaxSimultaneousLines) + " at once): " + std::to_string(l.dropped) +
                           " of them: " + where,
                       false});
    }
    return out;
}

// Two passes are needed because a side-car may stand before its video in the list. Any other
// extension makes an owner, so "a.srt" is returned beside "a.mp4", but "a.srt" and "a.lrc" alone
// are not. Letter case is ignored in the extension, not in the stem.
std::set<std::string> lyricsSideCarsAmong(const std::vector<std::string>& paths) {
    // Every folder's names that are not side-car kinds, by their stems.
    std::set<std::pair<std::string, std::string>> owners;
    for (const std::string& p : paths) {
        const fs::path path(p);
        if (!isSideCarExtension(path.extension().string())) {
            owners.insert({path.parent_path().string(), path.stem().string()});
        }
    }
    std::set<std::string> sideCars;
    for (const std::string& p : paths) {
        const fs::path path(p);
        if (isSideCarExtension(path.extension().string()) &&
            owners.count({path.parent_path().string(), path.stem().string()})) {
            sideCars.insert(p);
        }
    }
    return sideCars;
}
