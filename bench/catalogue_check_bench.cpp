// Times the venue checker on a full catalogue (9999 songs of 250-byte rows) and the
// probe of song videos: one walk of the file plus one field scan per number, against
// the player's 9999 separate lookups; then probes per second on 30 s clips, one
// thread and the survey's pool. The clip is made once under /tmp/melorica-bench.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clips.h"
#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/songbook.h"
#include "figure_line.h"
#include "process_figures.h"
#include "support/test_files.h"

namespace {

// Fractional milliseconds from the steady clock, which setting the system time does not move.
double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    TempWorkDir dir;
    std::string cat = "No,Code,OpeningLine,Title,Artist,Video,\r\n";
    // The remainders spread the songs over 300 artists and 40 video paths, so many rows share a
    // video.
    for (int n = 1; n <= 9999; ++n) {
        std::string row = "c,x,opening line " + std::to_string(n) + ",title " + std::to_string(n) +
                          ",artist " + std::to_string(n % 300) + ",video/" + std::to_string(n % 40) + ".mp4,";
        // Row 1 is 48 bytes before this and gets 200 z's. The fill follows the comma after the
        // video, so it stays out of the named columns. A row must not exceed 248 bytes here, or
        // the unsigned subtraction wraps round to a huge count.
        row += std::string(248 - row.size(), 'z');  // 250 bytes with the CR LF
        cat += row + "\r\n";
    }
    writeFile("data/music list.csv", cat);
    std::printf("catalogue: %zu bytes, 9999 rows\n", cat.size());

    auto t0 = std::chrono::steady_clock::now();
    CatalogueView view;
    std::string error;
    if (!readCatalogue("data/music list.csv", view, error)) return 1;
    const double readMs = msSince(t0);

    VideoChecks videos;
    // The facts are filled in by hand, outside the timed stretches, so the checks below run
    // without video files. The length is in units of 100 ns: 2059000000 is 205.9 s.
    for (const std::string& p : videoPathsToProbe(view)) {
        VideoCheck& v = videos[p];
        v.exists = v.regularFile = v.facts.opened = true;
        v.facts.length100ns = 2059000000;
        v.facts.hasPictureStream = v.facts.pictureDecoded = v.facts.hasSoundStream = v.facts.soundDecoded =
            true;
    }
    t0 = std::chrono::steady_clock::now();
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    const double checkMs = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    // The time covers both gathering the entries and writing the HTML.
    const std::string html = songbookHtml("bench", songbookEntries(view, videos));
    const double bookMs = msSince(t0);
    std::printf("read every number (walk + 9999 scans): %8.1f ms\n", readMs);
    std::printf("findings for 9999 numbers:             %8.1f ms (%zu lines)\n", checkMs, findings.size());
    std::printf("songbook of 9999 numbers:              %8.1f ms (%zu kB of HTML)\n", bookMs,
                html.size() / 1024);
    // A peak never falls, so it is read here, before the probes can raise it, and again at the end
    // for the whole run.
    std::printf("peak RSS so far:                       %8ld kB\n", maxRssKb());
    printFigure("check_read_ms", readMs, 1);
    printFigure("check_findings_ms", checkMs, 1);
    printFigure("check_songbook_ms", bookMs, 1);

    // Probing: a 30 s 640x360 clip with sound, copied under 16 names.
    const std::string clip = benchClip("probe_30s.mp4",
                                       "-f lavfi -i testsrc2=s=640x360:r=30:d=30 -f lavfi -i sine=f=440:d=30 "
                                       "-c:v libx264 -preset ultrafast -c:a aac -shortest");
    // Still a success: the catalogue's figures are already printed, and only the probe figures are
    // left out.
    if (clip.empty()) {
        std::printf("probe: ffmpeg could not make the clip, skipped\n");
        return 0;
    }
    std::error_code copyError;
    std::filesystem::create_directories("video", copyError);
    std::vector<std::string> paths;
    // The first error, also one from making the folder, ends the loop and is reported after it.
    for (int i = 0; i < 16 && !copyError; ++i) {
        const std::string p = "video/clip" + std::to_string(i) + ".mp4";
        std::filesystem::copy_file(clip, p, std::filesystem::copy_options::overwrite_existing, copyError);
        paths.push_back(p);
    }
    if (copyError) {
        std::fprintf(stderr, "probe: could not copy %s: %s\n", clip.c_str(), copyError.message().c_str());
        return 1;
    }
    t0 = std::chrono::steady_clock::now();
    // The results are dropped, as only the time counts. Every copy has the same content, so each
    // probe has the same work.
    for (const std::string& p : paths) probeVideo(p.c_str());
    const double oneThreadMs = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    // The same 16 files as in the single-thread run, so the two times compare directly.
    surveyVideos(paths, false);
    const double poolMs = msSince(t0);
    // Both figures are wall time shared out over the 16 files. If the pool took 160 ms, that would
    // be 10 ms per video and 100 videos per second, although a single probe may take longer than
    // 10 ms.
    std::printf("probe, one thread:                     %8.1f ms per video\n", oneThreadMs / paths.size());
    std::printf("probe, survey pool:                    %8.1f ms per video (%.0f videos per second)\n",
                poolMs / paths.size(), paths.size() * 1000.0 / poolMs);
    std::printf("peak RSS:                              %8ld kB\n", maxRssKb());
    printFigure("probe_one_thread_ms", oneThreadMs / paths.size(), 1);
    printFigure("probe_pool_ms", poolMs / paths.size(), 1);
    printFigure("check_peak_rss_kb", double(maxRssKb()), 0);
    return 0;
}
