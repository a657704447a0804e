// import and export on tables and catalogues built in the test: what import writes
// must read back through the player's own lookup, a refused table must leave the
// catalogue byte for byte, export followed by import must give the same file, and a
// lookup running while the file is replaced must never read part of one.
#include "catalogue_tool/catalogue_import.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/catalogue_export.h"
#include "catalogue_tool/song_table.h"
#include "datafiles/catalogue.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

const char* const kCatalogue = "data/music list.csv";
const char* const kBackup = "data/music list.csv.bak";

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A venue folder: the working directory, with its data/ folder.
struct Venue : TempWorkDir {
    Venue() { std::filesystem::create_directory("data"); }
};

SongRecord lookup(int number) {
    FakePlatform platform;
    SongRecord r;
    EXPECT_EQ(LookupSong(presentAndPump(platform), number, &r, kCatalogue), LookupResult::Done);
    return r;
}

std::string dump(const std::vector<ImportMessage>& messages) {
    std::string text;
    for (const ImportMessage& m : messages) text += "  line " + std::to_string(m.line) + ": " + m.text + "\n";
    return text;
}

struct Expected {
    int number;
    std::string title, artist, video, opening;  // UTF-8; all empty: not registered
};

// The table's columns in an odd order, a BOM, CR LF, quotes, a genre, blanks the
// player would drop, full-width and one-byte texts, skipped numbers.
TEST(CatalogueImport, EveryNumberReadsBackThroughTheLookup) {
    Venue dir;
    writeFile(kCatalogue, "old");
    const std::string longest = "長" + std::string(241, 'x');  // 243 bytes in CP932: the row is 253
    const std::string table =
        "\xEF\xBB\xBF"
        "Genre,opening,Title,number,artist,video\r\n"
        "ポップス,窓を開けたら朝の風,夜明けのメロディ,1,星野ひかり,video/song01.mp4\r\n"
        ",,春風ステップ,0002,さくらリボン,video/song02.mp4\r\n"
        "\r\n"
        "ロック,\"言う \"\"はい\"\"\",\"真夏の サイダー \",5,B,video/song03.mp4\r\n"
        ",～①㈱髙﨑♪,ＡＢＣ　全角,7,  前に空白,動画/ｶﾅ.mp4\r\n"
        ",," +
        longest +
        ",9,,\r\n"
        "演歌,\tタブ,港町,8,港ゆうじ,video/song04.mp4";  // no line end at the end
    const ImportOutcome outcome = importCatalogue(table, ',', kCatalogue, kBackup);
    ASSERT_TRUE(outcome.plan.refusals.empty()) << dump(outcome.plan.refusals);
    ASSERT_TRUE(outcome.written) << outcome.writeError;
    EXPECT_EQ(readBytes(kBackup), "old");

    const std::vector<Expected> expected = {
        {1, "夜明けのメロディ", "星野ひかり", "video/song01.mp4", "窓を開けたら朝の風"},
        {2, "春風ステップ", "さくらリボン", "video/song02.mp4", ""},
        {3, "", "", "", ""},
        {4, "", "", "", ""},
        {5, "真夏の サイダー ", "B", "video/song03.mp4", "言う \"はい\""},
        {6, "", "", "", ""},
        {7, "ＡＢＣ　全角", "前に空白", "動画/ｶﾅ.mp4", "～①㈱髙﨑♪"},
        {8, "港町", "港ゆうじ", "video/song04.mp4", "\tタブ"},
        {9, longest, "", "", ""},
        {10, "", "", "", ""},  // beyond the last row
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.number);
        const SongRecord r = lookup(e.number);
        EXPECT_EQ(std::string(r.Title), cp932(e.title));
        EXPECT_EQ(std::string(r.Artist), cp932(e.artist));
        EXPECT_EQ(std::string(r.VideoPath), cp932(e.video));
        EXPECT_EQ(std::string(r.OpeningLine), cp932(e.opening));
        EXPECT_EQ(anyFieldFilled(r), !e.title.empty()) << "registered or refused as the table says";
    }

    // The file is laid out as the player needs it: CR LF, line N + 1 for number N,
    // the comma after the path, skipped numbers as empty rows.
    const std::string bytes = readBytes(kCatalogue);
    EXPECT_NE(bytes.find("\r\n" + cp932("0002,,,春風ステップ,さくらリボン,video/song02.mp4,") +
                         "\r\n0003,,,,,,\r\n"),
              std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(CatalogueImport, TabSeparatedTableKeepsCommasOutAndQuotesWork) {
    Venue dir;
    const std::string table =
        "number\ttitle\tartist\tvideo\topening\n"
        "1\t\"二つ\tの 曲\"\t歌手\tv/a.mp4\t\n"
        "2\t三番\t\t\t\n";
    const ImportOutcome outcome = importCatalogue(table, separatorFor("songs.TSV"), kCatalogue, kBackup);
    ASSERT_TRUE(outcome.written) << dump(outcome.plan.refusals) << outcome.writeError;
    EXPECT_FALSE(std::filesystem::exists(kBackup)) << "no previous file, so no backup";
    EXPECT_EQ(std::string(lookup(1).Title), cp932("二つ\tの 曲"));
    EXPECT_EQ(std::string(lookup(2).Title), cp932("三番"));
    EXPECT_EQ(std::string(lookup(2).VideoPath), "");
}

// Spreadsheets save their tables with LF, CR LF or a bare CR after each line. Each is
// one line end, inside a quoted field too, so a refusal names the same line for all.
TEST(CatalogueImport, LfCrLfAndBareCrEndLinesAlike) {
    const struct {
        const char* name;
        std::string end;
    } ends[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"bare CR", "\r"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        auto lines = [&](std::initializer_list<std::string> list) {
            std::string text;
            for (const std::string& l : list) text += l + e.end;
            return text;
        };
        Venue dir;
        const ImportOutcome outcome = importCatalogue(
            lines({"number,title,artist,video,opening", "1,夜明け,星野,video/1.mp4,\"朝の風\"", "",
                   "3,\"言う \"\"はい\"\"\",港,video/3.mp4,灯り"}),
            ',', kCatalogue, kBackup);
        ASSERT_TRUE(outcome.written) << dump(outcome.plan.refusals) << outcome.writeError;
        EXPECT_EQ(outcome.plan.songs.size(), 2u);
        const std::vector<Expected> expected = {
            {1, "夜明け", "星野", "video/1.mp4", "朝の風"},
            {2, "", "", "", ""},
            {3, "言う \"はい\"", "港", "video/3.mp4", "灯り"},
        };
        for (const Expected& x : expected) {
            SCOPED_TRACE(x.number);
            const SongRecord r = lookup(x.number);
            EXPECT_EQ(std::string(r.Title), cp932(x.title));
            EXPECT_EQ(std::string(r.Artist), cp932(x.artist));
            EXPECT_EQ(std::string(r.VideoPath), cp932(x.video));
            EXPECT_EQ(std::string(r.OpeningLine), cp932(x.opening));
        }

        // A line end inside quotes counts as one line: the row after it is line 4.
        const ImportPlan refused =
            planImport(lines({"number,title,artist,video,opening", "1,\"一" + e.end + "二\",歌手,v/1.mp4,",
                              "2,A,歌手,v/2.mp4,"}),
                       ',');
        ASSERT_EQ(refused.refusals.size(), 2u) << dump(refused.refusals);
        EXPECT_EQ(refused.refusals[0].line, 2);
        EXPECT_NE(refused.refusals[0].text.find("line break in the title"), std::string::npos);
        EXPECT_EQ(refused.refusals[1].line, 4);
        EXPECT_NE(refused.refusals[1].text.find("one byte"), std::string::npos);
    }
}

TEST(CatalogueImport, MissingVideoIsAWarningAndTheRowIsWritten) {
    Venue dir;
    writeFile("video/here.mp4", "x");
    writeFile("video/新しい曲.mp4", "x");  // named in UTF-8, as the system names files
    const ImportOutcome outcome = importCatalogue(
        "number,title,artist,video,opening\n1,ある,歌手,video/here.mp4,\n2,ない,歌手,video/gone.mp4,\n"
        "3,新曲,歌手,video/新しい曲.mp4,\n",
        ',', kCatalogue, kBackup);
    ASSERT_TRUE(outcome.written);
    ASSERT_EQ(outcome.plan.warnings.size(), 1u) << dump(outcome.plan.warnings);
    EXPECT_EQ(outcome.plan.warnings[0].line, 3);
    EXPECT_NE(outcome.plan.warnings[0].text.find("video/gone.mp4"), std::string::npos);
    EXPECT_EQ(std::string(lookup(2).VideoPath), "video/gone.mp4");
    // The catalogue holds the UTF-8 name in code page 932: 新しい曲
    EXPECT_EQ(std::string(lookup(3).VideoPath), "video/\x90V\x82\xb5\x82\xa2\x8b\xc8.mp4");
}

// A video not found under the table's spelling but there under another is named with
// the file that is there and why the player would miss it, as scan names such files:
// 〜 (U+301C), which code page 932 reads back as ～ (U+FF5E), and names a Mac wrote
// decomposed (NFD), in a folder or in the file's own name.
TEST(CatalogueImport, AVideoThereUnderAnotherSpellingIsNamedWithTheFile) {
    Venue dir;
    const std::string nfdGa = "\xE3\x82\xAB\xE3\x82\x99";  // カ + U+3099 COMBINING VOICED MARK: ガ decomposed
    struct Case {
        const char* what;
        std::string onDisk;  // UTF-8
        std::string table;   // the table's video
        std::string says;    // a part of the warning
    };
    const std::vector<Case> cases = {
        {"a wave dash", "video/波〜.mp4", "video/波〜.mp4",
         "video not found: \"video/波～.mp4\"; \"video/波〜.mp4\" is there, but the name holds U+301C "
         "\"〜\", which "
         "code page 932 reads back as U+FF5E \"～\", so the player would look for another name (rename the "
         "file to "
         "\"video/波～.mp4\")"},
        {"a decomposed name", "video/" + nfdGa + "イド.mp4", "video/ガイド.mp4",
         "\"video/" + nfdGa +
             "イド.mp4\" is there, but the name holds U+3099 \"\xE3\x82\x99\", which code page 932 "
             "cannot hold (the name is in decomposed form (NFD), as a Mac writes names: composed (NFC), "
             "\"video/ガイド.mp4\", code page 932 holds it)"},
        {"a decomposed folder", "video/" + nfdGa + "ラ/歌.mp4", "video/ガラ/歌.mp4",
         "\"video/" + nfdGa + "ラ/歌.mp4\" is there"},
        {"nothing under any spelling", "video/ある.mp4", "video/ない.mp4",
         "video not found: \"video/ない.mp4\"; the row"},
    };
    std::string table = "number,title,artist,video,opening\n";
    int number = 1;
    for (const Case& c : cases) {
        writeFile(c.onDisk, "x");
        table += std::to_string(number++) + ",曲,歌手," + c.table + ",\n";
    }
    const ImportOutcome outcome = importCatalogue(table, ',', kCatalogue, kBackup);
    ASSERT_TRUE(outcome.written) << dump(outcome.plan.refusals);
    ASSERT_EQ(outcome.plan.warnings.size(), cases.size()) << dump(outcome.plan.warnings);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(outcome.plan.warnings[k].line, static_cast<int>(k) + 2);
        EXPECT_NE(outcome.plan.warnings[k].text.find(cases[k].says), std::string::npos)
            << outcome.plan.warnings[k].text;
    }

    // A table whose path is itself decomposed is refused, with its composed form.
    Venue other;
    const ImportOutcome refused = importCatalogue(
        "number,title,artist,video,opening\n1,曲,歌手,video/" + nfdGa + ".mp4,\n", ',', kCatalogue, kBackup);
    ASSERT_EQ(refused.plan.refusals.size(), 1u) << dump(refused.plan.refusals);
    EXPECT_NE(
        refused.plan.refusals[0].text.find("the video is in decomposed form (NFD), as a Mac writes names: "
                                           "composed (NFC), \"video/ガ.mp4\""),
        std::string::npos)
        << refused.plan.refusals[0].text;
}

