// Times melorica-catalogue's writing commands: import of a full table (9999 songs, the
// most a catalogue holds, with the header 10 000 lines) from parse to the atomic
// write, export of that catalogue (with the read-back that export does as import
// would), and scan of a folder of 2000 short clips in nested folders (walk, probe of
// every file, the plan and its read-back). The clip is made once under
// /tmp/melorica-bench. Each import and export figure is the median of 5 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clips.h"
#include "catalogue_tool/catalogue_export.h"
#include "catalogue_tool/catalogue_import.h"
#include "catalogue_tool/folder_scan.h"
#include "figure_line.h"
#include "process_figures.h"
#include "support/test_files.h"

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <typename Work>
double medianMs(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        times.push_back(msSince(t0));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A table of 9999 songs with Japanese texts, the titles in double quotes.
std::string fullTable() {
    std::string t = "number,title,artist,video,opening,genre\n";
    for (int n = 1; n <= 9999; ++n) {
        const std::string k = std::to_string(n);
        t += k + ",\"夜明けのメロディ 第" + k + "番\",星野ひかりと仲間たち" + std::to_string(n % 300) +
             ",video/artist" + std::to_string(n % 300) + "/song" + k + ".mp4,窓を開けたら朝の風が吹いて" + k +
             ",ポップス\n";
    }
    return t;
}

}  // namespace

int main() {
    TempWorkDir dir;
    std::filesystem::create_directory("data");
    const std::string table = fullTable();

    ImportOutcome last;
    const double importMs = medianMs(
        5, [&] { last = importCatalogue(table, ',', "data/music list.csv", "data/music list.csv.bak"); });
    if (!last.written) {
        std::fprintf(stderr, "import failed: %s %s\n", last.writeError.c_str(),
                     last.plan.refusals.empty() ? "" : last.plan.refusals[0].text.c_str());
        return 1;
    }
    const double planMs = medianMs(5, [&] { planImport(table, ','); });
    std::printf("table: %zu bytes, 9999 songs; catalogue: %zu bytes\n", table.size(), last.plan.bytes.size());
    std::printf("import of 9999 rows (whole command):    %8.1f ms\n", importMs);
    std::printf("  of which parse, convert, read back:   %8.1f ms\n", planMs);
    printFigure("import_ms", importMs, 1);
    printFigure("import_plan_ms", planMs, 1);

    ExportedTable exported;
    const double exportMs = medianMs(5, [&] {
        CatalogueView view;
        std::string error;
        readCatalogue("data/music list.csv", view, error);
        exported = exportTable(view, ',');
    });
    const double exportCheckMs = medianMs(5, [&] { planImport(exported.text, ','); });
    std::printf("export of 9999 rows (read, table):      %8.1f ms\n", exportMs);
    std::printf("  and its read-back as import reads:    %8.1f ms\n", exportCheckMs);
    std::printf("export then import identical:           %s\n",
                planImport(exported.text, ',').bytes == last.plan.bytes ? "yes" : "NO");
    printFigure("export_ms", exportMs, 1);
    printFigure("export_read_back_ms", exportCheckMs, 1);

    // Scan: 2000 copies of a 2 s clip with sound, 40 folders of 50, "Artist - Title" names.
    const std::string clip = benchClip("scan_2s.mp4",
                                       "-f lavfi -i testsrc2=s=160x120:r=15:d=2 -f lavfi -i sine=f=440:d=2 "
                                       "-c:v libx264 -preset ultrafast -c:a aac -shortest");
    if (clip.empty()) {
        std::printf("scan: ffmpeg could not make the clip, skipped\n");
        return 0;
    }
    std::error_code error;
    for (int i = 0; i < 2000 && !error; ++i) {
        const std::filesystem::path folder =
            "video/scan/artist" + std::to_string(i / 50) + "/set" + std::to_string(i % 5);
        std::filesystem::create_directories(folder, error);
        std::filesystem::copy_file(
            clip, folder / ("Artist " + std::to_string(i / 50) + " - Song " + std::to_string(i) + ".mp4"),
            std::filesystem::copy_options::overwrite_existing, error);
    }
    if (error) {
        std::fprintf(stderr, "scan: could not copy %s: %s\n", clip.c_str(), error.message().c_str());
        return 1;
    }
    // Scanned against a catalogue of 500 songs, so the read-back covers old numbers too.
    std::string small = "number,title,artist,video,opening\n";
    for (int n = 1; n <= 500; ++n)
        small += std::to_string(n) + ",曲" + std::to_string(n) + ",歌手,video/old.mp4,\n";
    if (!importCatalogue(small, ',', "data/music list.csv", "data/music list.csv.bak").written) return 1;
    CatalogueView view;
    std::string readError;
    readCatalogue("data/music list.csv", view, readError);

    auto t0 = std::chrono::steady_clock::now();
    const FolderFiles files = findNewFiles(view, "video/scan");
    const double walkMs = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    const VideoChecks videos = surveyVideos(files.candidates, false);
    const double probeMs = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    const ScanPlan plan = planScan(view, files, videos);
    const double scanPlanMs = msSince(t0);
    std::printf("scan of %zu files (walk, probe, plan):  %8.1f ms (%zu songs added, %zu skipped)\n",
                files.candidates.size(), walkMs + probeMs + scanPlanMs, plan.added.size(),
                plan.skipped.size());
    std::printf("  walk and names:                       %8.1f ms\n", walkMs);
    std::printf("  probe of every file (survey pool):    %8.1f ms (%.1f ms per file)\n", probeMs,
                probeMs / std::max<std::size_t>(1, files.candidates.size()));
    std::printf("  plan and read-back:                   %8.1f ms\n", scanPlanMs);
    std::printf("peak RSS:                               %8ld kB\n", maxRssKb());
    printFigure("scan_ms", walkMs + probeMs + scanPlanMs, 1);
    printFigure("scan_walk_ms", walkMs, 1);
    printFigure("scan_probe_ms", probeMs, 1);
    printFigure("scan_plan_ms", scanPlanMs, 1);
    printFigure("import_peak_rss_kb", double(maxRssKb()), 0);
    return plan.added.size() == 2000 ? 0 : 1;
}
