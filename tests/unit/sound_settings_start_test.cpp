// Start-up hands the sound's delay and output from the settings file to the platform,
// the output before the break music starts (start-up opens no video).
#include <gtest/gtest.h>

#include "app/frame_loop.h"
#include "support/fake_platform.h"
#include "support/test_files.h"

namespace {

TEST(StartUp, TellsThePlatformTheSoundsDelayAndOutput) {
    const std::vector<std::string> thirteenLines = {"0", "H", "0", "0", "0", "0", "0", "0", "1", "0", "1"};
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
    };
    const Case cases[] = {
        {"thirteen lines: as before", settingsFile(thirteenLines), 0, ""},
        {"ten lines: as before", settingsFile({"0", "H", "0", "0", "0", "0", "0", "0"}), 0, ""},
        {"sound behind a late picture", withSound({"120"}), 120, ""},
        {"picture behind late speakers", withSound({"-100"}), -100, ""},
        {"out of range: the platform clamps it", withSound({"3000"}), 3000, ""},
        {"an output", withSound({"0", "HDMI"}), 0, "HDMI"},
        {"an output named in CP932", withSound({"-40", cp932("スピーカー")}), -40, cp932("スピーカー")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        writeFile("data/config.csv", c.file);
        FakePlatform p;
        p.soundDelayMs = 7;  // no file gives it: shows that start-up set it
        AppState s;
        ASSERT_TRUE(startUp(s, p));
        EXPECT_EQ(p.soundDelayMs, c.delayMs);
        EXPECT_EQ(p.soundDeviceCalls, 1);
        EXPECT_EQ(p.soundDevice, c.device);
        EXPECT_EQ(p.breakMusicFolder, "bgm");
        EXPECT_FALSE(p.breakMusicBeforeSoundDevice) << "the break music started before the output was chosen";
    }
}

}  // namespace