struct Refusal {
    const char* name;
    std::string table;
    int line;          // the table line the refusal must name
    const char* text;  // a part of its reason
    char separator = ',';
};

std::vector<Refusal> refusals() {
    const std::string head = "number,title,artist,video,opening\n";
    const std::string ok = "1,一番,歌手,v/1.mp4,歌\n";
    const std::string nul(1, '\0');
    return {
        {"a character code page 932 cannot hold", head + ok + "2,歌う🎤,歌手,v/2.mp4,\n", 3, "U+1F3A4 \"🎤\""},
        {"an accented letter", head + "1,Café,歌手,v/1.mp4,\n", 2, "U+00E9"},
        {"bytes that are not UTF-8", head + "1,曲\xFF,歌手,v/1.mp4,\n", 2, "the byte 0xFF (not UTF-8)"},
        {"a comma inside a quoted field", head + ok + "2,\"赤,青\",歌手,v/2.mp4,\n", 3, "\"，\""},
        {"a comma that splits a field", head + "1,赤,青,歌手,v/1.mp4,歌\n", 2, "\"，\""},
        {"a comma in a tab-separated field",
         "number\ttitle\tartist\tvideo\topening\n1\t赤,青\t歌手\tv.mp4\t\n", 2, "full-width", '\t'},
        {"a row over 253 bytes", head + "1," + std::string(244, 't') + ",,,\n", 2, "253"},
        {"a long field among others",
         head + "1,題名," + std::string(230, 'a') + ",video/long/path.mp4,歌い出し\n", 2,
         "the artist is the longest field"},
        {"a duplicate number", head + ok + "2,二番,歌手,v/2.mp4,\n0001,また一番,歌手,v/3.mp4,\n", 4,
         "already used on line 2"},
        {"number 0", head + "0,零,歌手,v/0.mp4,\n", 2, "outside 1 to 9999"},
        {"number 10000", head + ok + "10000,万,歌手,v/0.mp4,\n", 3, "outside 1 to 9999"},
        {"a number that is not one", head + "1.0,曲,歌手,v/0.mp4,\n", 2, "not a whole number"},
        {"no number", head + ",曲,歌手,v/0.mp4,\n", 2, "no number"},
        {"no title", head + ok + "2,,歌手,v/2.mp4,歌\n", 3, "no title"},
        {"a one-byte title", head + "1,A,歌手,v/1.mp4,\n", 2, "one byte"},
        {"a line break inside a quoted field", head + "1,\"一\n二\",歌手,v/1.mp4,\n", 2, "line break"},
        {"a quote never closed", head + ok + "2,\"曲,歌手,v/2.mp4,\n", 3, "never closed"},
        {"a header without the video column", "number,title,artist,opening\n1,曲,歌手,\n", 1, "video"},
        {"a column named twice", "number,title,artist,video,opening,title\n1,曲,歌手,v.mp4,,\n", 1, "twice"},
        {"an empty table", "", 1, "empty"},
        {"only a header", head, 1, "no songs"},
        {"only a header with bare CR ends and blank lines",
         "number,title,artist,video,opening,genre\r\r,,,,\r", 1, "no songs"},
        {"a header and rows of empty fields", head + ",,,,\r\n \n", 1, "no songs"},
        {"a NUL in the title", head + ok + "2,曲" + nul + "名,歌手,v/2.mp4,\n", 3,
         "the title holds U+0000 (a control character)"},
        {"a NUL in the number", head + "1" + nul + ",曲,歌手,v/1.mp4,\n", 2,
         "the number holds U+0000 (a control character)"},
        {"a control character in the artist", head + "1,曲,歌\x01手,v/1.mp4,\n", 2,
         "the artist holds U+0001 (a control character)"},
        {"an escape in the video", head + "1,曲,歌手,v/\x1B[1m.mp4,\n", 2, "the video holds U+001B"},
        {"a DEL in the opening", head + "1,曲,歌手,v/1.mp4,歌\x7F\n", 2, "the opening holds U+007F"},
        {"a control character in the genre",
         "number,title,artist,video,opening,genre\n1,曲,歌手,v/1.mp4,,\x1F演歌\n", 2,
         "the genre holds U+001F"},
        {"a control character in a tab-separated field",
         "number\ttitle\tartist\tvideo\topening\n1\t曲\x0B\t歌手\tv.mp4\t\n", 2, "the title holds U+000B",
         '\t'},
    };
}

