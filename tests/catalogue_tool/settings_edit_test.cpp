// "settings" and "settings set" on settings files built in the test: a value written
// is read back by the player's own reader, only its bytes change, and what the
// checker refuses is never written.
#include "catalogue_tool/settings_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue_tool/settings_check.h"
#include "catalogue_tool/settings_command.h"
#include "catalogue_tool/source_lines.h"
#include "datafiles/settings.h"
#include "support/test_files.h"

namespace {

// The command is given no path, so this must be the place it looks in itself, relative to the
// current folder.
const char* const kConfig = "data/config.csv";

// A venue's file as the demo kit writes it: two skipped lines, then one setting a line
// with a Japanese description; values after the first count-many are left out.
std::string config(const std::vector<std::string>& values, std::size_t count = kSettingCount) {
    // Grows with kSettingCount: an entry left out here would be a null pointer, so a new setting
    // needs a description here and a value in kGood.
    const char* descriptions[kSettingCount] = {"0=ウィンドウ 1=フルスクリーン",
                                               "見出し",
                                               "時刻(1=表示)",
                                               "バー(1=表示)",
                                               "歌いだし(1=表示)",
                                               "文字の色",
                                               "映像の位置",
                                               "コメント(1=流す)",
                                               "音量をそろえる",
                                               "映像の形",
                                               "休憩の音楽",
                                               "音を遅らせる(ミリ秒)",
                                               "音の出力"};
    std::string file =
        cp932("メロリカ！設定ファイル,この行と次の行は読み飛ばされます\r\n番号,項目,説明,値\r\n");
    for (std::size_t i = 0; i < count; ++i) {
        file += std::to_string(i + 1) + "," + kSettingRows[i].name + "," + cp932(descriptions[i]) + "," +
                values[i] + "\r\n";
    }
    return file;
}

const std::vector<std::string> kGood = {
    "0", cp932("メロリカ・カラオケ"), "1", "1", "1", "0", "0", "1", "1", "0", "1", "0", "HDMI"};

std::vector<std::string> with(std::size_t index, const std::string& value) {
    std::vector<std::string> v = kGood;
    v[index] = value;
    return v;
}

// EXPECT, as ASSERT can only be used in functions that return void; a failed read is recorded and
// the test goes on with whatever bytes holds.
std::string readBack(const char* path) {
    std::string bytes, error;
    EXPECT_TRUE(readWholeFile(path, bytes, error)) << path << ": " << error;
    return bytes;
}

std::string reasons(const SettingWrite& w) {
    std::string text;
    for (const std::string& r : w.refusals) text += "  " + r + "\n";
    return text;
}

// The command as a venue types it, in the test's folder; its status.
int settingsCommand(std::vector<std::string> words) {
    // Puts the program and the subcommand in front, so the caller's words start at argv[2]. This
    // must come before the pointers are taken, as inserting may move the strings.
    words.insert(words.begin(), {"melorica-catalogue", "settings"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    const int status = runSettingsCommand(static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    return status;
}

TEST(SettingsEdit, SetValueIsReadBackByThePlayerAndOnlyItsBytesChange) {
    // Names are matched without regard to case. The file is compared whole, so a change outside
    // the value fails too. In "A,B" the comma is part of the value: the fourth column runs on past
    // it.
    struct Case {
        const char* name;
        const char* value;  // UTF-8, as typed
        std::string file;   // the file written: built here, not by the code under test
        int Settings::*number;
        int expected;
        TextBuffer Settings::*text = &Settings::HeaderText;  // of a text setting
    } cases[] = {
        {"WindowMode", "1", config(with(0, "1")), &Settings::WindowMode, 1},
        {"textcolorcode", "3", config(with(5, "3")), &Settings::TextColorCode, 3},
        {"NormalizeLoudness", "0", config(with(8, "0")), &Settings::NormalizeLoudness, 0},
        {"VideoFit", "1", config(with(9, "1")), &Settings::VideoFit, 1},
        {"HeaderText", "ナイト☆カラオケ", config(with(1, cp932("ナイト☆カラオケ"))), nullptr, 0},
        {"HeaderText", "メロリカ　カラオケ", config(with(1, cp932("メロリカ　カラオケ"))), nullptr, 0},
        {"HeaderText", "A,B", config(with(1, "A,B")), nullptr, 0},
        {"SoundDelayMs", "-100", config(with(11, "-100")), &Settings::SoundDelayMs, -100},
        {"sounddelayms", "1000", config(with(11, "1000")), &Settings::SoundDelayMs, 1000},
        {"SoundDevice", "スピーカー", config(with(12, cp932("スピーカー"))), nullptr, 0,
         &Settings::SoundDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const int setting = settingNamed(c.name);
        // settingNamed() gives -1 for an unknown name, and the number is used as an index below.
        ASSERT_GE(setting, 0);
        const SettingWrite w = writeSetting(config(kGood), setting, c.value);
        ASSERT_TRUE(w.refusals.empty()) << reasons(w);
        EXPECT_EQ(w.bytes, c.file);

        TempWorkDir dir;
        writeFile(kConfig, w.bytes);
        Settings settings;
        Color colour;
        // The new bytes go through a real file and ReadSettings(), so a value that the editor
        // accepts but the player reads otherwise would show here.
        ASSERT_TRUE(ReadSettings(settings, colour, kConfig));
        if (c.number) {
            EXPECT_EQ(settings.*c.number, c.expected);
        } else {
            // Settings holds text in CP932 as the file does, while settingsAsRead() gives it back
            // in UTF-8, as typed.
            EXPECT_EQ(std::string(settings.*c.text), cp932(c.value));
        }
        EXPECT_EQ(settingsAsRead(w.bytes)[setting].value, c.value);
    }
}

TEST(SettingsEdit, RestOfTheValuesLineIsKept) {
    // The memo starts with a space, where the value ends, so it is no part of the value: just the
    // 1 before it turns into 0.
    const std::string memo = cp932(" （店長メモ）");
    const SettingWrite w = writeSetting(config(with(2, "1" + memo)), settingNamed("ShowClock"), "0");
    ASSERT_TRUE(w.refusals.empty()) << reasons(w);
    EXPECT_EQ(w.bytes, config(with(2, "0" + memo)));
}

// A venue file from before the later settings: the lines up to the one written are
// appended, those in between at their value when absent, so they play as before.
TEST(SettingsEdit, FileEndingBeforeTheSettingGetsItsLines) {
    const std::string ten = config(kGood, 8);
    std::string tenNoEnd = ten;
    tenNoEnd.resize(tenNoEnd.size() - 2);  // the last line without its CR LF
    for (const std::string& file : {ten, tenNoEnd}) {
        SCOPED_TRACE(file.size());
        const SettingWrite w = writeSetting(file, settingNamed("VideoFit"), "1");
        ASSERT_TRUE(w.refusals.empty()) << reasons(w);
        // Holds for tenNoEnd too, so the absent CR LF must be put in before the first new line;
        // without it that line would join the ShowComments value.
        EXPECT_EQ(w.bytes.substr(0, ten.size()), ten);
        TempWorkDir dir;
        writeFile(kConfig, w.bytes);
        Settings settings;
        Color colour;
        ASSERT_TRUE(ReadSettings(settings, colour, kConfig));
        EXPECT_EQ(settings.NormalizeLoudness, 1);
        EXPECT_EQ(settings.VideoFit, 1);
        EXPECT_EQ(settings.ShowComments, 1);
        const std::vector<SettingAsRead> read = settingsAsRead(w.bytes);
        EXPECT_TRUE(read[8].inFile && read[9].inFile);
        EXPECT_EQ(w.bytes.substr(w.bytes.size() - 2), "\r\n");
    }
    // A file that ends before the header: only its author can write that line.
    const SettingWrite shortFile = writeSetting(config(kGood, 1), settingNamed("ShowClock"), "1");
    EXPECT_TRUE(shortFile.bytes.empty());
    ASSERT_EQ(shortFile.refusals.size(), 1u);
    EXPECT_NE(shortFile.refusals[0].find("line 4 (HeaderText)"), std::string::npos) << reasons(shortFile);
}

// ShowClock refuses a minus sign that SoundDelayMs takes, and SoundDelayMs still refuses a plus or
// a unit. The long header is 200 letters and 30 kana, 230 characters but 260 bytes in CP932. The
// last two cases refuse good values because of the file they would go into.
TEST(SettingsEdit, RefusesWhatTheCheckerRefuses) {
    struct Case {
        const char* name;
        std::string value;
        std::string file;
        const char* reason;  // part of the refusal
    } cases[] = {
        {"TextColorCode", "7", config(kGood), "selects nothing"},
        {"VideoLayout", "2", config(kGood), "selects nothing"},
        {"ShowClock", "yes", config(kGood), "takes a number"},
        {"ShowClock", "-1", config(kGood), "takes a number"},
        {"SoundDelayMs", "1500", config(kGood), "out of range (-1000 to 1000 ms)"},
        {"SoundDelayMs", "-1001", config(kGood), "out of range (-1000 to 1000 ms)"},
        {"SoundDelayMs", "-", config(kGood), "takes a number"},
        {"SoundDelayMs", "+100", config(kGood), "takes a number"},
        {"SoundDelayMs", "100ms", config(kGood), "takes a number"},
        {"SoundDevice", "HDA Intel", config(kGood), "cut at its first space"},
        {"ShowClock", "", config(kGood), "empty"},
        {"HeaderText", "メロリカ カラオケ", config(kGood), "cut at its first space"},
        {"HeaderText", "歌う🎤", config(kGood), "U+1F3A4"},
        {"HeaderText", "a\tb", config(kGood), "U+0009"},
        {"HeaderText", cp932("見出し"), config(kGood), "(not UTF-8): type it in UTF-8"},
        {"HeaderText", std::string(200, 'x') + "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ",
         config(kGood), "bytes long"},
        // The file's own faults: read from the wrong places, it cannot be written in place.
        {"ShowClock", "0", config(with(1, "")), "reads this setting from line"},
        {"WindowMode", "1",
         [] {
             std::string lf = config(kGood);
             lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
             return lf;
         }(),
         "LF only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " \"" + c.value + "\"");
        const SettingWrite w = writeSetting(c.file, settingNamed(c.name), c.value);
        EXPECT_TRUE(w.bytes.empty());
        ASSERT_FALSE(w.refusals.empty());
        const std::string all = reasons(w);
        EXPECT_NE(all.find(c.reason), std::string::npos) << all;
    }
}

// A venue file of thirteen lines, from before the sound's delay and output: setting
// either appends the lines up to it, the delay at 0 when only the output is set.
TEST(SettingsEdit, ThirteenLineFileGetsTheSoundLines) {
    const std::string thirteen = config(kGood, 11);
    const struct {
        const char* name;
        const char* value;
        int delayMs;
        const char* device;
    } cases[] = {{"SoundDelayMs", "-100", -100, ""}, {"SoundDevice", "HDMI", 0, "HDMI"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingWrite w = writeSetting(thirteen, settingNamed(c.name), c.value);
        ASSERT_TRUE(w.refusals.empty()) << reasons(w);
        EXPECT_EQ(w.bytes.substr(0, thirteen.size()), thirteen);
        TempWorkDir dir;
        writeFile(kConfig, w.bytes);
        Settings settings;
        Color colour;
        ASSERT_TRUE(ReadSettings(settings, colour, kConfig));
        EXPECT_EQ(settings.SoundDelayMs, c.delayMs);
        EXPECT_STREQ(settings.SoundDevice, c.device);
        EXPECT_EQ(settings.BreakMusic, 1);
        // An empty list, so the appended lines bring not even a note.
        EXPECT_TRUE(checkSettingsFile(kConfig).empty());
    }
}

// A problem the file already had elsewhere does not stop another setting, nor its
// own fix.
TEST(SettingsEdit, AnOldProblemElsewhereDoesNotRefuse) {
    // 7 selects no colour, which the checker calls a problem. It is kept byte for byte while
    // ShowClock changes, and can itself be replaced by a good value.
    const std::string file = config(with(5, "7"));
    const SettingWrite other = writeSetting(file, settingNamed("ShowClock"), "0");
    EXPECT_TRUE(other.refusals.empty()) << reasons(other);
    EXPECT_EQ(other.bytes, config([] {
                  std::vector<std::string> v = with(5, "7");
                  v[2] = "0";
                  return v;
              }()));
    const SettingWrite fix = writeSetting(file, settingNamed("TextColorCode"), "2");
    EXPECT_TRUE(fix.refusals.empty()) << reasons(fix);
    EXPECT_EQ(fix.bytes, config(with(5, "2")));
}

TEST(SettingsEdit, NamesAndTheValuesAsRead) {
    EXPECT_EQ(settingNamed("HeaderText"), 1);
    EXPECT_EQ(settingNamed("headertext"), 1);
    // The whole name must match: a beginning of one is not enough.
    EXPECT_EQ(settingNamed("Header"), -1);
    EXPECT_EQ(settingNamed(""), -1);
    const std::vector<SettingAsRead> read = settingsAsRead(config(kGood, 8));
    // One entry for each setting even when the file stops early; those past its end are marked by
    // inFile and still carry their row.
    ASSERT_EQ(read.size(), static_cast<std::size_t>(kSettingCount));
    EXPECT_EQ(read[1].value, "メロリカ・カラオケ");
    EXPECT_EQ(read[2].value, "1");
    EXPECT_FALSE(read[8].inFile);
    EXPECT_EQ(std::string(read[9].row->name), "VideoFit");
}

// The status tells the outcomes apart: 0 for a value written, 1 for a value refused, 2 for a
// command that cannot be run, such as an unknown setting or a missing value.
TEST(SettingsCommand, SetWritesAtomicallyWithABackupAndARefusalTouchesNothing) {
    TempWorkDir dir;
    const std::string original = config(kGood);
    writeFile(kConfig, original);

    EXPECT_EQ(settingsCommand({"set", "HeaderText", "ナイト☆カラオケ"}), 0);
    EXPECT_EQ(readBack(kConfig), config(with(1, cp932("ナイト☆カラオケ"))));
    EXPECT_EQ(readBack("data/config.csv.bak"), original);

    const std::string before = readBack(kConfig);
    EXPECT_EQ(settingsCommand({"set", "TextColorCode", "9"}), 1);
    EXPECT_EQ(settingsCommand({"set", "HeaderText", "歌う🎤"}), 1);
    EXPECT_EQ(readBack(kConfig), before);
    // The backup still holds the file from before the first write. Had a refusal made a new one,
    // it would hold the star header instead.
    EXPECT_EQ(readBack("data/config.csv.bak"), original);

    EXPECT_EQ(settingsCommand({"set", "Volume", "3"}), 2);
    EXPECT_EQ(settingsCommand({"set", "ShowClock"}), 2);
    EXPECT_EQ(readBack(kConfig), before);
    // A file written beside the real one and then moved over it must not stay behind, not even
    // after the refusals.
    for (const auto& entry : std::filesystem::directory_iterator("data")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "config.csv" || name == "config.csv.bak") << "left in data/: " << name;
    }
}

TEST(SettingsCommand, PrintsTheSettingsInUtf8) {
    TempWorkDir dir;
    writeFile(kConfig, config(kGood, 8));
    char* argv[] = {const_cast<char*>("melorica-catalogue"), const_cast<char*>("settings")};
    testing::internal::CaptureStdout();
    // Status 0: the lines missing from this file give notes, and notes are no problem.
    EXPECT_EQ(runSettingsCommand(2, argv), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Names are padded to a column of 19, two more than NormalizeLoudness, the longest.
    EXPECT_NE(out.find("HeaderText         メロリカ・カラオケ\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WindowMode         0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NormalizeLoudness  1 (not in the file: its value when absent)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("config line 12 (VideoFit)  note:"), std::string::npos) << out;

    writeFile(kConfig, config(with(5, "7")));
    testing::internal::CaptureStdout();
    // A problem in the file turns the status to 1, yet the settings are still printed, the bad
    // value as it stands.
    EXPECT_EQ(runSettingsCommand(2, argv), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("TextColorCode      7\n"), std::string::npos);

    std::filesystem::remove(kConfig);
    EXPECT_EQ(runSettingsCommand(2, argv), 2);
}

}  // namespace
