// The checker on settings files built in the test: each finding names the line and
// the setting it is about.
#include "catalogue_tool/settings_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_files.h"

namespace {

const char* const kConfig = "data/config.csv";

// Two skipped lines, then the settings with the given values (the eleven of kGood:
// thirteen lines, as venue files have; thirteen values: every setting).
std::string config(const std::vector<std::string>& values) {
    std::string file = cp932("メロリカ設定\r\n項目,説明,備考,値\r\n");
    const char* names[13] = {"WindowMode",        "HeaderText",    "ShowClock",   "ShowProgress",
                             "ShowOpeningLine",   "TextColorCode", "VideoLayout", "ShowComments",
                             "NormalizeLoudness", "VideoFit",      "BreakMusic",  "SoundDelayMs",
                             "SoundDevice"};
    // Takes at most thirteen values, the length of names. Values go in as raw bytes, so Japanese
    // text must already be CP932 when it is passed.
    for (std::size_t i = 0; i < values.size(); ++i)
        file += std::string(names[i]) + ",a,b," + values[i] + "\r\n";
    return file;
}

const std::vector<std::string> kGood = {"0", cp932("メロリカ！"), "1", "1", "1", "0", "1", "1", "1", "1",
                                        "1"};

// Changes a copy, so kGood stays the same for the next case. The index is not checked and must be
// below eleven.
std::vector<std::string> with(std::size_t index, const std::string& value) {
    std::vector<std::string> v = kGood;
    v[index] = value;
    return v;
}

std::string dump(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += "  " + formatFinding(f) + "\n";
    return text;
}

// One fault may bring further findings with it, so a case asks just that its own kind and place
// are among them and that the file as a whole counts as a problem.
TEST(SettingsCheck, EachFaultNamesItsLine) {
    struct Case {
        const char* name;
        std::string file;
        const char* kind;
        const char* where;
    };
    std::string lfOnly = config(kGood);
    // Without the CRs the fault belongs to the file as a whole, so the finding's place is "config"
    // with no line number.
    lfOnly.erase(std::remove(lfOnly.begin(), lfOnly.end(), '\r'), lfOnly.end());
    std::vector<std::string> eightLines = kGood;
    eightLines.resize(6);
    const Case cases[] = {
        {"value that is not a number", config(with(2, "yes")), "not-a-number", "config line 5 (ShowClock)"},
        {"colour code that selects no colour", config(with(5, "7")), "selects-nothing",
         "config line 8 (TextColorCode)"},
        {"layout that hides the video", config(with(6, "2")), "selects-nothing",
         "config line 9 (VideoLayout)"},
        {"loudness setting that selects nothing", config(with(8, "2")), "selects-nothing",
         "config line 11 (NormalizeLoudness)"},
        {"loudness setting that is not a number", config(with(8, "on")), "not-a-number",
         "config line 11 (NormalizeLoudness)"},
        {"video fit that selects nothing", config(with(9, "2")), "selects-nothing",
         "config line 12 (VideoFit)"},
        {"break music that selects nothing", config(with(10, "2")), "selects-nothing",
         "config line 13 (BreakMusic)"},
        {"break music that is not a number", config(with(10, "yes")), "not-a-number",
         "config line 13 (BreakMusic)"},
        {"negative window mode", config(with(0, "-1")), "selects-nothing", "config line 3 (WindowMode)"},
        {"header cut at its first space", config(with(1, "Melorica Karaoke Night")), "header-cut",
         "config line 4 (HeaderText)"},
        {"empty value column borrows from the next line", config(with(2, "")), "setting-shifted",
         "config line 5 (ShowClock)"},
        {"file ending after eight lines", config(eightLines), "setting-missing",
         "config line 9 (VideoLayout)"},
        {"LF-only line ends", lfOnly, "lf-line-ends", "config"},
        {"first line over 253 bytes",
         std::string(300, 'x') + "\r\n" + config(kGood).substr(config(kGood).find('\n') + 1), "long-line",
         "config line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile(kConfig, c.file);
        const std::vector<Finding> findings = checkSettingsFile(kConfig);
        const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
            return f.kind == c.kind && f.where == c.where;
        });
        EXPECT_TRUE(found) << "no " << c.kind << " at " << c.where << " in:\n" << dump(findings);
        EXPECT_TRUE(anyProblem(findings));
    }
}

TEST(SettingsCheck, GoodFileHasNoFindingsAndFullWidthSpaceIsKept) {
    TempWorkDir dir;
    // In CP932 the full-width space is the bytes 81 40 and holds no 20, so a cut at the first
    // ASCII space does not touch it.
    writeFile(kConfig, config(with(1, cp932("メロリカ　カラオケ"))));
    const std::vector<Finding> findings = checkSettingsFile(kConfig);
    EXPECT_TRUE(findings.empty()) << dump(findings);
}

// Venue files from before NormalizeLoudness have ten lines: they still pass, with a
// note that says the missing line means on; a file that stops earlier still fails.
TEST(SettingsCheck, MissingLoudnessLineIsANoteThatSaysOn) {
    std::vector<std::string> tenLines = kGood;
    tenLines.resize(8);
    std::vector<std::string> nineLines = kGood;
    nineLines.resize(7);
    const struct {
        const char* name;
        std::string file;
        bool problem;
    } cases[] = {{"ten lines", config(tenLines), false}, {"nine lines", config(nineLines), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile(kConfig, c.file);
        const std::vector<Finding> findings = checkSettingsFile(kConfig);
        const auto note = std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
            return f.where == "config line 11 (NormalizeLoudness)";
        });
        ASSERT_NE(note, findings.end()) << dump(findings);
        EXPECT_EQ(note->kind, "setting-missing");
        EXPECT_EQ(note->severity, Severity::Note);
        EXPECT_NE(note->text.find("it is 1, on"), std::string::npos) << note->text;
        // The absent value here is 1, so wording that suits a setting falling back to 0 must not
        // appear.
        EXPECT_EQ(note->text.find("stays 0"), std::string::npos) << note->text;
        EXPECT_EQ(anyProblem(findings), c.problem) << dump(findings);
    }
}

