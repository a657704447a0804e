// The checker on small catalogues built in the test: each fault must be reported
// against the number it harms, and the tool must read exactly what the player's
// lookup reads.
#include "catalogue_tool/catalogue_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "datafiles/catalogue.h"
#include "support/clip_files.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

const char* const kCatalogue = "data/music list.csv";
const std::string kHeader = "番号,予備,歌い出し,曲名,歌手,動画,";

// One row in CP932, the trailing comma included.
std::string row(const std::string& title, const std::string& path = "movie/ok.mp4",
                const std::string& artist = "星野ひかり", const std::string& opening = "夜明けの空に") {
    return cp932("x,x," + opening + "," + title + "," + artist + "," + path + ",");
}

VideoCheck playable(long long length100ns = 2059000000) {
    VideoCheck v;
    v.exists = v.regularFile = true;
    v.facts.opened = true;
    v.facts.length100ns = length100ns;
    v.facts.hasPictureStream = v.facts.pictureDecoded = true;
    v.facts.hasSoundStream = v.facts.soundDecoded = true;
    return v;
}

VideoChecks videoChecks() {
    VideoChecks checks;
    checks["movie/ok.mp4"] = playable();
    checks["movie/missing.mp4"] = VideoCheck{};
    VideoCheck broken;
    broken.exists = broken.regularFile = true;  // there, but the engine refuses it
    checks["movie/broken.mp4"] = broken;
    VideoCheck silent = playable();
    silent.facts.hasSoundStream = silent.facts.soundDecoded = false;
    checks["movie/silent.mp4"] = silent;
    VideoCheck blind = playable();
    blind.facts.pictureDecoded = false;
    checks["movie/blind.mp4"] = blind;
    checks["movie/nolength.mp4"] = playable(-1);
    return checks;
}

// The findings on a catalogue of these bytes, with videos as surveyed (the fixture's
// table when not given).
std::vector<Finding> check(const std::string& catalogueBytes, const VideoChecks& videos = videoChecks()) {
    writeFile(kCatalogue, catalogueBytes);
    CatalogueView view;
    std::string error;
    EXPECT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
    return checkCatalogue(view, videos);
}

std::string dump(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += "  " + formatFinding(f) + "\n";
    return text;
}

const Finding* find(const std::vector<Finding>& findings, const std::string& kind, int number) {
    auto it = std::find_if(findings.begin(), findings.end(),
                           [&](const Finding& f) { return f.kind == kind && f.number == number; });
    return it == findings.end() ? nullptr : &*it;
}

struct Case {
    const char* name;
    std::string file;
    const char* kind;
    int number;          // the number it must name; 0 for the file as a whole
    int lastNumber = 0;  // for a run of numbers
    Severity severity = Severity::Problem;
};

std::string longRow() {
    return cp932("x,x,") + std::string(250, 'a') + cp932(",長い行,歌手,movie/ok.mp4,");
}