TEST(CatalogueImport, EachRefusalNamesItsLineAndLeavesTheCatalogueAsItWas) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        Venue dir;
        const std::string old =
            crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"), cp932("x,x,歌,前の曲,歌手,v/old.mp4,")});
        writeFile(kCatalogue, old);
        const ImportOutcome outcome = importCatalogue(c.table, c.separator, kCatalogue, kBackup);
        EXPECT_FALSE(outcome.written);
        const auto& found = outcome.plan.refusals;
        const bool named = std::any_of(found.begin(), found.end(), [&](const ImportMessage& m) {
            return m.line == c.line && m.text.find(c.text) != std::string::npos;
        });
        EXPECT_TRUE(named) << "no refusal on line " << c.line << " with \"" << c.text << "\" in:\n"
                           << dump(found);
        EXPECT_EQ(readBytes(kCatalogue), old);
        EXPECT_FALSE(std::filesystem::exists(kBackup));
        // Nothing was left behind in data/ either (no temporary file).
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator("data"), std::filesystem::directory_iterator()),
            1);
    }
}

// While alive, a file the process writes may grow to at most `bytes` (a full disk,
// for the writes that pass it): write() then fails with EFBIG.
struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
};

std::size_t filesIn(const char* folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// The .bak holds the catalogue before the last import that went through: a refused
// import, or one whose new file could not be written, leaves it (and the catalogue)
// as it was.
TEST(CatalogueImport, TheBackupIsReplacedOnlyByAWriteThatGoesThrough) {
    Venue dir;
    const std::string catalogue =
        crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"), cp932("0001,,,今の曲,歌手,v/1.mp4,")});
    const std::string backup =
        crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"), cp932("0001,,,前の曲,歌手,v/1.mp4,")});
    writeFile(kCatalogue, catalogue);
    writeFile(kBackup, backup);
    std::string table = "number,title,artist,video,opening\n";
    for (int n = 1; n <= 200; ++n)
        table += std::to_string(n) + ",曲" + std::to_string(n) + ",歌手,v/x.mp4,\n";

    for (int attempt = 0; attempt < 2; ++attempt) {  // a second refusal must not touch it either
        EXPECT_FALSE(
            importCatalogue("number,title,artist,video,opening\r\n", ',', kCatalogue, kBackup).written);
        EXPECT_EQ(readBytes(kCatalogue), catalogue);
        EXPECT_EQ(readBytes(kBackup), backup);
    }

    ASSERT_LT(catalogue.size(), 1024u);
    ImportOutcome failed;
    {
        const FileSizeLimit full(1024);  // the old catalogue fits, the new one does not
        failed = importCatalogue(table, ',', kCatalogue, kBackup);
    }
    ASSERT_GT(failed.plan.bytes.size(), 1024u);
    EXPECT_FALSE(failed.written);
    EXPECT_NE(failed.writeError.find("cannot write"), std::string::npos) << failed.writeError;
    EXPECT_EQ(readBytes(kCatalogue), catalogue);
    EXPECT_EQ(readBytes(kBackup), backup);
    EXPECT_EQ(filesIn("data"), 2u) << "a temporary file was left behind";

    // A backup that cannot be written stops the import before the catalogue changes.
    const ImportOutcome noBackup =
        importCatalogue(table, ',', kCatalogue, "no such folder/music list.csv.bak");
    EXPECT_FALSE(noBackup.written);
    EXPECT_EQ(readBytes(kCatalogue), catalogue);
    EXPECT_EQ(filesIn("data"), 2u) << "a temporary file was left behind";

    const ImportOutcome outcome = importCatalogue(table, ',', kCatalogue, kBackup);
    ASSERT_TRUE(outcome.written) << outcome.writeError;
    EXPECT_EQ(readBytes(kBackup), catalogue);
    EXPECT_EQ(readBytes(kCatalogue), outcome.plan.bytes);
}

// export of a catalogue, import of the table it wrote, and the file is the same.
std::string exportThenImport(const std::string& catalogueBytes) {
    writeFile(kCatalogue, catalogueBytes);
    CatalogueView view;
    std::string error;
    EXPECT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
    const ExportedTable table = exportTable(view, ',');
    const ImportOutcome outcome = importCatalogue(table.text, ',', kCatalogue, kBackup);
    EXPECT_TRUE(outcome.written) << dump(outcome.plan.refusals) << table.text;
    return readBytes(kCatalogue);
}

TEST(CatalogueExport, ThenImportGivesTheSameFileForACatalogueWithGaps) {
    Venue dir;
    const std::string catalogue = crlf({
        cp932("番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,"),
        cp932("0001,ポップス,窓を開けたら朝の風,夜明けのメロディ,星野ひかり,video/song01.mp4,"),
        "0002,,,,,,",
        "0003,,,,,,",
        cp932("0004,,,\"引用\" と ～①,,video/a b.mp4,"),
        "0005,,,,,,",
        cp932("0006,演歌,\tタブ,港町 ,港ゆうじ,video/song04.mp4,"),
    });
    // A catalogue the checker passes: otherwise the test would prove nothing.
    CatalogueView view;
    std::string error;
    writeFile(kCatalogue, catalogue);
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error));
    VideoChecks videos;
    for (const std::string& path : videoPathsToProbe(view)) {
        VideoCheck& v = videos[path];
        v.exists = v.regularFile = v.facts.opened = true;
        v.facts.length100ns = 1000000000;
        v.facts.hasPictureStream = v.facts.pictureDecoded = v.facts.hasSoundStream = v.facts.soundDecoded =
            true;
    }
    const std::vector<Finding> findings = checkCatalogue(view, videos);
    ASSERT_FALSE(anyProblem(findings));

    EXPECT_EQ(exportThenImport(catalogue), catalogue);
}

