/*
 * Probes the catalogue's videos on several threads and puts what was found into words.
 * surveyVideos reduces the paths to distinct ones, lets the workers fill one result slot for each,
 * and builds the map after they have joined. checkOne gathers the facts about one path without
 * judging them. unplayableReason then turns those facts into the first reason that applies, or an
 * empty string for a video that can be played.
 */
#include "catalogue_tool/video_survey.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "catalogue_tool/folder_scan.h"
#include "media/cdg_song.h"
#include "media/io_guard.h"
#include "media/media_path.h"
#include "media/song_zip.h"
#include "media/thread_roles.h"
#include "screens/video_length.h"
#include "text/cp932_text.h"

namespace {

// Why a CD+G song the probe could not open cannot be played. Asked only after the probe
// has read the file without stalling: a zip's answer is then the probe's own, in zip.
std::string cdgRefusalOf(const std::string& path, const VideoFacts& facts, SharedZipSong* zip) {
    if (facts.opened || facts.stalled) return std::string();
    IoGuard guard;
    return cdgSongRefusal(mediaPathToOpen(path.c_str()), guard, zip);
}

VideoCheck checkOne(const std::string& path, bool withLoudness) {
    VideoCheck check;
    // The file the player would open for this path, judged by the player's one rule;
    // the probe and the loudness are given the catalogue's path, as the player is.
    check.kind = classifyCataloguePath(path.c_str());
    // The other fields keep their defaults, exists among them, so readers of the check must look
    // at kind first.
    if (check.kind == MediaPathKind::Protocol) return check;  // never looked up as a file
    check.exists = check.kind != MediaPathKind::Missing;
    check.regularFile = check.kind == MediaPathKind::RegularFile;
    // A zipped song is read and taken out once, for the probe and the loudness alike.
    auto zip = std::make_shared<SharedZipSong>();
    if (check.regularFile) {
        check.facts = probeVideo(path.c_str(), zip);
        check.cdgRefusal = cdgRefusalOf(path, check.facts, zip.get());
        // A graphics file that was passed over is only noted here. It does not enter
        // unplayableReason, since the sound can still play.
        const SongFiles files = songFilesAt(mediaPathToOpen(path.c_str()));
        if (!files.passedOverGraphics.empty()) {
            check.passedOverCdg = files.passedOverGraphics;
            check.passedOverCdgReason = notRegularFileReason(files.passedOverGraphics);
        }
        check.lyrics = probeLyrics(path.c_str());
    }
    // Loudness is measured only where the probe has already decoded sound. loudnessSurveyed tells
    // a measured result from the default one.
    if (withLoudness && check.facts.opened && check.facts.hasSoundStream && check.facts.soundDecoded) {
        check.loudness = measureLoudness(path.c_str(), zip.get());
        check.loudnessSurveyed = true;
    }
    return check;
}

}  // namespace

VideoChecks surveyVideos(const std::vector<std::string>& paths, bool progress, bool withLoudness) {
    std::vector<std::string> distinct(paths);
    // Sorted first because std::unique removes only neighbouring duplicates. A video named by
    // several numbers is then probed once.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // Sized before the threads start, so the vector never moves and each worker writes its own
    // element without a lock.
    std::vector<VideoCheck> results(distinct.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex printing;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const std::size_t total = distinct.size();
    if (progress && total > 0 && !terminal) std::fprintf(stderr, "probing %zu videos\n", total);

    auto work = [&] {
        // fetch_add hands each index to exactly one thread, so a slow video holds up only the
        // thread that took it.
        for (std::size_t i; (i = next.fetch_add(1)) < total;) {
            results[i] = checkOne(distinct[i], withLoudness);
            // Counted apart from next, which runs ahead: it counts videos handed out, not
            // finished.
            const std::size_t finished = done.fetch_add(1) + 1;
            if (progress && terminal) {
                std::lock_guard<std::mutex> lock(printing);
                std::fprintf(stderr, "\rprobing videos: %zu/%zu", finished, total);
                std::fflush(stderr);
            }
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, and the clamp makes that 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    {
        JoinedThreads pool;  // joined when every song has been surveyed
        // Starts at 1 because the calling thread works too. With 8 threads allowed and 3 videos,
        // two helpers are started.
        for (unsigned t = 1; t < threads && t < total; ++t) pool.start(thread_roles::kSurvey, work);
        work();
    }
    // On a terminal this only ends the progress line, and the spare argument is ignored by
    // fprintf.
    if (progress && total > 0) std::fprintf(stderr, terminal ? "\n" : "probed %zu videos\n", total);

    VideoChecks checks;
    for (std::size_t i = 0; i < total; ++i) checks.emplace(distinct[i], results[i]);
    return checks;
}

std::string nextCardLength(long long length100ns) {
    VideoState video;
    measureVideoLength(video, length100ns);
    char line[64];
    formatLengthLine(video, line, sizeof line);
    std::string utf8;
    cp932ToUtf8(line, utf8);
    return utf8;
}

bool soundOnly(const VideoCheck& v) {
    // Sound that does not decode fails this test, so unplayableReason reports such a file without
    // a picture as having no picture.
    return v.regularFile && v.facts.opened && !v.facts.hasPictureStream && v.facts.hasSoundStream &&
           v.facts.soundDecoded;
}

std::string passedOverCdgNote(const VideoCheck& v) {
    if (v.passedOverCdg.empty()) return std::string();
    return pathForReport(v.passedOverCdg) + " beside it is not taken as its CD+G picture (" +
           v.passedOverCdgReason + "): the sound plays alone";
}

std::string unplayableReason(const VideoCheck& v) {
    // The first match wins, so the tests run from the path inwards to the streams. This one comes
    // before exists, which stays false for a protocol path that was never looked up.
    if (v.kind == MediaPathKind::Protocol) return mediaPathRefusal(v.kind);
    if (!v.exists) return "it is not there";
    if (!v.regularFile) return mediaPathRefusal(v.kind);
    if (v.facts.stalled) return "its storage stopped answering (a read made no progress for 5 s)";
    // Tested before opened so that the specific CD+G reason is given instead of the general one
    // below.
    if (!v.cdgRefusal.empty()) return v.cdgRefusal;
    if (!v.facts.opened) return "the video engine does not open it";
    if (!v.facts.hasPictureStream && !soundOnly(v)) return "it has no picture";
    if (v.facts.hasPictureStream && !v.facts.pictureDecoded) return "its picture does not decode";
    if (!v.facts.hasSoundStream) return "it has no sound";
    if (!v.facts.soundDecoded) return "its sound does not decode";
    if (v.facts.length100ns <= 0) return "it has no length";
    return std::string();
}