std::vector<Case> cases() {
    const std::string r1 = row("一番"), r3 = row("三番"), r4 = row("四番"), r5 = row("五番");
    return {
        {"row without the comma after the path",
         crlf({kHeader, r1, cp932("x,x,歌,二番,歌手,movie/ok.mp4"), r3}), "no-comma-after-path", 2},
        {"last row without the comma keeps the line end",
         crlf({kHeader, r1, cp932("x,x,歌,二番,歌手,movie/ok.mp4")}), "no-comma-after-path", 2},
        {"row with four columns runs on", crlf({kHeader, r1, cp932("x,x,歌,二番"), r3}), "too-few-columns",
         2},
        {"line over 253 bytes", crlf({kHeader, r1, longRow(), r3, r4, r5}), "long-line", 2},
        {"the number after a long line plays its tail", crlf({kHeader, r1, longRow(), r3, r4, r5}),
         "plays-part-of-row", 3},
        {"later numbers play the row above their own", crlf({kHeader, r1, longRow(), r3, r4, r5}),
         "plays-other-row", 4, 6},
        {"header over 253 bytes", crlf({std::string(300, 'h'), r1, row("二番"), r3}), "long-line", 0},
        {"blank row plays the next row", crlf({kHeader, r1, "", r3}), "blank-row", 2},
        {"LF-only file", kHeader + "\n" + r1 + "\n" + row("二番") + "\n" + r3 + "\n", "lf-line-ends", 0},
        {"one row ending in LF only", kHeader + "\r\n" + r1 + "\n" + row("二番") + "\r\n" + r3 + "\r\n",
         "lf-line-end", 1},
        {"bytes that are not CP932",
         crlf({kHeader, r1, cp932("x,x,歌,") + "\xFF\xFE" + cp932(",歌手,movie/ok.mp4,")}), "not-cp932", 2},
        {"column over 255 bytes",
         crlf(
             {kHeader,
              cp932("x,x,歌,") + std::string(260, 't') + "," + std::string(40, 'a') + cp932(",movie/ok.mp4,"),
              row("二番")}),
         "long-column", 1},
        {"row of one-byte fields is refused", crlf({kHeader, r1, "x,x,a,b,c,d,", r3}), "no-song", 2, 0,
         Severity::NoSong},
        {"row without a title", crlf({kHeader, r1, cp932("x,x,歌,,歌手,movie/ok.mp4,")}), "no-title", 2},
        {"row without a video path", crlf({kHeader, cp932("x,x,歌,一番,歌手,,")}), "no-video-path", 1},
        {"video not found", crlf({kHeader, r1, row("二番", "movie/missing.mp4")}), "video-missing", 2},
        {"video the engine refuses", crlf({kHeader, row("一番", "movie/broken.mp4")}), "video-unplayable", 1},
        {"video without sound", crlf({kHeader, r1, r1, row("三番", "movie/silent.mp4")}), "video-no-sound",
         3},
        {"video whose picture does not decode", crlf({kHeader, row("一番", "movie/blind.mp4")}),
         "video-no-picture", 1},
        {"video without a length", crlf({kHeader, row("一番", "movie/nolength.mp4")}), "video-no-length", 1},
        {"only a header", crlf({kHeader}), "no-rows", 0},
    };
}

TEST(CatalogueCheck, EachFaultIsReportedAgainstTheNumberItHarms) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        const std::vector<Finding> findings = check(c.file);
        const Finding* f = find(findings, c.kind, c.number);
        ASSERT_NE(f, nullptr) << "no " << c.kind << " for " << c.number << " in:\n" << dump(findings);
        EXPECT_EQ(f->severity, c.severity);
        if (c.lastNumber > 0) {
            EXPECT_EQ(f->lastNumber, c.lastNumber) << dump(findings);
        }
        EXPECT_EQ(anyProblem(findings), c.severity == Severity::Problem) << dump(findings);
    }
}

TEST(CatalogueCheck, CleanCatalogueHasOnlySongLines) {
    TempWorkDir dir;
    const std::vector<Finding> findings =
        check(crlf({kHeader, row("一番"), row("二番", "movie/ok.mp4", "", ""), row("三番")}));
    ASSERT_EQ(findings.size(), 3u) << dump(findings);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(findings[n - 1].severity, Severity::Song);
        EXPECT_EQ(findings[n - 1].number, n);
    }
    // The NEXT card's length line: 3 minutes 25.9 seconds shows as 3分25秒.
    EXPECT_EQ(formatFinding(findings[0]), "0001  3分25秒  一番 / 星野ひかり");
    EXPECT_FALSE(anyProblem(findings));
}

// Eleven songs numbered up to 5003: the 4,992 numbers with no song make one line of runs,
// after the real findings, and the summary counts them apart from the notes.
TEST(CatalogueCheck, NumbersWithNoSongAreOneLineOfRuns) {
    TempWorkDir dir;
    std::vector<std::string> lines = {kHeader};
    const std::vector<int> songs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5003};
    for (int n = 1; n <= 5003; ++n) {
        const bool song = std::find(songs.begin(), songs.end(), n) != songs.end();
        lines.push_back(song ? row(std::to_string(n) + "番", n == 3 ? "movie/missing.mp4" : "movie/ok.mp4")
                             : std::string("x,,,,,,"));
    }
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    const std::vector<Finding> findings = check(bytes);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(formatFinding(findings.back()),
              "numbers 11-5002: no song (each is refused with \"曲が登録されていません\")");
    EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const Finding& f) { return f.severity == Severity::NoSong; }),
              1);
    ASSERT_NE(find(findings, "video-missing", 3), nullptr) << dump(findings);
    EXPECT_EQ(checkSummary(findings), "11 songs, 1 problems, 0 notes, 4992 numbers with no song");

    // Runs apart, and a single number alone.
    const std::vector<Finding> gaps = check(crlf({kHeader, row("一番"), "x,,,,,,", row("三番"), "x,,,,,,",
                                                  "x,,,,,,", row("六番"), "x,,,,,,", row("八番")}));
    EXPECT_EQ(formatFinding(gaps.back()),
              "numbers 2, 4-5, 7: no song (each is refused with \"曲が登録されていません\")");
    EXPECT_EQ(checkSummary(gaps),
              "4 songs, 0 problems, 0 notes, 4 numbers with no song: every registered number will play");
    const std::vector<Finding> one = check(crlf({kHeader, row("一番"), "x,,,,,,", row("三番")}));
    EXPECT_EQ(formatFinding(one.back()), "number 2: no song (it is refused with \"曲が登録されていません\")");
    EXPECT_EQ(checkSummary(check(crlf({kHeader, row("一番")}))),
              "1 songs, 0 problems, 0 notes: every registered number will play");
}