// A catalogue written by hand in another layout still reads the same after the round
// trip, number for number, and exporting again gives the same table.
// The readings ride in the columns after the video path's comma: import writes them
// there (and names them in the header), the player's lookup reads each number as it
// would without them, export gives them back, and the round trip is byte for byte. A
// table without readings exports with the columns it always had.
TEST(CatalogueExport, ReadingsAreCarriedAfterTheVideoPathAndBack) {
    Venue dir;
    const std::string table =
        "number,title,artist,video,opening,genre,reading,artist reading\n"
        "1,夜明けのメロディ,星野ひかり,video/song01.mp4,窓を開けたら,ポップス,よあけのめろでぃ,ほしのひかり\n"
        "2,赤い花,青木,video/song02.mp4,,,アカイハナ,\n"
        "4,海へ,港,video/song04.mp4,,,,みなと\n"
        "5,雪どけ,白石,video/song05.mp4,,,,\n";
    const ImportOutcome outcome = importCatalogue(table, ',', kCatalogue, kBackup);
    ASSERT_TRUE(outcome.written) << dump(outcome.plan.refusals);
    const std::string written = readBytes(kCatalogue);
    EXPECT_EQ(written, crlf({
                           cp932("番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,よみ,歌手よみ"),
                           cp932("0001,ポップス,窓を開けたら,夜明けのメロディ,星野ひかり,video/song01.mp4,"
                                 "よあけのめろでぃ,ほしのひかり"),
                           cp932("0002,,,赤い花,青木,video/song02.mp4,アカイハナ"),
                           "0003,,,,,,",
                           cp932("0004,,,海へ,港,video/song04.mp4,,みなと"),
                           cp932("0005,,,雪どけ,白石,video/song05.mp4,"),
                       }));
    EXPECT_EQ(std::string(lookup(1).VideoPath), "video/song01.mp4");
    EXPECT_EQ(std::string(lookup(2).Artist), cp932("青木"));
    EXPECT_EQ(std::string(lookup(4).VideoPath), "video/song04.mp4");

    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
    EXPECT_EQ(view.numbers[0].reading, cp932("よあけのめろでぃ"));
    EXPECT_EQ(view.numbers[0].artistReading, cp932("ほしのひかり"));
    EXPECT_EQ(view.numbers[3].artistReading, cp932("みなと"));
    const ExportedTable exported = exportTable(view, ',');
    EXPECT_EQ(exported.text, table);
    EXPECT_EQ(exportThenImport(written), written);

    // A comma in a reading would move the artist's reading: refused as any field's.
    const ImportPlan comma =
        planImport("number,title,artist,video,opening,reading\n1,曲,歌手,v.mp4,,\"よ,み\"\n", ',');
    ASSERT_EQ(comma.refusals.size(), 1u) << dump(comma.refusals);
    EXPECT_NE(comma.refusals[0].text.find("a comma in the reading"), std::string::npos);

    // Without readings: the table's columns and the catalogue's header as always.
    const ImportOutcome plain =
        importCatalogue("number,title,artist,video,opening\n1,曲名,歌手,v.mp4,\n", ',', kCatalogue, kBackup);
    ASSERT_TRUE(plain.written);
    EXPECT_EQ(readBytes(kCatalogue), crlf({cp932("番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,"),
                                           cp932("0001,,,曲名,歌手,v.mp4,")}));
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error)) << error;
    EXPECT_EQ(exportTable(view, ',').text, "number,title,artist,video,opening,genre\n1,曲名,歌手,v.mp4,,\n");
}

