/*
 * Looks up songs by number in catalogue files written to a temporary folder and compares the
 * record with what the row should give. The fixture keeps one record for all lookups of a test, so
 * a field left over from an earlier lookup shows up as a failure. Two rules run through the
 * expectations: rows are counted by lines, while columns are ended by commas, not by line ends.
 * The fake platform counts the presents and pumps made during the skip.
 */
#include "datafiles/catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

// row(3) is "c3,x,open3,title3,artist3,video/3.mp4,"; the closing comma ends the video path before
// the CR LF.
std::string row(int n) {
    const std::string k = std::to_string(n);
    std::string line = "c";
    for (const std::string& part :
         {k, ",x,open" + k, ",title" + k, ",artist" + k, ",video/" + k, std::string(".mp4,")}) {
        line += part;
    }
    return line;
}

std::string catalogue(int rows) {
    std::string out = "No,Code,OpeningLine,Title,Artist,Video,\r\n";
    for (int n = 1; n <= rows; ++n) out += row(n) + "\r\n";
    return out;
}

class Catalogue : public ::testing::Test {
protected:
    TempWorkDir dir;
    FakePlatform platform;
    SongRecord record;

    void write(const std::string& bytes) { writeFile("data/music list.csv", bytes); }
    LookupResult lookup(int n) { return LookupSong(presentAndPump(platform), n, &record); }
};

struct NumberCase {
    int number;
    int expectedRow;
    int presents;  // passes + 1
};

class CatalogueNumbers : public Catalogue, public ::testing::WithParamInterface<NumberCase> {};

// The counts fit a skip of number - 1 rows in strides of 1000, 100 or 10 while more than that is
// left, else 1. For 9001, 9000 rows go as 8 x 1000, 9 x 100, 9 x 10 and 10 x 1: 36 passes and a
// last check, 37 presents. For 11 the 10 rows go one by one; for 12 it is one stride of 10 and one
// of 1. Number 0 reads row 1.
TEST_P(CatalogueNumbers, ReadsTheRowWithOnePresentAndPumpPerPass) {
    write(catalogue(9999));
    const NumberCase& c = GetParam();
    ASSERT_EQ(lookup(c.number), LookupResult::Done);
    const std::string n = std::to_string(c.expectedRow);
    EXPECT_EQ(std::string(record.OpeningLine), "open" + n);
    EXPECT_EQ(std::string(record.Title), "title" + n);
    EXPECT_EQ(std::string(record.Artist), "artist" + n);
    EXPECT_EQ(std::string(record.VideoPath), "video/" + n + ".mp4");
    EXPECT_EQ(platform.presents, c.presents);
    EXPECT_EQ(platform.pumps, c.presents);
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueNumbers,
                         ::testing::Values(NumberCase{0, 1, 1}, NumberCase{1, 1, 1}, NumberCase{11, 11, 11},
                                           NumberCase{12, 12, 3}, NumberCase{9001, 9001, 37},
                                           NumberCase{9999, 9999, 36}),
                         [](const auto& info) {
                             std::string name = "N";
                             name += std::to_string(info.param.number);
                             return name;
                         });

// The empty line counts as row 2 when skipping but has no comma, so the scan takes it and "c3"
// together as the first column and goes on with row 3's fields.
TEST_F(Catalogue, BlankRowAnswersWithTheFollowingRow) {
    write("h\r\n" + row(1) + "\r\n\r\n" + row(3) + "\r\n");
    lookup(2);
    EXPECT_EQ(std::string(record.Title), "title3");
    lookup(3);
    EXPECT_EQ(std::string(record.Title), "title3");
}

// Number 2 still finds its own row, as the skip counts lines whatever the columns hold.
TEST_F(Catalogue, RowWithoutCommaAfterTheVideoRunsIntoTheNextRow) {
    write("h\r\nc,x,o,T,A,v1.mp4\r\nc2,x,o2,T2,A2,v2.mp4\r\n");
    lookup(1);
    EXPECT_EQ(std::string(record.VideoPath), "v1.mp4\r\nc2");
    lookup(2);
    EXPECT_EQ(std::string(record.VideoPath), "v2.mp4\r\n") << "the last row keeps the final CR LF";
}

TEST_F(Catalogue, LeadingSpacesDroppedTrailingSpacesAndTabsKept) {
    write("h\r\nc,x,  open ,\tTitle\t,  Artist  ,v.mp4,\r\n");
    lookup(1);
    EXPECT_EQ(std::string(record.OpeningLine), "open ");
    EXPECT_EQ(std::string(record.Title), "\tTitle\t");
    EXPECT_EQ(std::string(record.Artist), "Artist  ");
}

// The readings the songbook orders by lie in columns after the video path's comma,
// which the player's scan never reaches: every number reads as it would without them.
TEST_F(Catalogue, ColumnsAfterTheVideoPathsCommaAreNeverRead) {
    const std::string bare = "h\r\n" + row(1) + "\r\n" + row(2) + "\r\n" + row(3) + "\r\n";
    const std::string withReadings = "h,x,x,x,x,x,r,ar\r\n" + row(1) + cp932("よみ,かしゅ") + "\r\n" +
                                     row(2) + cp932("ｶﾅ") + "\r\n" + row(3) + ",\r\n";
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        write(bare);
        lookup(n);
        // Copied because the next lookup overwrites record.
        const SongRecord expected = record;
        write(withReadings);
        lookup(n);
        EXPECT_EQ(std::string(record.OpeningLine), expected.OpeningLine);
        EXPECT_EQ(std::string(record.Title), expected.Title);
        EXPECT_EQ(std::string(record.Artist), expected.Artist);
        EXPECT_EQ(std::string(record.VideoPath), expected.VideoPath);
        EXPECT_EQ(std::string(record.VideoPath), "video/" + std::to_string(n) + ".mp4");
    }
}

