// The songbook of a small catalogue: UTF-8 titles, four-digit numbers in order,
// the venue text escaped, then the index by artist.
#include "catalogue_tool/songbook.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_files.h"

namespace {

VideoCheck playable(long long length100ns) {
    VideoCheck v;
    v.exists = v.regularFile = true;
    v.facts.opened = true;
    v.facts.length100ns = length100ns;
    v.facts.hasPictureStream = v.facts.pictureDecoded = true;
    v.facts.hasSoundStream = v.facts.soundDecoded = true;
    return v;
}

TEST(Songbook, ListsPlayableNumbersInUtf8WithTheirLengths) {
    TempWorkDir dir;
    writeFile("data/music list.csv",
              crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"),
                    cp932("x,x,歌,夜明けのメロディ,星野ひかり,movie/a.mp4,"), "x,x,a,b,c,d,",
                    cp932("x,x,歌,<b>太字</b> & 星,星野ひかり,movie/b.mp4,"),
                    cp932("x,x,歌,海へ,青木,movie/missing.mp4,")}));
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue("data/music list.csv", view, error));
    VideoChecks videos;
    videos["movie/a.mp4"] = playable(2059000000);
    videos["movie/b.mp4"] = playable(905000000);
    videos["movie/missing.mp4"] = VideoCheck{};

    // Number 2 is refused on the night, so it is not in the book; number 4 cannot be
    // played (its video is missing), so it is left out and counted.
    int leftOut = -1;
    const std::vector<SongbookEntry> entries = songbookEntries(view, videos, &leftOut);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[1].number, 3);
    EXPECT_EQ(leftOut, 1);

    const std::string html = songbookHtml("メロリカ＆<ナイト>", entries);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<h1>メロリカ＆&lt;ナイト&gt;</h1>"), std::string::npos);
    const std::size_t first = html.find("0001</span><span class=\"song\">夜明けのメロディ");
    const std::size_t third = html.find("0003</span><span class=\"song\">&lt;b&gt;太字&lt;/b&gt; &amp; 星");
    ASSERT_NE(first, std::string::npos) << html;
    ASSERT_NE(third, std::string::npos) << html;
    EXPECT_LT(first, third);
    EXPECT_EQ(html.find("0002"), std::string::npos);
    EXPECT_EQ(html.find("0004"), std::string::npos);
    EXPECT_EQ(html.find("海へ"), std::string::npos);
    EXPECT_NE(html.find("3分25秒"), std::string::npos);
    EXPECT_NE(html.find("1分30秒"), std::string::npos);

    // The index groups by artist after the number list, on a page of its own.
    const std::size_t index = html.find("歌手別さくいん");
    ASSERT_NE(index, std::string::npos);
    EXPECT_GT(index, third);
    const std::size_t hoshino = html.find("<h3>星野ひかり</h3>", index);
    ASSERT_NE(hoshino, std::string::npos);
    EXPECT_NE(html.find("break-before: page"), std::string::npos);
    EXPECT_NE(html.find("size: A4"), std::string::npos);
}

// The indexes by title and by artist. With readings (kana, in the columns after the
// video path, hiragana or katakana, full or half width alike) both are in 五十音
// order, a song without a reading by its own text; without any reading, in code
// point order, as the book always was.
TEST(Songbook, IndexesByTitleAndArtistFollowTheReadings) {
    TempWorkDir dir;
    const std::string header = cp932("番号,予備,歌い出し,曲名,歌手,動画,よみ,歌手よみ");
    // title, artist, title reading, artist reading
    const struct {
        const char* title;
        const char* artist;
        const char* reading;
        const char* artistReading;
    } songs[] = {
        {"夜明けのメロディ", "星野ひかり", "よあけのめろでぃ", "ほしのひかり"},
        {"赤い花", "青木", "アカイハナ", "あおき"},
        {"海へ", "星野ひかり", "ｳﾐﾍ", ""},   // half-width katakana; the artist's reading given above
        {"さくら", "渡辺", "", "わたなべ"},  // no title reading: by its own kana
        {"雪どけ", "加藤", "ゆきどけ", "かとう"},
    };
    std::vector<std::string> rows = {header};
    for (const auto& s : songs) {
        std::string row = std::string("x,x,歌,") + s.title + "," + s.artist + ",movie/a.mp4," + s.reading;
        if (*s.artistReading) row += std::string(",") + s.artistReading;
        rows.push_back(cp932(row));
    }
    std::string bytes;
    for (const std::string& r : rows) bytes += r + "\r\n";
    writeFile("data/music list.csv", bytes);
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue("data/music list.csv", view, error));
    VideoChecks videos;
    videos["movie/a.mp4"] = playable(2059000000);
    const std::vector<SongbookEntry> entries = songbookEntries(view, videos);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].reading, "よあけのめろでぃ");
    EXPECT_EQ(entries[2].reading, "ｳﾐﾍ");
    EXPECT_EQ(entries[3].artistReading, "わたなべ");
    EXPECT_TRUE(songbookHasReadings(entries));

    // The titles of a section in the order they are listed.
    auto order = [](const std::string& html, const std::string& section,
                    const std::vector<std::string>& texts) {
        const std::size_t from = html.find("<section class=\"" + section + "\">");
        const std::size_t to = html.find("</section>", from);
        std::vector<std::pair<std::size_t, std::string>> at;
        for (const std::string& t : texts) {
            const std::size_t p = html.find(t, from);
            at.emplace_back(p < to ? p : std::string::npos, t);
        }
        std::sort(at.begin(), at.end());
        std::vector<std::string> listed;
        for (const auto& [p, t] : at) listed.push_back(p == std::string::npos ? "(missing " + t + ")" : t);
        return listed;
    };
    const std::string html = songbookHtml("", entries);
    ASSERT_NE(html.find("<h2>曲名さくいん</h2>"), std::string::npos);
    EXPECT_EQ(order(html, "titles", {"夜明けのメロディ", "赤い花", "海へ", "さくら", "雪どけ"}),
              (std::vector<std::string>{"赤い花", "海へ", "さくら", "雪どけ", "夜明けのメロディ"}));
    EXPECT_EQ(order(html, "artists", {"<h3>星野ひかり", "<h3>青木", "<h3>渡辺", "<h3>加藤"}),
              (std::vector<std::string>{"<h3>青木", "<h3>加藤", "<h3>星野ひかり", "<h3>渡辺"}));
    // The indexes come after the number list, each on a page of its own.
    EXPECT_LT(html.find("<section class=\"numbers\">"), html.find("<section class=\"titles\">"));
    EXPECT_LT(html.find("<section class=\"titles\">"), html.find("<section class=\"artists\">"));

    // Without readings: code point order, as before.
    std::vector<SongbookEntry> plain = entries;
    for (SongbookEntry& e : plain) e.reading.clear(), e.artistReading.clear();
    EXPECT_FALSE(songbookHasReadings(plain));
    const std::string unread = songbookHtml("", plain);
    EXPECT_EQ(order(unread, "titles", {"夜明けのメロディ", "赤い花", "海へ", "さくら", "雪どけ"}),
              (std::vector<std::string>{"さくら", "夜明けのメロディ", "海へ", "赤い花", "雪どけ"}));
    EXPECT_EQ(order(unread, "artists", {"<h3>星野ひかり", "<h3>青木", "<h3>渡辺", "<h3>加藤"}),
              (std::vector<std::string>{"<h3>加藤", "<h3>星野ひかり", "<h3>渡辺", "<h3>青木"}));
}

}  // namespace
