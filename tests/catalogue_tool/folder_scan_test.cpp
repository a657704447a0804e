// scan on folders built in the test, with the probe's answers given by the test: new
// videos land after the highest number in use, every number already there reads what
// it read before, UTF-8 names are written in code page 932 and lead the player back to
// the file, names the catalogue cannot hold are skipped with a reason, and the walk
// follows links to folders and reports a folder it cannot read.
#include "catalogue_tool/folder_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "datafiles/catalogue.h"
#include "media/media_path.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

const char* const kCatalogue = "data/music list.csv";

VideoCheck playable() {
    VideoCheck v;
    v.exists = v.regularFile = v.facts.opened = true;
    v.facts.length100ns = 1800000000;
    v.facts.hasPictureStream = v.facts.pictureDecoded = v.facts.hasSoundStream = v.facts.soundDecoded = true;
    return v;
}

SongRecord lookup(int number) {
    FakePlatform platform;
    SongRecord r;
    EXPECT_EQ(LookupSong(presentAndPump(platform), number, &r, kCatalogue), LookupResult::Done);
    return r;
}

CatalogueView viewOf(const std::string& bytes) {
    CatalogueView view;
    std::string error;
    EXPECT_TRUE(readCatalogueBytes(bytes, view, error)) << error;
    return view;
}

// Every candidate plays, except what the test names as not a video.
VideoChecks probed(const FolderFiles& files, const std::vector<std::string>& notVideos = {}) {
    VideoChecks videos;
    for (const std::string& path : files.candidates) {
        const bool bad = std::find(notVideos.begin(), notVideos.end(), path) != notVideos.end();
        videos[path] = bad ? VideoCheck{true, true, VideoFacts{}} : playable();
    }
    return videos;
}

std::string skippedReason(const ScanPlan& plan, const std::string& path) {
    for (const SkippedFile& f : plan.skipped) {
        if (f.path == path) return f.reason;
    }
    return "(not skipped)";
}

TEST(FolderScan, NestedFoldersWithOddNamesKeepExistingNumbers) {
    TempWorkDir dir;
    const std::string old = crlf({
        cp932("番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,"),
        cp932("0001,,歌,一番,歌手,./video/old/a.mp4,"), "0002,,,,,,",
        cp932("   c3,x, 歌い出し ,三番,,video/old/c.mp4,,余り"),
        "x,x,a,b,c,d,",  // refused, after the highest number in use: the first new song goes here
    });
    writeFile(kCatalogue, old);
    const std::string files[] = {
        "video/old/a.mp4",                                     // named by row 1 (as ./video/old/a.mp4)
        "video/old/c.mp4",                                     // named by row 3
        cp932("video/新着/星野ひかり - 夜明け - 完全版.mp4"),  // the first " - " splits
        "video/new/deep/er/Plain Name.v2.mkv",                 // no " - ": the title is the name
        "video/new/ - no artist.mp4",                          // nothing before " - ": the whole name
        "video/new/notes.txt",                                 // the probe refuses it
        "video/new/a,b - c.mp4",                               // a comma: the row cannot hold it
        "video/new/星 - 歌.mp4",                               // UTF-8, as the system names files
        "video/new/x.mp4",                                     // a one-byte title
    };
    for (const std::string& f : files) writeFile(f, "");

    const CatalogueView view = viewOf(old);
    SongRecord before[4];
    for (int n = 1; n <= 4; ++n) before[n - 1] = lookup(n);

    const FolderFiles found = findNewFiles(view, "video");
    EXPECT_EQ(found.alreadyNamed, 2);
    const ScanPlan plan = planScan(view, found, probed(found, {"video/new/notes.txt"}));
    ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;

    struct Added {
        int number;
        std::string title, artist, path;  // UTF-8
    };
    const std::vector<Added> expected = {
        {4, "- no artist", "", "video/new/ - no artist.mp4"},
        {5, "Plain Name.v2", "", "video/new/deep/er/Plain Name.v2.mkv"},
        {6, "歌", "星", "video/new/星 - 歌.mp4"},
        {7, "夜明け - 完全版", "星野ひかり", "video/新着/星野ひかり - 夜明け - 完全版.mp4"},
    };
    ASSERT_EQ(plan.added.size(), expected.size());
    writeFile(kCatalogue, plan.bytes);
    for (const Added& a : expected) {
        SCOPED_TRACE(a.number);
        const SongRecord r = lookup(a.number);
        EXPECT_EQ(std::string(r.Title), cp932(a.title));
        EXPECT_EQ(std::string(r.Artist), cp932(a.artist));
        EXPECT_EQ(std::string(r.VideoPath), cp932(a.path));
        EXPECT_EQ(std::string(r.OpeningLine), "");
    }
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(sameRecord(lookup(n), before[n - 1]));
    }
    EXPECT_FALSE(anyFieldFilled(lookup(8)));
    // The rows up to the last number in use keep their bytes.
    const std::size_t kept = old.find("x,x,a,b,c,d,");
    EXPECT_EQ(plan.bytes.substr(0, kept), old.substr(0, kept));

    EXPECT_NE(skippedReason(plan, "video/new/notes.txt").find("not a playable video"), std::string::npos);
    EXPECT_NE(skippedReason(plan, "video/new/a,b - c.mp4").find("comma"), std::string::npos);
    EXPECT_NE(skippedReason(plan, "video/new/x.mp4").find("one byte"), std::string::npos);
    EXPECT_EQ(plan.skipped.size(), 3u);

    // A second scan finds nothing new.
    const FolderFiles again = findNewFiles(viewOf(plan.bytes), "video");
    EXPECT_EQ(again.alreadyNamed, 6);
    EXPECT_TRUE(planScan(viewOf(plan.bytes), again, probed(again, {"video/new/notes.txt"})).added.empty());
}

