// CD+G songs in the catalogue tool, on real files probed by the engine: a pair named
// "Artist - Title" with its sound in upper-case letters, a zipped song, a .cdg without
// sound, a zip without sound, a zip of a thousand members more, and a pair named in
// Japanese. scan adds each song once, check gives the length and
// the loudness or the reason, the songbook lists them.
#include "support/cdg_songs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/folder_scan.h"
#include "catalogue_tool/songbook.h"
#include "support/many_members_zip.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

const char* const kCatalogue = "data/music list.csv";

// The venue folder's songs, in the working directory (a TempWorkDir).
void layOutSongs() {
    const std::vector<cdg_songs::Song> made = cdg_songs::songs();
    ASSERT_FALSE(made.empty());
    fs::create_directories("video/cdg");
    ASSERT_TRUE(cdg_songs::graphics().write("video/cdg/Artist - Title.cdg"));
    fs::copy_file(cdg_songs::sound(), "video/cdg/Artist - Title.MP3");
    fs::copy_file(cdg_songs::dir() / "deflated.ZIP", "video/cdg/Band - Song.zip");
    ASSERT_TRUE(cdg_songs::graphics().write("video/cdg/Lone.cdg"));
    // Named in UTF-8 on disk, as this system names files; the catalogue holds code page 932.
    ASSERT_TRUE(cdg_songs::graphics().write("video/cdg/星野ひかり - 夜明け.cdg"));
    fs::copy_file(cdg_songs::sound(), "video/cdg/星野ひかり - 夜明け.Mp3");
    ASSERT_TRUE(writeZip("video/cdg/Silent.zip", {{"Silent.cdg", cdg_songs::graphics().bytes()}}));
    ASSERT_TRUE(many_members_zip::write("video/cdg/Crowded.zip",
                                        {{"Crowded.cdg", cdg_songs::graphics().bytes()},
                                         {"Crowded.mp3", readFileBytes<uint8_t>(cdg_songs::sound())}},
                                        1000));
}

CatalogueView viewOf(const std::string& bytes) {
    writeFile(kCatalogue, bytes);
    CatalogueView view;
    std::string error;
    EXPECT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
    return view;
}

std::string skippedReason(const ScanPlan& plan, const std::string& path) {
    for (const SkippedFile& f : plan.skipped) {
        if (f.path == path) return f.reason;
    }
    return "(not skipped)";
}

TEST(CdgSongs, ScanAddsAPairOrAZipAsOneSong) {
    TempWorkDir dir;
    layOutSongs();
    const CatalogueView empty;
    const FolderFiles files = findNewFiles(empty, "video");
    const ScanPlan plan = planScan(empty, files, surveyVideos(files.candidates, false));
    ASSERT_EQ(plan.added.size(), 3u);
    EXPECT_EQ(plan.added[0].video, "video/cdg/Artist - Title.cdg");
    EXPECT_EQ(plan.added[0].artist, "Artist");
    EXPECT_EQ(plan.added[0].title, "Title");
    EXPECT_EQ(plan.added[1].video, "video/cdg/Band - Song.zip");
    EXPECT_EQ(plan.added[1].title, "Song");
    EXPECT_EQ(plan.added[2].video, cp932("video/cdg/星野ひかり - 夜明け.cdg"));
    EXPECT_EQ(plan.added[2].artist, cp932("星野ひかり"));
    EXPECT_EQ(plan.added[2].title, cp932("夜明け"));
    EXPECT_EQ(skippedReason(plan, "video/cdg/星野ひかり - 夜明け.Mp3"), "(not skipped)");
    // The pair's sound file is neither added nor skipped: it is part of its .cdg's song.
    EXPECT_EQ(skippedReason(plan, "video/cdg/Artist - Title.MP3"), "(not skipped)");
    EXPECT_NE(skippedReason(plan, "video/cdg/Lone.cdg").find("no sound file"), std::string::npos);
    EXPECT_NE(
        skippedReason(plan, "video/cdg/Silent.zip").find("the zip cannot be used: it holds no sound file"),
        std::string::npos);
    EXPECT_NE(
        skippedReason(plan, "video/cdg/Crowded.zip").find("the zip cannot be used: it holds 1002 members"),
        std::string::npos);

    // A catalogue that names the pair by its sound file already has that song.
    const CatalogueView named = viewOf(crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"),
                                             "x,x,sing,Title,Artist,video/cdg/Artist - Title.MP3,"}));
    const FolderFiles again = findNewFiles(named, "video");
    EXPECT_EQ(std::count(again.candidates.begin(), again.candidates.end(), "video/cdg/Artist - Title.cdg"),
              0);
    EXPECT_EQ(again.alreadyNamed, 2);  // the sound file by its row, the .cdg by its pair
}

