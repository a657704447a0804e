// The checker's lyrics findings on side-cars surveyed for real beside a 2 s clip, and
// the scan taking side-cars as part of their videos.
#include "catalogue_tool/lyrics_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/folder_scan.h"
#include "datafiles/catalogue.h"
#include "media/lyrics_text.h"
#include "support/clip_files.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

const std::string kHeader = "番号,予備,歌い出し,曲名,歌手,動画,";

// Writes x in the number column, so the numbers that kindsFor() is asked for come from the order
// of the rows and not from the file: the first row is 1.
std::string row(const std::string& path) {
    return cp932("x,x,歌い出し,曲," + std::string("歌手,") + path + ",");
}

// Stops after the Format line, so a case appends Dialogue lines whose fields follow that order,
// the start second and the end third. Used alone it is a script with no lines to show, which the
// no_lines case needs.
const char* kAssHead =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Keeps the order and any repeats of the findings, so a case must list its kinds in the order they
// are reported: all_extreme expects the too-large line before the unreadable file. Findings of
// other kinds on the same row are dropped and cannot fail a case.
std::vector<std::string> kindsFor(const std::vector<Finding>& findings, int number) {
    std::vector<std::string> kinds;
    for (const Finding& f : findings) {
        if (f.number == number && f.kind.rfind("lyrics", 0) == 0) kinds.push_back(f.kind);
    }
    return kinds;
}

// One encoded clip is copied under each case's name, so the cases differ just in their side-car.
// Row k of the table is number k + 1 in the catalogue, and that number ties the findings back to
// the case.
TEST(LyricsCheck, UnreadableFilesAndLinesPastTheEndAreReported) {
    const std::filesystem::path clip = testMediaDir("catalogue-lyrics") / "clip.ts";
    ASSERT_TRUE(makeClip(clip,
                         "-f lavfi -i color=c=red:s=64x48:r=25:d=2 -f lavfi -i sine=duration=2 -ac 2 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts"));
    TempWorkDir dir;
    std::filesystem::create_directories("movie");
    // An LRC last line with no end is judged by its start: 1.50 s is inside the 2 s clip, 2.50 s
    // is past it. An ASS line has an end, and that is judged with some slack: 2.50 s passes, 7.25
    // s does not.
    const struct {
        const char* video;
        const char* sideCar;  // null: none
        std::string bytes;
        std::vector<std::string> kinds;
    } cases[] = {
        {"movie/none.ts", nullptr, "", {}},
        {"movie/fits.ts", "movie/fits.lrc", "[00:00.50]a\n[00:01.00]\n", {}},
        // Its last line has no end of its own: shown for 5 s, it is not judged by that.
        {"movie/lrc_last_line.ts", "movie/lrc_last_line.lrc", "[00:00.50]a\n[00:01.50]b\n", {}},
        {"movie/lrc_late.ts",
         "movie/lrc_late.lrc",
         "[00:00.50]a\n[00:02.50]never shown\n",
         {"lyrics-past-end"}},
        {"movie/slack.ts",
         "movie/slack.ass",
         std::string(kAssHead) + "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,ends a little late\n",
         {}},
        {"movie/cp932.ts", "movie/cp932.LRC", "[00:00.50]\x89\xCC\n[00:01.50]\n", {}},
        {"movie/runs_on.ts",
         "movie/runs_on.ass",
         std::string(kAssHead) + "Dialogue: 0,0:00:01.00,0:00:07.25,Default,,0,0,0,,late\n",
         {"lyrics-past-end"}},
        {"movie/noise.ts",
         "movie/noise.srt",
         std::string(randomBytes(3000, 3).data(), 3000),
         {"lyrics-unreadable"}},
        {"movie/big.ts", "movie/big.lrc", std::string(kLyricsFileLimit + 1, ' '), {"lyrics-unreadable"}},
        {"movie/no_lines.ts", "movie/no_lines.ssa", std::string(kAssHead), {"lyrics-unreadable"}},
        {"movie/extreme.ts",
         "movie/extreme.ass",
         std::string(kAssHead) + "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,"
                                 "{\\fs3000\\blur100\\t(0,30000,\\frz3600\\fscx500)}ãã\n"
                                 "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,shown\n",
         {"lyrics-line-too-large"}},
        {"movie/all_extreme.ts",
         "movie/all_extreme.ass",
         std::string(kAssHead) + "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\\fs5000}a\n",
         {"lyrics-line-too-large", "lyrics-unreadable"}},
        // Read with atoi, these overflowed; now the times stand as written.
        {"movie/offset_far.ts",
         "movie/offset_far.lrc",
         "[offset:-99999999999999]\n[00:00.50]a\n[00:01.00]b\n",
         {"lyrics-offset-refused"}},
        {"movie/offset_min.ts",
         "movie/offset_min.lrc",
         "[00:00.50]a\n[offset:-2147483648]\n[00:01.00]b\n",
         {"lyrics-offset-refused"}},
    };
    std::vector<std::string> paths;
    std::string file = crlf({kHeader});
    for (const auto& c : cases) {
        std::filesystem::copy_file(clip, c.video);
        // Side-cars must be on disk before surveyVideos() runs, as the survey is what reads them:
        // its result already holds the lyrics' end time.
        if (c.sideCar) writeFile(c.sideCar, c.bytes);
        paths.push_back(c.video);
        file += crlf({row(c.video)});
    }
    const VideoChecks videos = surveyVideos(paths, false);
    writeFile("data/music list.csv", file);
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue("data/music list.csv", view, error)) << error;
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].video);
        EXPECT_EQ(kindsFor(findings, k + 1), cases[k].kinds);
    }
    const VideoCheck& late = videos.at("movie/runs_on.ts");
    // 0:00:07.25 counts hundredths after the point: 7 * 1000 + 25 * 10 = 7250 ms.
    EXPECT_EQ(late.lyrics.endMs, 7250);
    // The loop above has already demanded that these findings exist; this one pins their wording,
    // and a finding that is absent is simply not looked at here.
    for (const Finding& f : findings) {
        if (f.kind == "lyrics-past-end" && f.text.find("runs_on") != std::string::npos) {
            // The match stops at "0:02." so that the encoded clip's exact length, which need not
            // be 2.00 s, does not matter.
            EXPECT_NE(f.text.find("ends at 0:07.25, the video at 0:02."), std::string::npos) << f.text;
        }
        if (f.kind == "lyrics-past-end" && f.text.find("lrc_late") != std::string::npos) {
            EXPECT_NE(f.text.find("the last line starts at 0:02.50, the video ends at 0:02."),
                      std::string::npos)
                << f.text;
        }
        // The slash keeps out movie/all_extreme.ass, whose name also ends in extreme.ass.
        if (f.kind == "lyrics-line-too-large" && f.text.find("/extreme.ass") != std::string::npos) {
            EXPECT_NE(f.text.find("lyrics line the player leaves out: the line at 0:00:00.50 "
                                  "\"{\\fs3000\\blur100\\t(0,30000,\\frz3600\\fscx500)}ãã\" "
                                  "would draw "),
                      std::string::npos)
                << f.text;
        }
        if (f.kind == "lyrics-offset-refused" && f.text.find("offset_min") != std::string::npos) {
            EXPECT_NE(f.text.find("further than 3 hours: line 2: [offset:-2147483648]"), std::string::npos)
                << f.text;
        }
        if (f.kind == "lyrics-unreadable" && f.text.find("all_extreme") != std::string::npos) {
            EXPECT_NE(f.text.find("every line in it draws too large"), std::string::npos) << f.text;
        }
        if (f.kind == "lyrics-unreadable" && f.text.find("big.lrc") != std::string::npos) {
            EXPECT_NE(f.text.find("10 MB"), std::string::npos) << f.text;
        }
    }
}