// A video whose loudness the survey measured, as check measures every song.
VideoCheck measured(double lufs, double peakDbtp, bool silent = false, bool done = true) {
    VideoCheck v = playable();
    v.loudnessSurveyed = true;
    v.loudness.measured = done;
    v.loudness.silent = silent;
    v.loudness.integratedLufs = lufs;
    v.loudness.truePeakDbtp = peakDbtp;
    return v;
}

// The song line ends with the loudness and the gain; a song the gain cannot bring to
// the target gets a note (never a problem), and with NormalizeLoudness 0 the gains
// are not applied, so the line says so and no note follows.
TEST(CatalogueCheck, SongLineShowsLoudnessAndGainAndNotesWhatFallsShort) {
    const struct {
        const char* name;
        VideoCheck video;
        bool matched;
        const char* lineEnd;
        const char* note;  // null: none
    } cases[] = {
        {"reaches the target", measured(-23.4, -10.0), true, "  -23.4 LUFS, gain +7.4 dB", nullptr},
        {"loud song comes down", measured(-7.9, 0.4), true, "  -7.9 LUFS, gain -8.1 dB", nullptr},
        {"cut by the peak cap", measured(-24.0, -3.0), true, "  -24.0 LUFS, gain +2.0 dB",
         "loudness-peak-cap"},
        {"cut by the boost cap", measured(-41.0, -30.0), true, "  -41.0 LUFS, gain +12.0 dB",
         "loudness-boost-cap"},
        {"silent", measured(0.0, 0.0, true), true, "  silent, gain +0.0 dB", "loudness-silent"},
        {"not measured", measured(0.0, 0.0, false, false), true, "  loudness not measured, gain +0.0 dB",
         "loudness-unmeasured"},
        {"setting off", measured(-41.0, -30.0), false, "  -41.0 LUFS, as recorded (NormalizeLoudness 0)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile(kCatalogue, crlf({kHeader, row("一番", "movie/measured.mp4")}));
        CatalogueView view;
        std::string error;
        ASSERT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
        VideoChecks videos;
        videos["movie/measured.mp4"] = c.video;
        const std::vector<Finding> findings = checkCatalogue(view, videos, c.matched);
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(formatFinding(findings[0]), std::string("0001  3分25秒  一番 / 星野ひかり") + c.lineEnd);
        ASSERT_EQ(findings.size(), c.note ? 2u : 1u) << dump(findings);
        if (c.note) {
            EXPECT_EQ(findings[1].kind, c.note);
            EXPECT_EQ(findings[1].severity, Severity::Note);
        }
        EXPECT_FALSE(anyProblem(findings));
    }
}

TEST(CatalogueCheck, LengthLineMatchesTheNextCard) {
    EXPECT_EQ(nextCardLength(2059000000), "3分25秒");
    EXPECT_EQ(nextCardLength(-1), "0分0秒");
    EXPECT_EQ(nextCardLength(599999999), "0分59秒");
    EXPECT_EQ(nextCardLength(600000000), "1分0秒");
}

// Paths the player never opens, surveyed for real: the checker names why, and a URL
// is not reported as a missing file.
TEST(CatalogueCheck, PathsThatAreNotLocalFilesAreNamedWithTheirReason) {
    TempWorkDir dir;
    std::filesystem::create_directories("movie/folder.mp4");
    ASSERT_EQ(::mkfifo("movie/fifo.mp4", 0600), 0);
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"movie/fifo.mp4", "it is a FIFO"},
        {"movie/folder.mp4", "it is a directory"},
        {"/dev/zero", "it is a device"},
        {"http://127.0.0.1:8765/one.mp4", "it names a URL or a protocol, not a local file"},
        {"pipe:0", "it names a URL or a protocol, not a local file"},
        {"concat:movie/a.mp4|movie/b.mp4", "it names a URL or a protocol, not a local file"},
    };
    std::vector<std::string> paths;
    std::string file = crlf({kHeader});
    for (const auto& c : cases) {
        paths.push_back(c.path);
        file += crlf({row("曲", c.path)});
    }
    const VideoChecks videos = surveyVideos(paths, false);
    const std::vector<Finding> findings = check(file, videos);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].path);
        EXPECT_EQ(unplayableReason(videos.at(cases[k].path)), cases[k].reason);
        const Finding* f = find(findings, "video-unplayable", k + 1);
        ASSERT_NE(f, nullptr) << dump(findings);
        EXPECT_NE(f->text.find(cases[k].reason), std::string::npos) << f->text;
        EXPECT_EQ(find(findings, "video-missing", k + 1), nullptr) << dump(findings);
    }
}

