// The sound output named by a part of its name: the rule on a table of names as
// drivers list them, then at SDL's dummy driver, which lists one output ("System audio
// output device"): chosen by a part of its name in any letter case, kept as the
// default with a log line listing the outputs when nothing matches, and looked for
// again after the device is lost and when start-up had only the dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/log_lines.h"
#include "platform/output_choice.h"
#include "platform/sdl_platform.h"

namespace {

TEST(OutputChoice, FirstOutputWhoseNameHoldsThePartLetterCaseAside) {
    const std::vector<std::string> outputs = {"Built-in Audio Analog Stereo", "HDA Intel PCH, HDMI 0 (HDMI)",
                                              "HDA Intel PCH, HDMI 1", "USB スピーカー", "Ärger Box"};
    const struct {
        const char* part;
        int expected;
    } cases[] = {
        {"HDMI", 1},    // the first of two that hold it
        {"hdmi", 1},    // ASCII letters in either case
        {"hDmI 1", 2},  // a space in the part (the platform call allows one)
        {"analog", 0},
        {"Built-in Audio Analog Stereo", 0},  // the whole name
        {"スピーカー", 3},                    // UTF-8 bytes as they are
        {"usb ス", 3},
        {"ärger", -1},  // beyond ASCII, letter case is not folded
        {"Ärger", 4},
        {"ＨＤＭＩ", -1},                        // full-width letters are other bytes
        {"Bluetooth", -1},                       // in no name
        {"Built-in Audio Analog Stereo 2", -1},  // longer than the name
        {"", -1},                                // the default output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(outputMatching(outputs, c.part), c.expected);
    }
    EXPECT_EQ(outputMatching({}, "HDMI"), -1);
    EXPECT_EQ(outputList(outputs).substr(0, 50), "1 \"Built-in Audio Analog Stereo\", 2 \"HDA Intel PCH");
    EXPECT_EQ(outputList({}), "none");
}

constexpr const char* kDummyOutput = "System audio output device";

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override { SDL_InitSubSystem(SDL_INIT_AUDIO); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

TEST_F(SoundOutput, StartUpLogsTheOutputsAndAPartOfANameChoosesOne) {
    LogLines log;
    auto audio = AudioOut::open();
    EXPECT_EQ(log.count(std::string("audio: outputs: 1 \"") + kDummyOutput + "\""), 1) << log.all();
    ASSERT_NE(audio->device(), 0u);
    const int losses = audio->losses();

    audio->chooseOutput("sYsTeM AUDIO");
    EXPECT_EQ(log.count(std::string("audio: output \"") + kDummyOutput + "\" (SoundDevice \"sYsTeM AUDIO\")"),
              1)
        << log.all();
    ASSERT_NE(audio->device(), 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(audio->device()), SDL_AUDIO_PLAYING);
    EXPECT_EQ(audio->losses(), losses + 1) << "the default device made way for the chosen one";
}

TEST_F(SoundOutput, ANameThatMatchesNothingKeepsTheDefaultAndListsTheOutputs) {
    auto audio = AudioOut::open();
    const SDL_AudioDeviceID device = audio->device();
    ASSERT_NE(device, 0u);
    const int losses = audio->losses();
    LogLines log;
    audio->chooseOutput("HDMI");
    EXPECT_EQ(log.count(std::string("audio: no output's name holds \"HDMI\" (SoundDevice); the outputs are: "
                                    "1 \"") +
                        kDummyOutput + "\"; the default output plays"),
              1)
        << log.all();
    EXPECT_EQ(audio->device(), device) << "the default device stays open";
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PLAYING);
    EXPECT_EQ(audio->losses(), losses);

    // Empty: the default device stays, and nothing is said.
    audio->chooseOutput("");
    EXPECT_EQ(audio->device(), device);
    EXPECT_EQ(log.count("SoundDevice"), 1) << log.all();
}

// After the chosen output is lost, the search off the main thread looks for it first.
TEST_F(SoundOutput, AfterALossTheChosenOutputIsLookedForAgain) {
    auto audio = AudioOut::open("system");
    LogLines log;
    ASSERT_NE(audio->device(), 0u);
    audio->deviceRemoved(audio->device());
    EXPECT_EQ(audio->device(), 0u);
    EXPECT_TRUE(audio->reopenIfLost());
    audio->finishSearch();
    ASSERT_NE(audio->device(), 0u);
    EXPECT_EQ(log.count(std::string("audio: output \"") + kDummyOutput + "\" (SoundDevice \"system\")"), 1)
        << log.all();

    // One that is gone for good: the search falls back to the default device.
    audio->chooseOutput("HDMI");
    audio->deviceRemoved(audio->device());
    EXPECT_TRUE(audio->reopenIfLost());
    audio->finishSearch();
    EXPECT_NE(audio->device(), 0u);
    EXPECT_FALSE(audio->onFallback());
    EXPECT_EQ(log.count("audio: no output's name holds \"HDMI\""), 2) << log.all();
}

// Start-up had no driver but the dummy one: the output chosen then is what the search
// for a device looks for once a driver is there.
TEST(SoundOutputSearch, ChosenWhileOnTheDummyDriverIsLookedForByTheSearch) {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const std::string drivers = chosen ? chosen : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto audio = AudioOut::open();
    ASSERT_TRUE(audio->onFallback());
    LogLines log;
    audio->chooseOutput("SYSTEM");
    EXPECT_EQ(log.count("the output \"SYSTEM\" is looked for with a song"), 1) << log.all();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(audio->reopenIfLost());
    audio->finishSearch();
    EXPECT_FALSE(audio->onFallback());
    ASSERT_NE(audio->device(), 0u);
    EXPECT_EQ(log.count(std::string("audio: output \"") + kDummyOutput + "\" (SoundDevice \"SYSTEM\")"), 1)
        << log.all();
    audio.reset();
    SDL_AudioQuit();  // the drivers were started outside SDL's count of its subsystems
    if (chosen) {
        ::setenv("SDL_AUDIODRIVER", drivers.c_str(), 1);
    } else {
        ::unsetenv("SDL_AUDIODRIVER");
    }
}

// The platform call takes code page 932, as every text of the system: the log names
// the part in UTF-8.
TEST(SoundOutputPlatform, TheNamePartIsCodePage932) {
    SdlPlatform platform(SdlPlatformOptions{false, false});
    ASSERT_EQ(platform.init(), 0) << SDL_GetError();
    LogLines log;
    platform.setSoundDevice("\x83\x58\x83\x73\x81\x5B\x83\x4A\x81\x5B");  // スピーカー
    EXPECT_EQ(log.count("no output's name holds \"スピーカー\""), 1) << log.all();
    platform.setSoundDevice("system");
    EXPECT_EQ(log.count(std::string("audio: output \"") + kDummyOutput + "\""), 1) << log.all();
    platform.shutdown();
}

}  // namespace
