// scan on folders built in the test, with the probe's answers given by the test: new
// videos land after the highest number in use, every number already there reads what
// it read before, and names the catalogue cannot hold are skipped with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue_tool/folder_scan.h"
#include "datafiles/catalogue.h"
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
        videos[path] = bad ? VideoCheck{true, true, false, VideoFacts{}} : playable();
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
        cp932("0001,,歌,一番,歌手,./video/old/a.mp4,"),
        "0002,,,,,,",
        cp932("   c3,x, 歌い出し ,三番,,video/old/c.mp4,,余り"),
        "x,x,a,b,c,d,",  // refused, after the highest number in use: the first new song goes here
    });
    writeFile(kCatalogue, old);
    const std::string files[] = {
        "video/old/a.mp4",                                 // named by row 1 (as ./video/old/a.mp4)
        "video/old/c.mp4",                                 // named by row 3
        cp932("video/新着/星野ひかり - 夜明け - 完全版.mp4"),  // the first " - " splits
        "video/new/deep/er/Plain Name.v2.mkv",             // no " - ": the title is the name
        "video/new/ - no artist.mp4",                      // nothing before " - ": the whole name
        "video/new/notes.txt",                             // the probe refuses it
        "video/new/a,b - c.mp4",                           // a comma: the row cannot hold it
        "video/new/\xE6\x98\x9F - \xE6\xAD\x8C.mp4",       // UTF-8: the player cannot open it from the row
        "video/new/x.mp4",                                 // a one-byte title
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
        {6, "夜明け - 完全版", "星野ひかり", "video/新着/星野ひかり - 夜明け - 完全版.mp4"},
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
    EXPECT_FALSE(anyFieldFilled(lookup(7)));
    // The rows up to the last number in use keep their bytes.
    const std::size_t kept = old.find("x,x,a,b,c,d,");
    EXPECT_EQ(plan.bytes.substr(0, kept), old.substr(0, kept));

    EXPECT_NE(skippedReason(plan, "video/new/notes.txt").find("not a playable video"), std::string::npos);
    EXPECT_NE(skippedReason(plan, "video/new/a,b - c.mp4").find("comma"), std::string::npos);
    EXPECT_NE(skippedReason(plan, "video/new/\xE6\x98\x9F - \xE6\xAD\x8C.mp4").find("UTF-8"), std::string::npos);
    EXPECT_NE(skippedReason(plan, "video/new/x.mp4").find("one byte"), std::string::npos);
    EXPECT_EQ(plan.skipped.size(), 4u);

    // A second scan finds nothing new.
    const FolderFiles again = findNewFiles(viewOf(plan.bytes), "video");
    EXPECT_EQ(again.alreadyNamed, 5);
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
    const std::string old = crlf({"h", cp932("x,x,歌,一番,歌手,video/a.mp4,")}) + cp932("x,x,歌,二番,歌手,video/b.mp4");
    writeFile("video/third.mp4", "");
    const CatalogueView view = viewOf(old);
    const FolderFiles found = findNewFiles(view, "video");
    const ScanPlan plan = planScan(view, found, probed(found));
    EXPECT_NE(plan.refusal.find("0002"), std::string::npos) << plan.refusal;
    EXPECT_TRUE(plan.bytes.empty());
    EXPECT_TRUE(plan.added.empty());
}

}  // namespace