TEST(CdgSongs, CheckGivesLengthAndLoudnessOrTheReasonAndTheSongbookListsThem) {
    TempWorkDir dir;
    layOutSongs();
    const CatalogueView view = viewOf(
        crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"), "x,x,sing,Song,Band,video/cdg/Band - Song.zip,",
              "x,x,sing,Title,Artist,video/cdg/Artist - Title.cdg,",
              "x,x,sing,Lone,Nobody,video/cdg/Lone.cdg,", "x,x,sing,Silent,Nobody,video/cdg/Silent.zip,",
              cp932("x,x,歌,夜明け,星野ひかり,video/cdg/星野ひかり - 夜明け.cdg,"),
              "x,x,sing,Crowded,Nobody,video/cdg/Crowded.zip,"}));
    const VideoChecks videos = surveyVideos(videoPathsToProbe(view), false, true);
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    auto text = [&](const char* kind, int number) {
        for (const Finding& f : findings) {
            if (f.kind == kind && f.number == number) return f.text;
        }
        return std::string("(none)");
    };
    const VideoFacts& zipped = videos.at("video/cdg/Band - Song.zip").facts;
    ASSERT_TRUE(zipped.opened);
    const std::string length = nextCardLength(zipped.length100ns);
    EXPECT_EQ(length, "0分3秒");
    for (int number : {1, 2, 5}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(text("song", number).rfind(length, 0), 0u) << text("song", number);
        EXPECT_NE(text("song", number).find("LUFS, gain"), std::string::npos) << text("song", number);
        EXPECT_EQ(text("cdg-unusable", number), "(none)");
        EXPECT_EQ(text("video-no-picture", number), "(none)");
    }
    EXPECT_NE(text("cdg-unusable", 3).find("no sound file (mp3, ogg, wav, flac, m4a) beside the .cdg"),
              std::string::npos)
        << text("cdg-unusable", 3);
    EXPECT_NE(text("cdg-unusable", 4).find("it holds no sound file"), std::string::npos)
        << text("cdg-unusable", 4);
    EXPECT_NE(text("cdg-unusable", 6).find("it holds 1002 members, more than the 300 a song's zip may hold"),
              std::string::npos)
        << text("cdg-unusable", 6);
    EXPECT_EQ(text("video-unplayable", 3), "(none)");  // one finding says it, with its reason

    const std::vector<SongbookEntry> entries = songbookEntries(view, videos);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Song");
    EXPECT_EQ(entries[0].length, length);
    EXPECT_EQ(entries[1].title, "Title");
    EXPECT_EQ(entries[1].length, length);
}

// An .mp3 with nothing beside it, or with a .cdg of its name that is no regular file,
// plays as sound alone: scan adds it and check takes it, each saying so, never as a
// problem (and a FIFO by the .cdg's name is never opened, or the survey would hang).
TEST(CdgSongs, ASoundFileWithoutAUsableCdgIsASongWithoutAPicture) {
    TempWorkDir dir;
    fs::create_directories("video/sound");
    struct Case {
        const char* sound;
        void (*lay)();  // what stands by the .cdg's name; null for nothing
        const char* noteHas;
    };
    const Case cases[] = {
        {"video/sound/Alone.mp3", nullptr, ""},
        {"video/sound/Dangling.mp3", [] { fs::create_symlink("gone.cdg", "video/sound/Dangling.cdg"); },
         "\"video/sound/Dangling.cdg\" beside it is not taken as its CD+G picture (it is a symbolic link to "
         "nothing): the sound plays alone"},
        {"video/sound/Folder.mp3", [] { fs::create_directory("video/sound/Folder.cdg"); },
         "(it is a directory)"},
        {"video/sound/Fifo.mp3", [] { ASSERT_EQ(::mkfifo("video/sound/Fifo.cdg", 0600), 0); },
         "(it is a FIFO)"},
        {"video/sound/Device.mp3", [] { fs::create_symlink("/dev/null", "video/sound/Device.cdg"); },
         "(it is a device)"},
    };
    std::vector<std::string> rows = {cp932("番号,予備,歌い出し,曲名,歌手,動画,")};
    for (const Case& c : cases) {
        fs::copy_file(cdg_songs::sound(), c.sound);
        if (c.lay) c.lay();
        rows.push_back(std::string("x,x,sing,Song,Band,") + c.sound + ",");
    }

    const CatalogueView empty;
    const FolderFiles files = findNewFiles(empty, "video");
    const ScanPlan plan = planScan(empty, files, surveyVideos(files.candidates, false));
    EXPECT_TRUE(plan.skipped.empty()) << plan.skipped.front().path << ": " << plan.skipped.front().reason;
    ASSERT_EQ(plan.addedNotes.size(), plan.added.size());

    std::string catalogue;
    for (const std::string& r : rows) catalogue += r + "\r\n";
    const CatalogueView view = viewOf(catalogue);
    const VideoChecks videos = surveyVideos(videoPathsToProbe(view), false, true);
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    EXPECT_FALSE(anyProblem(findings));
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.sound);
        const auto added = std::find_if(plan.added.begin(), plan.added.end(),
                                        [&](const CatalogueSong& s) { return s.video == c.sound; });
        ASSERT_NE(added, plan.added.end()) << "scan does not add it";
        const std::string& scanNote = plan.addedNotes[added - plan.added.begin()];
        EXPECT_EQ(scanNote.rfind("no picture: the screen stays black under the overlays", 0), 0u) << scanNote;
        EXPECT_NE(scanNote.find(c.noteHas), std::string::npos) << scanNote;

        std::vector<std::string> said;
        for (const Finding& f : findings) {
            if (f.number == k + 1) said.push_back(formatFinding(f));
        }
        const std::string number = fourDigits(k + 1);
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said[0].rfind(number + "  0分3秒  Song / Band  ", 0), 0u) << said[0];
        EXPECT_NE(std::find(said.begin(), said.end(),
                            number + "  note: no picture: the screen stays black under the overlays"),
                  said.end());
        if (*c.noteHas) {
            EXPECT_NE(std::find_if(said.begin(), said.end(),
                                   [&](const std::string& line) {
                                       return line.rfind(number + "  note: ", 0) == 0 &&
                                              line.find(c.noteHas) != std::string::npos;
                                   }),
                      said.end());
        }
    }
}

}  // namespace