TEST(CatalogueExport, HandWrittenLayoutReadsTheSameAfterTheRoundTrip) {
    Venue dir;
    const std::string catalogue = crlf({
        "h",
        cp932("c1,x,歌,一番,歌手,movie/1.mp4,"),
        "x,x,a,b,c,d,",
        cp932("   c3,x,  歌 ,三番,,movie/3.mp4,,余り"),
    });
    writeFile(kCatalogue, catalogue);
    std::vector<SongRecord> before;
    for (int n = 1; n <= 4; ++n) before.push_back(lookup(n));
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error));
    const std::string firstExport = exportTable(view, ',').text;

    exportThenImport(catalogue);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const SongRecord after = lookup(n);
        EXPECT_EQ(anyFieldFilled(after), anyFieldFilled(before[n - 1]));
        if (anyFieldFilled(before[n - 1])) {
            EXPECT_TRUE(sameRecord(after, before[n - 1]));
        }
    }
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error));
    EXPECT_EQ(exportTable(view, ',').text, firstExport);
}

TEST(CatalogueExport, NumbersAreRowPositionsAndRefusedRowsAreLeftOut) {
    Venue dir;
    writeFile(kCatalogue,
              crlf({"h", cp932("77,x,,一番,,v/1.mp4,"), "x,x,a,b,c,d,", cp932("5,x,,三番,歌手,v/3.mp4,")}));
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue(kCatalogue, view, error));
    const ExportedTable table = exportTable(view, '\t');
    EXPECT_EQ(table.text,
              "number\ttitle\tartist\tvideo\topening\tgenre\n"
              "1\t一番\t\tv/1.mp4\t\tx\n"
              "3\t三番\t歌手\tv/3.mp4\t\tx\n");
    EXPECT_EQ(table.numbers, (std::vector<int>{1, 3}));
}

