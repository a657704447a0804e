// The rows of the settings table drive the player's reader, and the README shows
// exactly the table the code prints.
#include "datafiles/settings_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"

namespace {

// The two skipped lines, then a value line for each of the first `lines` rows.
std::string settingsFile(int lines, int settingWithOne) {
    std::string file = "x\r\ny\r\n";
    for (int i = 0; i < lines; ++i) {
        const bool text = kSettingRows[i].form == SettingForm::Text;
        file += std::string("a,b,c,") + (text ? "Head" : i == settingWithOne ? "1" : "0") + "\r\n";
    }
    return file;
}

Settings read(const std::string& bytes) {
    TempWorkDir dir;
    writeFile(kSettingsPath, bytes);
    Settings settings;
    Color color;
    EXPECT_TRUE(ReadSettings(settings, color));
    return settings;
}

TEST(SettingsTable, EachNumberRowIsReadIntoItsOwnField) {
    for (int i = 0; i < kSettingCount; ++i) {
        if (kSettingRows[i].form != SettingForm::Number) continue;
        SCOPED_TRACE(kSettingRows[i].name);
        const Settings s = read(settingsFile(kSettingCount, i));
        for (int j = 0; j < kSettingCount; ++j) {
            if (kSettingRows[j].form != SettingForm::Number) continue;
            EXPECT_EQ(s.*kSettingRows[j].number, j == i ? 1 : 0) << kSettingRows[j].name;
        }
    }
}

TEST(SettingsTable, TextRowsAreReadIntoTheirFields) {
    const Settings s = read(settingsFile(kSettingCount, -1));
    int textRows = 0;
    for (const SettingRow& row : kSettingRows) {
        if (row.form != SettingForm::Text) continue;
        ++textRows;
        EXPECT_STREQ(s.*row.text, "Head") << row.name;
    }
    EXPECT_EQ(textRows, 2) << "HeaderText and SoundDevice are the text settings";
}

// A file that ends before a setting's line gives that setting its value when absent.
TEST(SettingsTable, FileEndingEarlyGivesEachLaterSettingItsAbsentValue) {
    for (int lines = 0; lines < kSettingCount; ++lines) {
        SCOPED_TRACE("value lines: " + std::to_string(lines));
        Settings s;
        for (const SettingRow& row : kSettingRows) {
            if (row.form == SettingForm::Number) s.*row.number = 7;  // not what any file gives
        }
        TempWorkDir dir;
        writeFile(kSettingsPath, settingsFile(lines, -1));
        Color color;
        ASSERT_TRUE(ReadSettings(s, color));
        for (int i = lines; i < kSettingCount; ++i) {
            const SettingRow& row = kSettingRows[i];
            if (row.form == SettingForm::Number) {
                EXPECT_EQ(s.*row.number, row.whenAbsent) << row.name;
            } else {
                EXPECT_STREQ(s.*row.text, "") << row.name;
            }
        }
    }
}

// The README's settings table: the lines starting with "|" after its heading.
std::string readmeSettingsTable() {
    std::ifstream in(MELORICA_README);
    EXPECT_TRUE(in) << "cannot open " << MELORICA_README;
    std::string line, table;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## Settings (`data/config.csv`)";
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("|", 0) == 0) {
            table += line + "\n";
        } else if (!table.empty()) {
            break;  // the table has ended
        }
    }
    return table;
}

TEST(SettingsTable, ReadmeShowsExactlyTheTableTheCodePrints) {
    const std::string readme = readmeSettingsTable();
    ASSERT_FALSE(readme.empty()) << "no settings table in " << MELORICA_README;
    EXPECT_EQ(readme, settingsMarkdownTable())
        << "update README.md's settings table with: melorica-catalogue settings-table";
}

}  // namespace