// Every venue file so far ends before VideoFit: a note that the video is stretched,
// as before, and no fault.
TEST(SettingsCheck, MissingVideoFitLineIsANoteThatSaysStretched) {
    std::vector<std::string> elevenLines = kGood;
    elevenLines.resize(9);
    TempWorkDir dir;
    writeFile(kConfig, config(elevenLines));
    const std::vector<Finding> findings = checkSettingsFile(kConfig);
    // ASSERT, not EXPECT: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(findings.size(), 2u) << dump(findings);
    EXPECT_EQ(findings[0].where, "config line 12 (VideoFit)");
    EXPECT_EQ(findings[0].kind, "setting-missing");
    EXPECT_EQ(findings[0].severity, Severity::Note);
    EXPECT_NE(findings[0].text.find("it is 0,"), std::string::npos) << findings[0].text;
    EXPECT_EQ(findings[1].where, "config line 13 (BreakMusic)");
    EXPECT_FALSE(anyProblem(findings));
}

// Every venue file so far ends before BreakMusic: a note that it is on, and no fault.
TEST(SettingsCheck, MissingBreakMusicLineIsANoteThatSaysOn) {
    std::vector<std::string> twelveLines = kGood;
    twelveLines.resize(10);
    TempWorkDir dir;
    writeFile(kConfig, config(twelveLines));
    const std::vector<Finding> findings = checkSettingsFile(kConfig);
    ASSERT_EQ(findings.size(), 1u) << dump(findings);
    EXPECT_EQ(findings[0].where, "config line 13 (BreakMusic)");
    EXPECT_EQ(findings[0].kind, "setting-missing");
    EXPECT_EQ(findings[0].severity, Severity::Note);
    EXPECT_NE(findings[0].text.find("it is 1, on"), std::string::npos) << findings[0].text;
    EXPECT_FALSE(anyProblem(findings));
}

// The sound's delay is an amount: any value from -1000 to 1000 ms is good, one outside
// or one that is not a number is refused on its line; the output's name is text.
TEST(SettingsCheck, SoundLines) {
    const auto fifteen = [](const std::string& delay, const std::string& device) {
        std::vector<std::string> v = kGood;
        v.push_back(delay);
        v.push_back(device);
        return config(v);
    };
    // Both ends of the range are good and one step past the upper end, 1001, is refused. The lone
    // byte 81 is the first half of a two-byte CP932 character; the CR after it cannot be the
    // second half.
    const struct {
        const char* name;
        std::string file;
        const char* kind;  // null: no findings at all
        const char* where;
        const char* text;  // part of the finding's text
    } cases[] = {
        {"no delay", fifteen("0", "HDMI"), nullptr, nullptr, nullptr},
        {"the longest delays", fifteen("1000", "HDMI"), nullptr, nullptr, nullptr},
        {"the picture held back longest", fifteen("-1000", cp932("スピーカー")), nullptr, nullptr, nullptr},
        {"fourteen lines",
         [] {
             // Fourteen lines: the delay is there and the output's name is not, which is no fault.
             std::vector<std::string> v = kGood;
             v.push_back("-120");
             return config(v);
         }(),
         nullptr, nullptr, nullptr},
        {"delay over the range", fifteen("1001", "HDMI"), "out-of-range", "config line 14 (SoundDelayMs)",
         "the value 1001 is out of range (-1000 to 1000 ms): the player takes the nearest end"},
        {"delay under the range", fifteen("-5000", "HDMI"), "out-of-range", "config line 14 (SoundDelayMs)",
         "the value -5000 is out of range"},
        {"delay that is not a number", fifteen("late", "HDMI"), "not-a-number",
         "config line 14 (SoundDelayMs)", "is not a number"},
        {"output's name cut at a space", fifteen("0", "HDA Intel"), "name-cut",
         "config line 15 (SoundDevice)", "the player looks for an output whose name holds \"HDA\""},
        {"output's name not CP932", fifteen("0", "\x81"), "not-cp932", "config line 15 (SoundDevice)",
         "the output's name holds bytes that are not CP932"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile(kConfig, c.file);
        const std::vector<Finding> findings = checkSettingsFile(kConfig);
        if (!c.kind) {
            EXPECT_TRUE(findings.empty()) << dump(findings);
            // Leaves before where and text are used, as both are null in these rows.
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << dump(findings);
        EXPECT_EQ(findings[0].kind, c.kind);
        EXPECT_EQ(findings[0].where, c.where);
        EXPECT_EQ(findings[0].severity, Severity::Problem);
        EXPECT_NE(findings[0].text.find(c.text), std::string::npos) << findings[0].text;
    }
}

// Nothing is written to the new folder, so the reader has no file to open; that gives one finding
// and no list of missing settings.
TEST(SettingsCheck, MissingFileIsAProblem) {
    TempWorkDir dir;
    const std::vector<Finding> findings = checkSettingsFile(kConfig);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, "config-missing");
    EXPECT_TRUE(anyProblem(findings));
}

}  // namespace