TEST_F(Catalogue, LongRowIsTwoLinesAndShiftsLaterNumbers) {
    std::string longRow = "c,x,o,T,A,v.mp4," + std::string(300, 'z');
    write("h\r\n" + row(1) + "\r\n" + longRow + "\r\n" + row(3) + "\r\n" + row(4) + "\r\n");
    lookup(4);
    EXPECT_EQ(std::string(record.Title), "title3") << "row 3 now answers to number 4";
}

TEST_F(Catalogue, LongColumnIsCutAt255Bytes) {
    std::string title(400, 't');
    write("h\r\nc,x,o," + title + ",A,v.mp4,\r\n");
    lookup(1);
    EXPECT_EQ(std::string(record.Title), std::string(255, 't'));
    EXPECT_EQ(std::string(record.Artist), "A") << "the rest of the long column is dropped";
}

TEST_F(Catalogue, BeyondTheLastRowEmptiesAFilledTarget) {
    write(catalogue(3));
    lookup(2);
    ASSERT_EQ(std::string(record.Title), "title2");
    lookup(50);
    EXPECT_FALSE(anyFieldFilled(record));
    // Checked apart, since anyFieldFilled is also false when the fields hold one byte each.
    EXPECT_EQ(record.Title[0], '\0');
}

TEST_F(Catalogue, FileEndingInsideTheRowKeepsWhatWasRead) {
    write("h\r\nc,x,open,Tit");
    lookup(1);
    EXPECT_EQ(std::string(record.OpeningLine), "open");
    EXPECT_EQ(std::string(record.Title), "Tit");
    EXPECT_EQ(std::string(record.Artist), "");
    EXPECT_EQ(std::string(record.VideoPath), "");
}

// Filled means more than one byte, not more than one character: "a" is not filled, the two bytes
// of 曲 are.
TEST_F(Catalogue, OneByteFieldsMakeAnEmptyRecordButOneDoubleByteCharacterIsFilled) {
    write("h\r\nc,x,a,b,c,d,\r\n" + cp932("c,x,a,曲,c,d,") + "\r\n");
    lookup(1);
    EXPECT_FALSE(anyFieldFilled(record));
    lookup(2);
    EXPECT_TRUE(isFilled(record.Title));
}

// Three presents, as for number 12 in the table above: a null target changes nothing in the skip.
TEST_F(Catalogue, WithoutTargetTheFileIsStillSkippedThrough) {
    write(catalogue(20));
    ASSERT_EQ(LookupSong(presentAndPump(platform), 12, nullptr), LookupResult::Done);
    EXPECT_EQ(platform.presents, 3);
}

// No present at all: the missing file is noticed before the first pass.
TEST_F(Catalogue, MissingFileIsHandedBackToTheCaller) {
    EXPECT_EQ(lookup(1), LookupResult::CatalogueMissing);
    EXPECT_EQ(platform.presents, 0);
}

// Done is returned even when the window closes; the row is read only if the skip was complete by
// then.
TEST_F(Catalogue, ClosedWindowStopsTheSkipEarlyAndLeavesTheRecordEmpty) {
    const struct {
        int number;
        int quitAtPump;
        const char* title;
    } cases[] = {
        // Passes: 10 lines (pump 1), then the pump of pass 2 stops, on row 11: not 25's row.
        {25, 2, ""},
        // The skip of 11 is done when the pump of its last check reports the close.
        {11, 11, "title11"},
        {1, 1, "title1"},
    };
    write(catalogue(30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        FakePlatform closing;
        closing.quitAtPump = c.quitAtPump;
        // Old text that must be gone, so an empty title proves the record was cleared and not just
        // left alone.
        std::snprintf(record.Title, sizeof record.Title, "earlier");
        EXPECT_EQ(LookupSong(presentAndPump(closing), c.number, &record), LookupResult::Done);
        // No pump comes after the one that reported the close.
        EXPECT_EQ(closing.pumps, c.quitAtPump);
        EXPECT_EQ(std::string(record.Title), c.title);
    }
}

TEST_F(Catalogue, UnreadableFileIsHandedBackLikeAMissingOne) {
    ASSERT_TRUE(
        std::filesystem::create_directories("data/music list.csv"));  // opens, but no byte can be read
    std::snprintf(record.Title, sizeof record.Title, "earlier");
    EXPECT_EQ(lookup(1), LookupResult::CatalogueMissing);
    // Even a failed read clears the record.
    EXPECT_EQ(std::string(record.Title), "");
}

// Holds only while no catalogue content is kept between lookups.
TEST_F(Catalogue, AnEditShowsAtTheNextLookup) {
    write(catalogue(2));
    lookup(2);
    ASSERT_EQ(std::string(record.Title), "title2");
    write("h\r\n" + row(1) + "\r\nc,x,o,Renamed,A,v,\r\n");
    lookup(2);
    EXPECT_EQ(std::string(record.Title), "Renamed");
}

}  // namespace
