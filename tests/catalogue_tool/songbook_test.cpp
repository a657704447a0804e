// The songbook of a small catalogue: UTF-8 titles, four-digit numbers in order,
// the venue text escaped, then the index by artist.
#include <gtest/gtest.h>

#include "catalogue_tool/songbook.h"
#include "support/test_files.h"

namespace {

TEST(Songbook, ListsPlayableNumbersInUtf8WithTheirLengths) {
    TempWorkDir dir;
    writeFile("data/music list.csv",
              crlf({cp932("番号,予備,歌い出し,曲名,歌手,動画,"), cp932("x,x,歌,夜明けのメロディ,星野ひかり,movie/a.mp4,"),
                    "x,x,a,b,c,d,", cp932("x,x,歌,<b>太字</b> & 星,星野ひかり,movie/b.mp4,"),
                    cp932("x,x,歌,海へ,青木,movie/missing.mp4,")}));
    CatalogueView view;
    std::string error;
    ASSERT_TRUE(readCatalogue("data/music list.csv", view, error));
    VideoChecks videos;
    videos["movie/a.mp4"].exists = true;
    videos["movie/a.mp4"].facts.opened = true;
    videos["movie/a.mp4"].facts.length100ns = 2059000000;
    videos["movie/b.mp4"] = videos["movie/a.mp4"];
    videos["movie/b.mp4"].facts.length100ns = 905000000;

    const std::vector<SongbookEntry> entries = songbookEntries(view, videos);
    ASSERT_EQ(entries.size(), 3u);  // number 2 is refused on the night, so it is not in the book
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[1].number, 3);
    EXPECT_EQ(entries[2].length, "0分0秒");  // a video that does not open shows 0分0秒 on the card

    const std::string html = songbookHtml("メロリカ＆<ナイト>", entries);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<h1>メロリカ＆&lt;ナイト&gt;</h1>"), std::string::npos);
    const std::size_t first = html.find("0001</span><span class=\"song\">夜明けのメロディ");
    const std::size_t third = html.find("0003</span><span class=\"song\">&lt;b&gt;太字&lt;/b&gt; &amp; 星");
    const std::size_t fourth = html.find("0004</span><span class=\"song\">海へ");
    ASSERT_NE(first, std::string::npos) << html;
    ASSERT_NE(third, std::string::npos) << html;
    ASSERT_NE(fourth, std::string::npos) << html;
    EXPECT_LT(first, third);
    EXPECT_LT(third, fourth);
    EXPECT_EQ(html.find("0002"), std::string::npos);
    EXPECT_NE(html.find("3分25秒"), std::string::npos);
    EXPECT_NE(html.find("1分30秒"), std::string::npos);

    // The index groups by artist after the number list, on a page of its own.
    const std::size_t index = html.find("歌手別さくいん");
    ASSERT_NE(index, std::string::npos);
    EXPECT_GT(index, fourth);
    const std::size_t hoshino = html.find("<h3>星野ひかり</h3>", index);
    const std::size_t aoki = html.find("<h3>青木</h3>", index);
    ASSERT_NE(hoshino, std::string::npos);
    ASSERT_NE(aoki, std::string::npos);
    EXPECT_NE(html.find("break-before: page"), std::string::npos);
    EXPECT_NE(html.find("size: A4"), std::string::npos);
}

}  // namespace