// Catalogue paths in code page 932, surveyed for real as the player opens them: a
// clip named in UTF-8 (as the system names files) or renamed into CP932 bytes is
// found and probed; a FIFO by the UTF-8 name is refused as a FIFO even with a clip
// by the CP932 bytes beside it; with neither name there, the video is missing.
TEST(CatalogueCheck, VideosNamedInUtf8AreFoundByTheirCp932Paths) {
    const std::filesystem::path clip = testMediaDir("catalogue-names") / "clip.ts";
    ASSERT_TRUE(makeClip(clip,
                         "-f lavfi -i color=c=red:s=64x48:r=25:d=2 -f lavfi -i sine=duration=2 -ac 2 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts"));
    TempWorkDir dir;
    const struct {
        const char* what;
        std::string utf8;     // the name as the row's reader sees it
        bool clipInUtf8;      // the clip by the UTF-8 name
        bool clipInCp932;     // the clip by the CP932 bytes
        bool fifoInUtf8;      // a FIFO by the UTF-8 name
        const char* problem;  // the finding about the number; null for none
    } cases[] = {
        {"named in UTF-8", "movie/新しい曲.ts", true, false, false, nullptr},
        {"half-width katakana named in UTF-8", "movie/ｱｲ.ts", true, false, false, nullptr},
        {"renamed into CP932 bytes", "movie/古い曲.ts", false, true, false, nullptr},
        {"a FIFO by the UTF-8 name", "movie/管.ts", false, true, true, "video-unplayable"},
        {"neither there", "movie/無い.ts", false, false, false, "video-missing"},
    };
    std::vector<std::string> paths;
    std::string file = crlf({kHeader});
    std::filesystem::create_directories("movie");
    for (const auto& c : cases) {
        if (c.clipInUtf8) std::filesystem::copy_file(clip, c.utf8);
        if (c.clipInCp932) std::filesystem::copy_file(clip, cp932(c.utf8));
        if (c.fifoInUtf8) {
            ASSERT_EQ(::mkfifo(c.utf8.c_str(), 0600), 0);
        }
        paths.push_back(cp932(c.utf8));
        file += crlf({row("曲", c.utf8)});
    }
    const VideoChecks videos = surveyVideos(paths, false);
    const std::vector<Finding> findings = check(file, videos);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].what);
        const VideoCheck& v = videos.at(cp932(cases[k].utf8));
        if (!cases[k].problem) {
            EXPECT_EQ(unplayableReason(v), "");
            EXPECT_GT(v.facts.length100ns, 0);
            for (const Finding& f : findings) {
                if (f.number == k + 1) {
                    EXPECT_NE(f.severity, Severity::Problem) << formatFinding(f);
                }
            }
            continue;
        }
        const Finding* f = find(findings, cases[k].problem, k + 1);
        ASSERT_NE(f, nullptr) << dump(findings);
        if (cases[k].fifoInUtf8) {
            EXPECT_NE(f->text.find("it is a FIFO"), std::string::npos) << f->text;
        }
    }
}

