// A whole evening replayed from a recorded key file, and the key-script format it
// is written in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scenario.h"

namespace {

// Reads in binary so that line endings reach the parser as recorded. A file that cannot be opened
// gives an empty string, which the caller has to check.
std::string recordedFile(const std::string& name) {
    // This file is tests/unit/replay_test.cpp; the recordings lie in tests/replay.
    const std::filesystem::path path = std::filesystem::path(MELORICA_SOURCE_DIR) / "tests" / "replay" / name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every frame of a script, as the sets of keys down.
std::vector<std::set<int>> framesOf(KeyScript& script) {
    // Drains the script, so each script can be turned into frames only once.
    std::vector<std::set<int>> frames;
    while (!script.empty()) frames.push_back(script.next());
    return frames;
}

// A tap is one frame with the keys down and one without, while hold adds no release frame of its
// own. "type 0109" takes 12 frames: Enter, four digits and Enter again, each followed by an empty
// frame. Comments, blank lines, leading spaces and carriage returns produce no frames.
TEST(KeyScriptFormat, StepsBecomeFrames) {
    using Frames = std::vector<std::set<int>>;
    const struct {
        const char* text;
        Frames frames;
    } cases[] = {
        {"idle 2", {{}, {}}},
        {"tap Enter", {{KeyEnter}, {}}},
        {"tap Ctrl+D", {{KeyLeftCtrl, KeyD}, {}}},
        {"hold 3 Escape", {{KeyEscape}, {KeyEscape}, {KeyEscape}}},
        {"tap 57", {{57}, {}}},  // a key by its scan code
        {"type 0109", {{KeyEnter}, {}, {Key0}, {}, {Key1}, {}, {Key0}, {}, {Key9}, {}, {KeyEnter}, {}}},
        {"# a comment\r\n\r\n  tap 5\r\nidle 1\r\n", {{Key5}, {}, {}}},
    };
    for (const auto& c : cases) {
        KeyScript script;
        std::string error;
        ASSERT_TRUE(script.append(c.text, &error)) << c.text << ": " << error;
        EXPECT_EQ(framesOf(script), c.frames) << c.text;
    }
}

TEST(KeyScriptFormat, LinesItCannotReadAreRefusedWithTheirNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"tap Space", "line 1: not a step: tap Space"},
        {"idle\nidle x", "line 1: not a step: idle"},
        {"idle 1\ntype 123", "line 2: not a step: type 123"},
        {"hold Enter", "line 1: not a step: hold Enter"},
        {"tap Enter Enter", "line 1: not a step: tap Enter Enter"},
        {"hold 2 Enter Escape x", "line 1: too many words: hold 2 Enter Escape x"},
        {"jump 3", "line 1: not a step: jump 3"},
    };
    for (const auto& c : cases) {
        KeyScript script;
        std::string error;
        EXPECT_FALSE(script.append(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(KeyScriptFormat, ScenarioTypingAndTheFormatGiveTheSameFrames) {
    KeyScript typed, written;
    // Both scripts come to 17 frames: 12 for the number, 2 for the key pair, 2 for Escape and 1
    // idle.
    typed.typeNumber(4207);
    typed.press({KeyLeftCtrl, KeyD});
    typed.hold({KeyEscape}, 2);
    typed.idle(1);
    ASSERT_TRUE(written.append("type 4207\ntap Ctrl+D\nhold 2 Escape\nidle 1"));
    EXPECT_EQ(framesOf(typed), framesOf(written));
}

const char* stateName(int state) {
    // The names are indexed by the screen's numeric value, so their order has to follow that of
    // the screen constants. Values outside 0 to 3 give "?".
    static const char* const kNames[] = {"Logo", "Waiting", "Next", "Playing"};
    return state >= 0 && state <= 3 ? kNames[state] : "?";
}

TEST(Replay, ARecordedEveningReachesItsScreensAndSongs) {
    Scenario sc;
    sc.platform.videoMsPerPresent = 100;
    // Video lengths are in units of 100 ns: 300,000,000 of them make 30 s.
    sc.platform.videoFiles["v1.mp4"] = 300'000'000;    // 30 s
    sc.platform.videoFiles["v2.mp4"] = 600'000'000;    // 60 s
    sc.platform.videoFiles["v3.mp4"] = 1'200'000'000;  // 120 s

    KeyScript script;
    std::string error;
    const std::string evening = recordedFile("evening.keys");
    ASSERT_FALSE(evening.empty()) << "tests/replay/evening.keys";
    ASSERT_TRUE(script.append(evening, &error)) << error;

    RunState& run = sc.state.run;
    std::vector<std::string> reached;
    std::vector<int> noticesRaised;
    std::vector<int> queuedAtSongStart;
    int overlayFrames = 0;
    // No screen has this value, so the very first frame is recorded as a change and "Logo" enters
    // the list.
    int state = -1;
    while (!script.empty()) {
        // The script supplies the keys and runFrame is called directly, so the recorded calls have
        // to be cleared by hand before each frame.
        sc.platform.keys = script.next();
        sc.platform.clearCalls();
        const int noticeBefore = run.notice.NoticeKind;
        ASSERT_EQ(runFrame(sc.state, sc.platform), FrameResult::Continue);
        // Counts a notice in the frame where its kind changes to a nonzero value, not in each
        // frame it stays up.
        if (run.notice.NoticeKind != 0 && run.notice.NoticeKind != noticeBefore) {
            noticesRaised.push_back(run.notice.NoticeKind);
        }
        // Has to come before the continue below, which skips every frame that stays on the same
        // screen.
        if (run.ScreenState == Playing && run.DebugOverlay == 1) ++overlayFrames;
        if (run.ScreenState == state) continue;
        state = run.ScreenState;
        std::string step = stateName(state);
        if (state == Playing) {
            step += std::string(" ") + run.queue.NowPlayingRecord.Title;
            // Taken as the song starts, when NextSlot equals the number of songs still waiting.
            queuedAtSongStart.push_back(run.queue.NextSlot);
        }
        reached.push_back(step);
    }

    EXPECT_EQ(reached, (std::vector<std::string>{"Logo", "Waiting", "Next", "Playing Song3", "Next",
                                                 "Playing Song1", "Next", "Playing Song2", "Waiting"}));
    EXPECT_EQ(noticesRaised, std::vector<int>{1}) << "0000 refused, every reservation confirmed";
    EXPECT_EQ(queuedAtSongStart, (std::vector<int>{0, 1, 0})) << "song 0002 still waiting when 0001 starts";
    // Each of the three songs is preceded by a wait of 2000; 4200 belongs to the return to the
    // waiting screen with nothing reserved.
    EXPECT_EQ(sc.platform.waits, (std::vector<int>{3250, 2000, 2000, 2000, 4200}));
    EXPECT_EQ(overlayFrames, 22) << "from one Ctrl+D to the next";
    EXPECT_EQ(run.DebugOverlay, 0);

    // Videos are listed in the order they were opened, so index 0 is song 3, then come songs 1 and
    // 2.
    ASSERT_EQ(sc.platform.videos.size(), 3u);
    const FakeVideo& song3 = sc.platform.videos[0];
    EXPECT_EQ(song3.path, "v3.mp4");
    EXPECT_EQ(song3.fadeOuts, std::vector<int>{500}) << "Escape held for three frames stops it once";
    for (const FakeVideo& v : sc.platform.videos) {
        EXPECT_TRUE(v.released) << v.path;
        EXPECT_EQ(v.plays, 1) << v.path;
        EXPECT_EQ(v.seeks, std::vector<int>{5000}) << v.path << ": moved to 5000 ms at its end";
    }
    EXPECT_EQ(sc.platform.videos[1].pauses, 0) << "song 0001 ended by itself";
    EXPECT_EQ(sc.platform.videos[2].pauses, 0) << "song 0002 ended by itself";
    EXPECT_EQ(run.queue.WaitPlaying[0], 0);
}

}  // namespace
