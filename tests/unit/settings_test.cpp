#include "datafiles/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"

namespace {

// One call's return value and both of its outputs, held together so that a test can check them
// after the temporary directory is gone.
struct Read {
    bool ok;
    Settings s;
    Color color;
};

// The path is relative, so dir has to exist before the write and stay alive until the read is
// done.
Read readBytes(const std::string& bytes) {
    TempWorkDir dir;
    writeFile("data/config.csv", bytes);
    // The braces initialise every member, so a setting the reader leaves alone cannot show
    // leftover stack data.
    Read r{};
    r.ok = ReadSettings(r.s, r.color);
    return r;
}

TEST(Settings, ReadsEveryValueOfAWellFormedFile) {
    Read r = readBytes(settingsFile({"1", cp932("メロリカ"), "1", "1", "1", "1", "1", "1"}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.s.WindowMode, 1);
    EXPECT_EQ(std::string(r.s.HeaderText), cp932("メロリカ"));
    EXPECT_EQ(r.s.ShowClock, 1);
    EXPECT_EQ(r.s.ShowProgress, 1);
    EXPECT_EQ(r.s.ShowOpeningLine, 1);
    EXPECT_EQ(r.s.TextColorCode, 1);
    EXPECT_EQ(r.s.VideoLayout, 1);
    EXPECT_EQ(r.s.ShowComments, 1);
    EXPECT_EQ(r.color, (Color{255, 0, 0}));
}

TEST(Settings, MissingOrUnreadableFileIsReportedAndNothingIsUsed) {
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory: opens, but cannot be read" : "missing");
        TempWorkDir dir;
        if (directory) {
            ASSERT_TRUE(std::filesystem::create_directories("data/config.csv"));
        }
        // Calls the reader directly instead of through readBytes, because the outputs need
        // recognisable values beforehand: 7 and {1, 2, 3} must survive a failed read.
        Settings s;
        s.ShowClock = 7;
        Color c{1, 2, 3};
        EXPECT_FALSE(ReadSettings(s, c));
        EXPECT_EQ(c, (Color{1, 2, 3}));
        EXPECT_EQ(s.ShowClock, 7);
    }
}

struct ValueCase {
    const char* name;
    std::string column;
    int expected;
};

// The case's name becomes part of the test's name, so each one in a table must be unique and made
// of letters and digits.
class SettingValueForms : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingValueForms, ConvertAsDecimal) {
    const ValueCase& c = GetParam();
    Read r = readBytes(settingsFile({c.column, "H", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(r.s.WindowMode, c.expected);
    EXPECT_EQ(std::string(r.s.HeaderText), "H") << "later settings keep their lines";
}

// Conversion takes leading digits and stops at the first other character: "1abc" gives 1, and "1,a
// note" stops at its comma. Text with no digits gives 0, and a number too large for an int gives
// 2147483647.
INSTANTIATE_TEST_SUITE_P(Table, SettingValueForms,
                         ::testing::Values(ValueCase{"digitsThenLetters", "1abc", 1},
                                           ValueCase{"lettersOnly", "abc", 0},
                                           ValueCase{"spaceBefore", " 1", 1}, ValueCase{"minus", "-1", -1},
                                           ValueCase{"fifthColumn", "1,a note", 1},
                                           ValueCase{"tabBeforeIsKept", "\t1", 1},
                                           ValueCase{"hugeIsClamped", "99999999999999999999", 2147483647}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    std::string line4;     // the whole fourth line
    std::string expected;  // HeaderText
};

class HeaderForms : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderForms, HeaderIsTheFourthColumnUpToASpace) {
    const HeaderCase& c = GetParam();
    std::string file = "x\r\ny\r\na,b,c,0\r\n" + c.line4 +
                       "\r\na,b,c,1\r\na,b,c,0\r\na,b,c,0\r\na,b,c,0\r\n"
                       "a,b,c,0\r\na,b,c,0\r\n";
    Read r = readBytes(file);
    EXPECT_EQ(std::string(r.s.HeaderText), c.expected);
    EXPECT_EQ(r.s.ShowClock, 1) << "the next setting is read from its own line";
}

// Only an ASCII space ends the header: "Melo Rica Night" gives "Melo", while the full-width space
// and further commas stay in. Of 300 letters 255 are kept, and the other 45 must not spill into
// ShowClock.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderForms,
    ::testing::Values(HeaderCase{"firstWordOnly", "a,b,c,Melo Rica Night", "Melo"},
                      HeaderCase{"fullWidthSpaceKept", cp932("a,b,c,メロ　リカ"), cp932("メロ　リカ")},
                      HeaderCase{"commasKept", "a,b,c,Melo,Rica,Night", "Melo,Rica,Night"},
                      HeaderCase{"percentKept", "a,b,c,100%", "100%"},
                      HeaderCase{"cutAt255", "a,b,c," + std::string(300, 'h'), std::string(255, 'h')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, EmptyValueColumnBorrowsTheNextLineAndShiftsTheRest) {
    Read r = readBytes(settingsFile({"", "1", "1", "0", "0", "0", "0", "0"}));
    // WindowMode takes "a,b,c,1" (the whole next line's text, which converts to 0);
    // HeaderText then takes line 5's value, and so on, one line late.
    EXPECT_EQ(r.s.WindowMode, 0);
    EXPECT_EQ(std::string(r.s.HeaderText), "1");
    EXPECT_EQ(r.s.ShowClock, 0);
}

// A bare LF does not end a skipped line, and the whole file is only 68 bytes, so nothing is left
// for the settings. The read still succeeds: a true result means the file could be read, not that
// it held any settings.
TEST(Settings, LfOnlyFileIsSwallowedByTheTwoSkippedLines) {
    std::string file = "x\ny\na,b,c,1\na,b,c,H\na,b,c,1\na,b,c,1\na,b,c,1\na,b,c,1\na,b,c,1\na,b,c,1\n";
    Read r = readBytes(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.s.WindowMode, 0);
    EXPECT_EQ(std::string(r.s.HeaderText), "");
    EXPECT_EQ(r.s.ShowComments, 0);
}

TEST(Settings, LongSecondLineOnlyLosesItsFirst255Bytes) {
    // The remainder of a 300-byte line runs into the first setting's first column.
    const std::string lines = settingLines({"1", "H", "1", "1", "1", "2", "1", "1"});
    std::string plain = "x\r\n" + std::string(300, 'y') + "\r\n" + lines;
    Read r = readBytes(plain);
    EXPECT_EQ(r.s.WindowMode, 1);
    EXPECT_EQ(std::string(r.s.HeaderText), "H");
    EXPECT_EQ(r.color, (Color{0, 0, 255}));

    // With a comma in the remainder, the first setting's columns shift by one and
    // its value becomes "c,1", which converts to 0.
    std::string shifted = "x\r\n" + std::string(280, 'y') + ",zz\r\n" + lines;
    // Here 25 bytes of "y" remain as column one, "zz" up to the next line's "a" is column two and
    // "b" is column three. The value runs to the line end, so HeaderText is back in step.
    Read s = readBytes(shifted);
    EXPECT_EQ(s.s.WindowMode, 0);
    EXPECT_EQ(std::string(s.s.HeaderText), "H");
}

TEST(Settings, ShortFileLeavesTheRestAtZero) {
    Read r = readBytes("x\r\ny\r\na,b,c,1\r\na,b,c,Head\r\na,b,c,1\r\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.s.WindowMode, 1);
    EXPECT_EQ(std::string(r.s.HeaderText), "Head");
    EXPECT_EQ(r.s.ShowClock, 1);
    EXPECT_EQ(r.s.ShowProgress, 0);
    EXPECT_EQ(r.s.ShowComments, 0);
    EXPECT_EQ(r.color, (Color{255, 255, 255})) << "colour code 0 read as missing 0";
}

// Line 11 came after the first venue files: a ten-line file means on, a line 11
// is read like the settings before it.
TEST(Settings, NormalizeLoudnessOnLineElevenOrOnWhenAbsent) {
    const std::vector<std::string> tenLines = {"0", "H", "0", "0", "0", "0", "0", "1"};
    struct Case {
        const char* name;
        std::string file;
        int expected;
    };
    const Case cases[] = {
        {"ten lines: on", settingsFile(tenLines), 1},
        {"ten lines without a last line end: on",
         settingsFile(tenLines).substr(0, settingsFile(tenLines).size() - 2), 1},
        {"0: off", settingsFile({"0", "H", "0", "0", "0", "0", "0", "1", "0"}), 0},
        {"1: on", settingsFile({"0", "H", "0", "0", "0", "0", "0", "1", "1"}), 1},
        {"letters: 0", settingsFile({"0", "H", "0", "0", "0", "0", "0", "1", "off"}), 0},
        {"a line after it is not read", settingsFile({"0", "H", "0", "0", "0", "0", "0", "1", "0", "1"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = readBytes(c.file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.s.NormalizeLoudness, c.expected);
        EXPECT_EQ(r.s.ShowComments, 1) << "line 10 is read as before";
    }
}

// Line 12 came after every venue file so far: without it the video is stretched as
// before; 1 keeps its shape.
TEST(Settings, VideoFitOnLineTwelveOrStretchedWhenAbsent) {
    const std::vector<std::string> elevenLines = {"0", "H", "0", "0", "0", "0", "0", "1", "0"};
    auto withFit = [&](const std::string& fit) {
        std::vector<std::string> v = elevenLines;
        v.push_back(fit);
        return settingsFile(v);
    };
    struct Case {
        const char* name;
        std::string file;
        int expected;
    };
    const Case cases[] = {
        {"eleven lines: stretched", settingsFile(elevenLines), 0},
        {"ten lines: stretched", settingsFile({"0", "H", "0", "0", "0", "0", "0", "1"}), 0},
        {"1: keeps its shape", withFit("1"), 1},
        {"0: stretched", withFit("0"), 0},
        {"1 without a last line end", withFit("1").substr(0, withFit("1").size() - 2), 1},
        {"letters: 0", withFit("keep"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = readBytes(c.file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.s.VideoFit, c.expected);
        EXPECT_EQ(r.s.ShowComments, 1) << "line 10 is read as before";
    }
}

// Line 13 came after every venue file so far: a twelve-line file reads every setting
// as before and plays break music (when bgm/ has tracks); 0 never does.
TEST(Settings, BreakMusicOnLineThirteenOrOnWhenAbsent) {
    // The values are mixed on purpose: a shift by one line would change several of the settings
    // checked in the loop.
    const std::vector<std::string> twelveLines = {"1", "Head", "1", "0", "1", "2", "1", "1", "0", "1"};
    auto withBreakMusic = [&](const std::string& value) {
        std::vector<std::string> v = twelveLines;
        v.push_back(value);
        return settingsFile(v);
    };
    struct Case {
        const char* name;
        std::string file;
        int expected;
    };
    // The number is stored as read, so -1 stays -1 and is not turned into 0. The last case adds a
    // raw fourteenth line, which must leave BreakMusic at 0.
    const Case cases[] = {
        {"twelve lines: on", settingsFile(twelveLines), 1},
        {"twelve lines without a last line end: on",
         settingsFile(twelveLines).substr(0, settingsFile(twelveLines).size() - 2), 1},
        {"ten lines: on", settingsFile({"1", "Head", "1", "0", "1", "2", "1", "1"}), 1},
        {"0: never", withBreakMusic("0"), 0},
        {"1: on", withBreakMusic("1"), 1},
        {"-1: kept as read (never)", withBreakMusic("-1"), -1},
        {"letters: 0", withBreakMusic("music"), 0},
        {"a line after it is not read", withBreakMusic("0") + "a,b,c,1\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = readBytes(c.file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.s.BreakMusic, c.expected);
        // The settings before it read as they always have.
        EXPECT_EQ(r.s.WindowMode, 1);
        EXPECT_EQ(std::string(r.s.HeaderText), "Head");
        EXPECT_EQ(r.s.ShowClock, 1);
        EXPECT_EQ(r.s.ShowProgress, 0);
        EXPECT_EQ(r.s.ShowOpeningLine, 1);
        EXPECT_EQ(r.s.TextColorCode, 2);
        EXPECT_EQ(r.color, (Color{0, 0, 255}));
        EXPECT_EQ(r.s.VideoLayout, 1);
        EXPECT_EQ(r.s.ShowComments, 1);
    }
    EXPECT_EQ(readBytes(settingsFile(twelveLines)).s.NormalizeLoudness, 0);
    EXPECT_EQ(readBytes(settingsFile(twelveLines)).s.VideoFit, 1);
}

// Lines 14 and 15 came after every venue file so far: a file of thirteen lines (or
// twelve) reads as before, with the sound not delayed and the default output.
TEST(Settings, SoundDelayAndOutputOnLinesFourteenAndFifteen) {
    const std::vector<std::string> thirteenLines = {"1", "Head", "1", "0", "1", "2", "1", "1", "0", "1", "0"};
    auto withSound = [&](std::vector<std::string> sound) {
        std::vector<std::string> v = thirteenLines;
        v.insert(v.end(), sound.begin(), sound.end());
        return settingsFile(v);
    };
    struct Case {
        const char* name;
        std::string file;
        int delayMs;
        std::string device;
        int breakMusic = 0;  // line 13 of the file, or on when it is absent
    };
    // The reader sets no limit on the delay: 4000 and -80 come back unchanged. The output name
    // follows the header's rule, so "HDA Intel PCH" gives "HDA".
    const Case cases[] = {
        {"thirteen lines", settingsFile(thirteenLines), 0, ""},
        {"twelve lines", settingsFile({"1", "Head", "1", "0", "1", "2", "1", "1", "0", "1"}), 0, "", 1},
        {"a delay", withSound({"150"}), 150, ""},
        {"the picture held back", withSound({"-80"}), -80, ""},
        {"beyond the range: kept as read", withSound({"4000"}), 4000, ""},
        {"an output", withSound({"0", "HDMI"}), 0, "HDMI"},
        {"an output named in CP932", withSound({"40", cp932("スピーカー")}), 40, cp932("スピーカー")},
        {"an output cut at its first space", withSound({"0", "HDA Intel PCH"}), 0, "HDA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = readBytes(c.file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.s.SoundDelayMs, c.delayMs);
        EXPECT_EQ(std::string(r.s.SoundDevice), c.device);
        EXPECT_EQ(std::string(r.s.HeaderText), "Head");
        EXPECT_EQ(r.s.TextColorCode, 2);
        EXPECT_EQ(r.s.BreakMusic, c.breakMusic);
    }
}

// Codes 0 to 3 have their own colours. The other codes tried, 7 and -1, give black rather than the
// white of code 0.
TEST(Settings, TextColorByCode) {
    const std::pair<int, Color> table[] = {{0, {255, 255, 255}}, {1, {255, 0, 0}}, {2, {0, 0, 255}},
                                           {3, {0, 255, 0}},     {7, {0, 0, 0}},   {-1, {0, 0, 0}}};
    for (const auto& [code, color] : table) {
        Read r = readBytes(settingsFile({"0", "H", "0", "0", "0", std::to_string(code), "0", "0"}));
        EXPECT_EQ(r.color, color) << "code " << code;
    }
}

}  // namespace