// Every oddity at once: the records the checker reports must be byte for byte what
// the player's lookup gives for the same number.
TEST(CatalogueCheck, ReadsEveryNumberExactlyAsTheLookupDoes) {
    TempWorkDir dir;
    const std::string file =
        crlf({kHeader, row("一番"), "", longRow(), cp932("x,x,歌,四番,歌手,movie/ok.mp4"),
              std::string(253, 'b'), row("六番"), "   " + row("七番 "), "x,x,a,b,c,d,",
              row("九番") + "\n" + row("十番"), row("十一番")}) +
        cp932("x,x,歌,最後");
    writeFile(kCatalogue, file);
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error));
    FakePlatform platform;
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        SongRecord expected;
        ASSERT_EQ(LookupSong(presentAndPump(platform), n, &expected, kCatalogue), LookupResult::Done);
        SongRecord seen;
        if (n <= static_cast<int>(view.numbers.size())) seen = view.numbers[n - 1].record;
        EXPECT_STREQ(seen.OpeningLine, expected.OpeningLine);
        EXPECT_STREQ(seen.Title, expected.Title);
        EXPECT_STREQ(seen.Artist, expected.Artist);
        EXPECT_STREQ(seen.VideoPath, expected.VideoPath);
    }
}

// A long row whose tail holds no comma: the number after it starts reading inside the
// tail, but the tail falls into the ignored first column, so it still plays its own
// row; only the numbers after that play the row above.
TEST(CatalogueCheck, NumberLandingInsideATailThatHoldsNoColumnStillPlaysItsRow) {
    TempWorkDir dir;
    const std::vector<Finding> findings =
        check(crlf({kHeader, row("一番"), row("二番") + std::string(230, 'z'), row("三番"), row("四番")}));
    for (const Finding& f : findings) {
        if (f.number == 3) {
            EXPECT_EQ(f.severity, Severity::Song) << dump(findings);
        }
    }
    const Finding* shifted = find(findings, "plays-other-row", 4);
    ASSERT_NE(shifted, nullptr) << dump(findings);
    EXPECT_EQ(shifted->lastNumber, 5);
    EXPECT_NE(shifted->text.find("0003-0004"), std::string::npos) << shifted->text;
}

TEST(CatalogueCheck, RowsNoNumberReachesAreListed) {
    TempWorkDir dir;
    // LF-only: the player reads 255-byte pieces, so most rows are never landed on.
    std::string file = kHeader + "\n";
    for (int i = 0; i < 12; ++i) file += row("曲" + std::to_string(i + 1)) + "\n";
    const std::vector<Finding> findings = check(file);
    EXPECT_NE(find(findings, "lf-line-ends", 0), nullptr) << dump(findings);
    const bool anyUnreached = std::any_of(findings.begin(), findings.end(),
                                          [](const Finding& f) { return f.kind == "row-never-played"; });
    EXPECT_TRUE(anyUnreached) << dump(findings);
}

// Catalogue paths to local playlists whose entry is a FIFO (an HLS playlist and an
// ffconcat list): the check ends, nothing opens the FIFO, and each is reported as a
// video the player will not play. A thread counts the FIFO's readers; its writer's
// open also lets a waiting reader go, so a broken rule fails here instead of hanging.
TEST(CatalogueCheck, PlaylistsWhoseEntryIsAFifoAreReportedWithoutOpeningIt) {
    TempWorkDir dir;
    std::filesystem::create_directories("movie");
    ASSERT_EQ(::mkfifo("movie/entry.ts", 0600), 0);
    writeFile("movie/list.m3u8",
              "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nentry.ts\n#EXT-X-ENDLIST\n");
    writeFile("movie/list.ffconcat", "ffconcat version 1.0\nfile 'entry.ts'\n");
    std::atomic<bool> surveyed{false};
    std::atomic<int> readers{0};
    std::thread watch([&] {
        while (!surveyed.load()) {
            const int fd = ::open("movie/entry.ts", O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ++readers;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::vector<std::string> paths = {"movie/list.m3u8", "movie/list.ffconcat"};
    const VideoChecks videos = surveyVideos(paths, false);
    surveyed.store(true);
    watch.join();
    EXPECT_EQ(readers.load(), 0) << "the check opened the FIFO a playlist names";

    const std::vector<Finding> findings =
        check(crlf({kHeader, row("一番", paths[0]), row("二番", paths[1])}), videos);
    for (int number : {1, 2}) {
        SCOPED_TRACE(paths[number - 1]);
        EXPECT_FALSE(videos.at(paths[number - 1]).facts.opened);
        EXPECT_NE(find(findings, "video-unplayable", number), nullptr) << dump(findings);
    }
}

}  // namespace