// Works on path strings alone, as none of these files exist. Folder and name must match up to the
// extension, whose case does not matter, and a video may have more than one side-car.
TEST(LyricsCheck, SideCarsAreTheFilesBesideAVideoOfTheirName) {
    const std::set<std::string> sideCars = lyricsSideCarsAmong({
        "movie/a.mp4", "movie/a.ass", "movie/a.SRT", "movie/a.lrc.bak",  // the last: not a lyrics extension
        "movie/b.srt", "movie/b.lrc",                                    // no video named b
        "other/a.ssa",                                                   // another folder
        "movie/c.mkv", "movie/c d.lrc",                                  // another name
    });
    EXPECT_EQ(sideCars, (std::set<std::string>{"movie/a.ass", "movie/a.SRT"}));
}

// A side-car with a video leaves the list without being reported as skipped; video/lonely.lrc has
// no video of its name and stays a candidate itself.
TEST(LyricsCheck, ScanTakesSideCarsWithTheirVideos) {
    TempWorkDir dir;
    std::filesystem::create_directories("video/sub");
    for (const char* f : {"video/song.mp4", "video/song.ASS", "video/song.lrc", "video/sub/other.webm",
                          "video/sub/other.srt", "video/lonely.lrc"}) {
        writeFile(f, "x");
    }
    CatalogueView view;
    const FolderFiles files = findNewFiles(view, "video");
    EXPECT_EQ(files.candidates,
              (std::vector<std::string>{"video/lonely.lrc", "video/song.mp4", "video/sub/other.webm"}));
    for (const SkippedFile& s : files.skipped) ADD_FAILURE() << s.path << ": " << s.reason;
}

}  // namespace
