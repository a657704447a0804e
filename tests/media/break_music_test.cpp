// Break music on generated tracks: the folder's listing (formats, folders, links,
// Japanese names in UTF-8 and code page 932), the shuffled order, and the sound pulled
// as the device pulls it: heard within the fade, at the break music's loudness
// whatever the track's own level, fades without a click, silence at rest, a damaged
// track skipped, the next track on request.
#include "media/break_music.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/break_music_tracks.h"
#include "support/clip_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 1024;  // frames per pull, as the device asks

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

std::vector<std::string> names(const std::vector<std::string>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(fs::path(p).lexically_relative(root).string());
    return out;
}

TEST(BreakMusicTracks, ListsSoundFilesInFoldersAndLinksOnceEach) {
    const fs::path root = testMediaDir("break-music-list") / "bgm";
    fs::remove_all(root);
    const std::string cp932Name = "\x83\x81\x83\x8D\x83\x8A\x83\x4A.mp3";  // メロリカ.mp3 in code page 932
    for (const char* f : {"a.mp3", "B.FLAC", "c.ogg", "d.opus", "e.m4a", "f.aac", "g.wav", "notes.txt",
                          "cover.jpg", "sub/h.mp3", "sub/deeper/i.wav", "休憩/歌.m4a"}) {
        touch(root / f);
    }
    touch(root / cp932Name);
    fs::create_directories(root / "empty.mp3");  // a folder named like a track holds nothing
    const fs::path outside = testMediaDir("break-music-list") / "outside";
    fs::remove_all(outside);
    touch(outside / "linked.mp3");
    fs::create_directory_symlink(outside, root / "link");
    fs::create_directory_symlink(root, root / "sub" / "loop");  // a link back up the tree
    fs::create_symlink(root / "a.mp3", root / "alias.mp3");
    fs::create_symlink(root / "missing.mp3", root / "dangling.mp3");

    const std::vector<std::string> listed = names(listBreakTracks(root.c_str()), root);
    const std::set<std::string> got(listed.begin(), listed.end());
    const std::set<std::string> expected = {
        "a.mp3",     "B.FLAC",           "c.ogg",       "d.opus",  "e.m4a",           "f.aac",    "g.wav",
        "sub/h.mp3", "sub/deeper/i.wav", "休憩/歌.m4a", cp932Name, "link/linked.mp3", "alias.mp3"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(listed.size(), got.size()) << "every track once, the loop followed once";
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_TRUE(listBreakTracks((root / "not-there").c_str()).empty());
    EXPECT_EQ(listBreakTracks(root.c_str(), 3).size(), 3u) << "the limit holds";
}

TEST(BreakMusicTracks, EachTrackOnceBeforeAnyRepeatAndNoneTwiceInARow) {
    for (std::size_t count : {1u, 2u, 3u, 7u, 50u}) {
        for (std::uint32_t seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(std::to_string(count) + " tracks, seed " + std::to_string(seed));
            TrackShuffle shuffle(count, seed);
            std::size_t last = count;
            for (int round = 0; round < 4; round++) {
                std::set<std::size_t> seen;
                for (std::size_t i = 0; i < count; i++) {
                    const std::size_t t = shuffle.next();
                    ASSERT_LT(t, count);
                    EXPECT_TRUE(seen.insert(t).second) << "a repeat within a round";
                    if (count > 1) {
                        EXPECT_NE(t, last) << "the same track twice in a row";
                    }
                    last = t;
                }
            }
        }
    }
}

// ---- The sound ---------------------------------------------------------------------------

fs::path trackDir(const char* name) {
    return testMediaDir("break-music") / name;
}

// Three tracks 20 dB apart in level and in three formats, and a damaged one.
bool makeTracks(const fs::path& dir) {
    fs::create_directories(dir);
    bool made = makeClip(dir / "loud.mp3",
                         "-f lavfi -i \"sine=frequency=440:duration=5\" -af volume=6dB -ac 2 "
                         "-c:a libmp3lame -b:a 128k");
    made = makeClip(dir / "quiet.ogg",
                    "-f lavfi -i \"sine=frequency=660:duration=5\" -af volume=-10dB -ac 2 "
                    "-c:a libvorbis") &&
           made;
    made = makeClip(dir / "middle.flac", "-f lavfi -i \"sine=frequency=550:duration=5\" -ac 2 -c:a flac") &&
           made;
    std::vector<char> junk = randomBytes(30000, 7);
    return writeFileAtomically(dir / "damaged.mp3", junk) && made;
}

struct Pulled {
    std::vector<float> samples;  // interleaved stereo
    int shortPulls = 0;
};

// Pulls seconds of sound as the device would, buffer by buffer, at four times the
// device's pace (pace 1: the device's own) (so the meter, like the device's, has time to measure the next
// track); a buffer the reader has not filled yet is waited for and counted.
void pull(BreakMusic& music, double seconds, Pulled& out, bool waitForSound = true, int pace = 4) {
    const auto bufferTime = std::chrono::microseconds(1000000LL * kBuffer / kRate / pace);
    std::vector<float> buf(kBuffer * 2);
    for (long left = std::lround(seconds * kRate); left > 0; left -= kBuffer) {
        const auto due = std::chrono::steady_clock::now() + bufferTime;
        const int want = static_cast<int>(std::min<long>(left, kBuffer) * 2 * sizeof(float));
        int got = 0;
        for (int tries = 0; got < want && tries < 2000; tries++) {
            got += music.pull(reinterpret_cast<uint8_t*>(buf.data()) + got, want - got);
            if (!waitForSound) break;
            if (got < want) {
                out.shortPulls++;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::fill(buf.begin() + got / static_cast<int>(sizeof(float)), buf.end(), 0.0f);
        out.samples.insert(out.samples.end(), buf.begin(),
                           buf.begin() + want / static_cast<int>(sizeof(float)));
        std::this_thread::sleep_until(due);
    }
}

double rmsDb(const Pulled& p, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * kRate) * 2,
                      b = static_cast<std::size_t>(to * kRate) * 2;
    double sum = 0.0;
    for (std::size_t i = a; i < b && i < p.samples.size(); i++) sum += double(p.samples[i]) * p.samples[i];
    const double ms = sum / double(std::max<std::size_t>(1, b - a));
    return ms > 0 ? 10.0 * std::log10(ms) : -200.0;
}

double lufsOf(const Pulled& p, double from, double to) {
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I);
    const std::size_t a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    ebur128_add_frames_float(st, p.samples.data() + a * 2, b - a);
    double lufs = 0.0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// The largest step between two samples of one channel: a click shows as a step far
// above what a 660 Hz tone at the level heard makes.
float largestStep(const Pulled& p, double from, double to) {
    float largest = 0.0f;
    const std::size_t a = static_cast<std::size_t>(from * kRate) * 2 + 2,
                      b = static_cast<std::size_t>(to * kRate) * 2;
    for (std::size_t i = a; i < b && i < p.samples.size(); i++)
        largest = std::max(largest, std::fabs(p.samples[i] - p.samples[i - 2]));
    return largest;
}

// The tone's frequency over a window, from its zero crossings on the left channel.
double toneHz(const Pulled& p, double from, double to) {
    int crossings = 0;
    const std::size_t a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    for (std::size_t i = a + 1; i < b && 2 * i < p.samples.size(); i++) {
        if ((p.samples[2 * (i - 1)] < 0.0f) != (p.samples[2 * i] < 0.0f)) crossings++;
    }
    return crossings / 2.0 / (to - from);
}

SoundFormat deviceFormat() {
    SoundFormat f;
    f.freq = kRate;
    f.channels = 2;
    f.format = SampleFormat::F32;
    f.bufferFrames = kBuffer;
    return f;
}

class BreakMusicSound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { made_ = makeTracks(trackDir("bgm")); }
    void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make the tracks"; }
    static bool made_;
};
bool BreakMusicSound::made_ = false;

bool waitForList(BreakMusic& music) {
    for (int i = 0; i < 2000 && music.trackCount() < 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return music.trackCount() >= 0;
}

TEST_F(BreakMusicSound, HeardWithinTheFadeAtTheBreakLoudnessWithoutClicksAndTheDamagedTrackSkipped) {
    BreakMusic music(trackDir("bgm").c_str(), deviceFormat(), 5);
    ASSERT_TRUE(waitForList(music));
    EXPECT_EQ(music.trackCount(), 4);
    music.setLevel(true, 2.0);
    Pulled p;
    // Every track of two rounds: the damaged one among them, skipped.
    pull(music, 32.0, p);
    EXPECT_GT(rmsDb(p, 0.5, 1.0), -45.0) << "heard half a second into the fade";
    EXPECT_LT(rmsDb(p, 0.0, 0.1), rmsDb(p, 1.9, 2.0) - 20.0)
        << "it fades in, it does not start at full level";
    EXPECT_LT(largestStep(p, 0.0, 32.0), 0.08f) << "no click at the fade or between tracks";
    EXPECT_GE(music.tracksSkipped(), 1) << "the damaged track";
    EXPECT_GE(music.tracksStarted(), 7);
    // Each second of a track at the break music's loudness, loud or quiet as the file is
    // (loud.mp3 is brought down 15 dB, quiet.ogg up 10 dB).
    for (double t = 0.0; t + 1.0 <= 30.0; t += 1.0) {
        if (t < 2.0 || rmsDb(p, t, t + 0.5) < -60.0) continue;  // where one track ends and the next begins
        SCOPED_TRACE(t);
        EXPECT_NEAR(lufsOf(p, t, t + 0.5), kBreakMusicTargetLufs, 1.0);
    }
}

TEST_F(BreakMusicSound, FadesOutToSilenceAndHoldsTheTrackThenFadesIn) {
    BreakMusic music(trackDir("bgm").c_str(), deviceFormat(), 9);
    ASSERT_TRUE(waitForList(music));
    music.setLevel(true, 0.0);
    Pulled p;
    pull(music, 3.0, p);
    music.setLevel(false, 2.0);
    pull(music, 2.0, p);
    // Silent from here, as under a song: the device gets nothing from it.
    Pulled under;
    pull(music, 3.0, under, false);
    EXPECT_LT(rmsDb(under, 0.0, 3.0), -70.0);
    EXPECT_LT(rmsDb(p, 4.95, 5.0), rmsDb(p, 2.5, 3.0) - 25.0) << "near silence at the end of the fade";
    EXPECT_GT(rmsDb(p, 3.0, 3.5), rmsDb(p, 4.5, 5.0) + 10.0) << "it fades, it does not stop";
    EXPECT_LT(largestStep(p, 0.0, 5.0), 0.08f);
    music.setLevel(true, 2.0);
    Pulled back;
    pull(music, 2.0, back);
    EXPECT_GT(rmsDb(back, 1.5, 2.0), -40.0) << "back within 2 s";
    EXPECT_LT(largestStep(back, 0.0, 2.0), 0.08f);
}

TEST_F(BreakMusicSound, NextTrackFadesOutInHalfASecondAndAnotherToneFollows) {
    BreakMusic music(trackDir("bgm").c_str(), deviceFormat(), 3);
    ASSERT_TRUE(waitForList(music));
    music.setLevel(true, 0.0);
    Pulled p;
    pull(music, 1.0, p);
    const double before = toneHz(p, 0.5, 1.0);
    music.nextTrack();
    pull(music, 1.5, p);
    EXPECT_LT(rmsDb(p, 1.45, 1.5), rmsDb(p, 1.0, 1.05) - 6.0) << "fading out";
    const double after = toneHz(p, 1.8, 2.4);
    EXPECT_GT(std::fabs(after - before), 50.0)
        << "a different track: " << before << " Hz, then " << after << " Hz";
    EXPECT_LT(largestStep(p, 0.0, 2.5), 0.08f);
}

// The longest run of silence in a window, in seconds.
double longestSilence(const Pulled& p, double from, double to) {
    std::size_t run = 0, longest = 0;
    for (std::size_t i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate);
         i++) {
        const bool silent = std::fabs(p.samples[2 * i]) < 1e-4f && std::fabs(p.samples[2 * i + 1]) < 1e-4f;
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / kRate;
}

// At the device's own pace, as a device that never waits: the next track is opened and
// measured while one plays, so the change from one to the next leaves no gap.
TEST_F(BreakMusicSound, NoGapBetweenTracksAtTheDevicesPace) {
    BreakMusic music(trackDir("bgm").c_str(), deviceFormat(), 11);
    ASSERT_TRUE(waitForList(music));
    music.setLevel(true, 0.0);
    Pulled p;
    pull(music, 0.2, p);  // the first track ready
    pull(music, 11.0, p, false, 1);
    ASSERT_GE(music.tracksStarted(), 3) << "two changes of track pulled";
    EXPECT_LT(longestSilence(p, 0.2, 11.2), 0.05) << "no gap: the goal is under 1 s";
}

TEST(BreakMusicSilence, NoFolderOrAnEmptyOneGivesSilence) {
    const fs::path empty = testMediaDir("break-music") / "empty-bgm";
    fs::create_directories(empty);
    for (const fs::path& folder : {empty, testMediaDir("break-music") / "no-such-bgm"}) {
        SCOPED_TRACE(folder.string());
        BreakMusic music(folder.c_str(), deviceFormat(), 1);
        ASSERT_TRUE(waitForList(music));
        EXPECT_EQ(music.trackCount(), 0);
        music.setLevel(true, 0.0);
        Pulled p;
        pull(music, 0.5, p, false);
        EXPECT_LT(rmsDb(p, 0.0, 0.5), -70.0);
    }
}

}  // namespace