// The player may look a number up at the very moment the file is replaced: every
// lookup must read the old file or the new one, never a part of one.
TEST(CatalogueImport, ALookupWhileTheFileIsReplacedReadsOneWholeFile) {
    Venue dir;
    // Two catalogues of different lengths; the looked-up number lies near the end.
    auto tableOf = [](const char* mark, int songs) {
        std::string t = "number,title,artist,video,opening\n";
        for (int n = 1; n <= songs; ++n) {
            t += std::to_string(n) + "," + mark + std::to_string(n) + ",歌手,video/" + std::to_string(n) +
                 ".mp4," + std::string(120, 'o') + "\n";
        }
        return t;
    };
    const std::string tables[2] = {tableOf("旧", 600), tableOf("新", 700)};
    ASSERT_TRUE(importCatalogue(tables[0], ',', kCatalogue, kBackup).written);
    const std::string titles[2] = {cp932("旧590"), cp932("新590")};

    std::atomic<bool> done{false};
    std::atomic<int> lookups{0}, wrong{0};
    std::string firstWrong;
    std::thread reader([&] {
        while (!done.load()) {
            FakePlatform platform;
            SongRecord r;
            const LookupResult result = LookupSong(presentAndPump(platform), 590, &r, kCatalogue);
            const bool whole = result == LookupResult::Done &&
                               (titles[0] == r.Title || titles[1] == r.Title) &&
                               std::string(r.VideoPath) == "video/590.mp4";
            if (!whole && wrong.fetch_add(1) == 0) firstWrong = r.Title;
            lookups.fetch_add(1);
        }
    });
    for (int i = 0; i < 60; ++i) {
        const ImportOutcome outcome = importCatalogue(tables[(i + 1) % 2], ',', kCatalogue, kBackup);
        ASSERT_TRUE(outcome.written) << outcome.writeError;
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0) << "a lookup read \"" << firstWrong << "\"";
    EXPECT_GT(lookups.load(), 0);
}

}  // namespace