TEST(FolderScan, ACatalogueIsStartedWhenThereIsNone) {
    TempWorkDir dir;
    writeFile("songs/Artist - Song.mp4", "");
    const CatalogueView none;
    const FolderFiles found = findNewFiles(none, "songs");
    const ScanPlan plan = planScan(none, found, probed(found));
    ASSERT_EQ(plan.added.size(), 1u);
    writeFile(kCatalogue, plan.bytes);
    EXPECT_EQ(std::string(lookup(1).Title), "Song");
    EXPECT_EQ(std::string(lookup(1).Artist), "Artist");
    EXPECT_EQ(std::string(lookup(1).VideoPath), "songs/Artist - Song.mp4");
}

// Rows that would read otherwise once more rows follow them: nothing is added.
TEST(FolderScan, RefusesWhenAddingRowsWouldChangeWhatANumberReads) {
    TempWorkDir dir;
    // The last row has no comma after its path and no line end: a row after it
    // would run on into its path.
    const std::string old =
        crlf({"h", cp932("x,x,歌,一番,歌手,video/a.mp4,")}) + cp932("x,x,歌,二番,歌手,video/b.mp4");
    writeFile("video/third.mp4", "");
    const CatalogueView view = viewOf(old);
    const FolderFiles found = findNewFiles(view, "video");
    const ScanPlan plan = planScan(view, found, probed(found));
    EXPECT_NE(plan.refusal.find("0002"), std::string::npos) << plan.refusal;
    EXPECT_TRUE(plan.bytes.empty());
    EXPECT_TRUE(plan.added.empty());
}

// How each file's name is taken. A name is added when its path in the catalogue leads
// the player's rule back to this very file; anything else is skipped with its reason.
TEST(FolderScan, Utf8NamesAreWrittenInCp932AndLeadThePlayerBackToTheFile) {
    TempWorkDir dir;
    struct NameCase {
        const char* what;
        std::string onDisk;
        std::string row;        // the path the catalogue gets; empty when skipped
        std::string reasonHas;  // when skipped
    };
    const std::vector<NameCase> cases = {
        {"kanji in UTF-8", "video/新しい曲.mp4", cp932("video/新しい曲.mp4"), ""},
        {"a UTF-8 folder", "video/新着/曲.mp4", cp932("video/新着/曲.mp4"), ""},
        {"half-width katakana pairs in UTF-8", "video/ｱｲ - ｳｴ.mp4", cp932("video/ｱｲ - ｳｴ.mp4"), ""},
        {"renamed into CP932 bytes", cp932("video/古い曲.mp4"), cp932("video/古い曲.mp4"), ""},
        // C2 B1 is "ﾂｱ" in CP932 and "±" in UTF-8: the system's encoding wins.
        {"valid both ways", "video/\xC2\xB1.mp4", cp932("video/±.mp4"), ""},
        // C0 B2 is "ﾀｲ" in CP932 and an overlong form, which UTF-8 does not allow.
        {"CP932 that looks like overlong UTF-8", cp932("video/ﾀｲ.mp4"), cp932("video/ﾀｲ.mp4"), ""},
        {"a character CP932 lacks", "video/café.mp4", "",
         "the name holds U+00E9 \"é\", which code page 932 cannot hold"},
        {"an emoji", "video/🎤.mp4", "", "U+1F3A4"},
        {"a wave dash that reads back as another", "video/波〜.mp4", "",
         "U+301C \"〜\", which code page 932 reads back as U+FF5E \"～\""},
        {"a name a Mac wrote decomposed", "video/\xE3\x82\xAB\xE3\x82\x99.mp4", "",
         "U+3099 \"\xE3\x82\x99\", which code page 932 cannot hold (the name is in decomposed form (NFD), as "
         "a Mac "
         "writes names: composed (NFC), \"video/ガ.mp4\", code page 932 holds it)"},
        {"neither UTF-8 nor CP932", "video/\xFF.mp4", "", "neither UTF-8 nor code page 932"},
        // The same name in UTF-8 is there too (the first case): the row would open that.
        {"a CP932 name shadowed by its UTF-8 twin", cp932("video/新しい曲.mp4"), "",
         "would open \"video/新しい曲.mp4\""},
    };
    for (const NameCase& c : cases) writeFile(c.onDisk, "");

    const CatalogueView none;
    const FolderFiles found = findNewFiles(none, "video");
    const ScanPlan plan = planScan(none, found, probed(found));
    ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;
    writeFile(kCatalogue, plan.bytes);
    std::vector<std::string> rows;
    for (const CatalogueSong& song : plan.added) rows.push_back(std::string(lookup(song.number).VideoPath));
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.row.empty()) {
            EXPECT_NE(skippedReason(plan, c.onDisk).find(c.reasonHas), std::string::npos)
                << skippedReason(plan, c.onDisk);
            continue;
        }
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.row), rows.end()) << "not in the catalogue";
        EXPECT_EQ(mediaPathToOpen(c.row.c_str()), c.onDisk);
    }
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_EQ(plan.skipped.size(), 6u);
    for (const CatalogueSong& song : plan.added) {
        if (song.video != cp932("video/ｱｲ - ｳｴ.mp4")) continue;
        EXPECT_EQ(song.title, cp932("ｳｴ"));
        EXPECT_EQ(song.artist, cp932("ｱｲ"));
    }

    // Scanned again, every added file is found named by its row (and the shadowed
    // CP932 name too: the row holds its bytes).
    const FolderFiles again = findNewFiles(viewOf(plan.bytes), "video");
    EXPECT_TRUE(again.candidates.empty());
    EXPECT_EQ(again.alreadyNamed, 7);
}

