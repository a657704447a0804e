// The checker on a bgm/ folder made in the test: the tracks counted with their total
// length, each one the player would skip named, line 13 reported; no folder or an
// empty one says silence.
#include "catalogue_tool/break_music_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/clip_files.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// One line per finding, printed when an assertion on the list fails.
std::string dump(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += formatFinding(f) + "\n";
    return text;
}

TEST(BreakMusicCheck, CountsTracksAndTheirLengthAndNamesTheOnesItCannotPlay) {
    const fs::path made = testMediaDir("break-music-check");
    // 61 s here and 30 s in the next clip make 91 s, the 1:31 expected in the summary.
    ASSERT_TRUE(makeClip(made / "a.mp3", "-f lavfi -i sine=frequency=440:duration=61 -c:a libmp3lame"));
    ASSERT_TRUE(makeClip(made / "b.flac", "-f lavfi -i sine=frequency=660:duration=30 -c:a flac"));
    TempWorkDir dir;
    fs::create_directories("bgm/休憩");
    fs::copy_file(made / "a.mp3", "bgm/休憩/一曲目.mp3");
    fs::copy_file(made / "b.flac", "bgm/\x83\x81\x83\x8D.flac");  // メロ.flac, its name in code page 932
    // Random bytes under a track's extension: this file has to be named as unplayable and stay out
    // of the two counted tracks.
    ASSERT_TRUE(writeFileAtomically("bgm/broken.ogg", randomBytes(5000, 3)));
    writeFile("bgm/notes.txt", "not a track");

    const std::vector<Finding> on = checkBreakMusic("bgm", 1);
    // One summary and one finding for the broken file, so neither notes.txt nor a playable track
    // gets a line of its own. The indexing below relies on this count, hence ASSERT.
    ASSERT_EQ(on.size(), 2u) << dump(on);
    EXPECT_EQ(on[0].where, "bgm/");
    EXPECT_EQ(on[0].kind, "break-music");
    EXPECT_EQ(on[0].severity, Severity::Note);
    EXPECT_NE(on[0].text.find("2 tracks, 1:31 in all, 1 that cannot be played"), std::string::npos)
        << on[0].text;
    EXPECT_NE(on[0].text.find("BreakMusic 1 (line 13): they play"), std::string::npos) << on[0].text;
    EXPECT_EQ(on[1].where, "bgm/broken.ogg");
    EXPECT_EQ(on[1].kind, "break-track-unplayable");
    EXPECT_FALSE(anyProblem(on)) << "a track the player skips costs nothing on the night";

    // Same folder with the setting at 0: the summary must still come first, now saying that the
    // tracks never play.
    const std::vector<Finding> off = checkBreakMusic("bgm", 0);
    ASSERT_FALSE(off.empty());
    EXPECT_NE(off[0].text.find("BreakMusic 0 (line 13): they never play"), std::string::npos) << off[0].text;
}

TEST(BreakMusicCheck, NoFolderOrNoTrackIsSilence) {
    TempWorkDir dir;
    const std::vector<Finding> none = checkBreakMusic("bgm", 1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NE(none[0].text.find("no bgm/ folder: silence between songs"), std::string::npos) << none[0].text;
    fs::create_directories("bgm");
    // The folder now exists but holds only a text file, which must not count as a track; the
    // finding differs from that of a missing folder.
    writeFile("bgm/readme.txt", "x");
    const std::vector<Finding> empty = checkBreakMusic("bgm", 1);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_NE(empty[0].text.find("no track"), std::string::npos) << empty[0].text;
}

TEST(BreakMusicCheck, ClockLengths) {
    EXPECT_EQ(clockLength(0), "0:00");
    // The fraction does not show: 91.4 s is one minute and 31 s.
    EXPECT_EQ(clockLength(91.4), "1:31");
    // 3723 is 3600 + 2 * 60 + 3; with an hour in front, the minutes take two digits.
    EXPECT_EQ(clockLength(3723), "1:02:03");
}

}  // namespace