// A file counts as named by a row that holds its CP932 name, or its bytes as they are.
TEST(FolderScan, AFileNamedByItsCp932PathOrItsBytesIsNotAddedAgain) {
    TempWorkDir dir;
    const std::string old = crlf({
        cp932("番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,"),
        cp932("0001,,歌,一番,歌手,video/赤い歌.mp4,"),    // names the UTF-8 file below in CP932
        cp932("0002,,歌,二番,歌手,./video/青い歌.mp4,"),  // names a file renamed into CP932
        "0003,,x,y,z,video/\xE7\xB7\x91.mp4,",            // holds a UTF-8 name's bytes
    });
    writeFile(kCatalogue, old);
    writeFile("video/赤い歌.mp4", "");
    writeFile(cp932("video/青い歌.mp4"), "");
    writeFile("video/緑.mp4", "");
    writeFile("video/黄.mp4", "");  // the only new one

    const CatalogueView view = viewOf(old);
    const FolderFiles found = findNewFiles(view, "video");
    EXPECT_EQ(found.alreadyNamed, 3);
    EXPECT_EQ(found.candidates, std::vector<std::string>{cp932("video/黄.mp4")});
    EXPECT_TRUE(found.skipped.empty());
}

// Root reads every folder: the walk then runs as nobody, so a folder without
// permissions cannot be read.
class AsNobody {
public:
    AsNobody() {
        if (::geteuid() == 0 && ::seteuid(65534) == 0) dropped_ = true;
    }
    ~AsNobody() {
        if (dropped_ && ::seteuid(0) != 0) std::abort();
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool dropped_ = false;
};

// Links into the video folder are followed, through a loop and back into a folder
// walked already, each real folder once; files keep the path they were found by
// through the link. A folder that cannot be read is a skipped line and the walk goes on.
TEST(FolderScan, FollowsFolderLinksEachFolderOnceAndReportsFoldersItCannotRead) {
    TempWorkDir dir;
    namespace fs = std::filesystem;
    writeFile("video/a/one.mp4", "");
    writeFile("video/b locked/hidden.mp4", "");
    writeFile("video/c/three.mp4", "");
    writeFile("share/two.mp4", "");
    writeFile("share/deep/four.mp4", "");
    fs::create_directory_symlink(fs::absolute("share"), "video/0 share");  // a share linked in
    fs::create_directory_symlink("..", "share/deep/loop");                 // a loop: back up to share
    fs::create_directory_symlink("../c", "video/a/to c");                  // a folder walked anyway
    fs::create_symlink("../../share/two.mp4", "video/c/linked.mp4");       // a link to a file
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions("video/b locked", fs::perms::none);

    FolderFiles found;
    {
        AsNobody nobody;
        found = findNewFiles(CatalogueView{}, "video");
    }
    fs::permissions("video/b locked", fs::perms::owner_all);
    const std::vector<std::string> expected = {
        "video/0 share/deep/four.mp4", "video/0 share/two.mp4", "video/a/one.mp4",
        "video/c/linked.mp4",          "video/c/three.mp4",
    };
    EXPECT_EQ(found.candidates, expected);
    ASSERT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(found.skipped[0].path, "video/b locked");
    EXPECT_NE(found.skipped[0].reason.find("the folder cannot be read"), std::string::npos)
        << found.skipped[0].reason;
}

}  // namespace
