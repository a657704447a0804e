// probeVideo on small clips the ffmpeg program makes once into the test folder and on
// broken files made from them: what it reports must be what playback would meet.
#include "media/video_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/media_player.h"
#include "support/clip_files.h"

namespace fs = std::filesystem;

namespace {

struct Clip {
    const char* file;
    std::string args;
};

// A second or so each, tiny pictures; the late-sound clip is longer than the stretch
// a probe reads, its sound starting after it.
const std::vector<Clip>& clips() {
    static const std::vector<Clip> list = {
        {"picture_sound.mp4",
         "-f lavfi -i color=c=red:s=96x64:r=25:d=1 -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"},
        {"picture_sound_faststart.mp4",
         "-f lavfi -i color=c=red:s=96x64:r=25:d=2 -f lavfi -i sine=frequency=440:duration=2 -ac 2 "
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart"},
        {"sound_only.m4a", "-f lavfi -i sine=frequency=440:duration=1 -ac 2 -c:a aac"},
        {"picture_only.webm",
         "-f lavfi -i color=c=blue:s=80x48:r=25:d=1.5 -c:v libvpx -deadline realtime -an"},
        // Pictures reordered: the decoder gives the first one only at the end of the file.
        {"two_pictures.mp4",
         "-f lavfi -i color=c=red:s=64x48:r=25:d=0.08 -c:v libx264 -preset medium -bf 3 -pix_fmt yuv420p "
         "-an"},
        {"late_sound.mkv",
         "-f lavfi -i color=c=green:s=32x32:r=5:d=14 -itsoffset 12 -f lavfi -i sine=frequency=440:duration=1 "
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a libvorbis"},
        // Written to a pipe, as a browser records: the container gives no duration.
        {"no_duration.webm",
         "-f lavfi -i color=c=red:s=96x64:r=25:d=3 -f lavfi -i sine=frequency=440:duration=3 -ac 2 "
         "-c:v libvpx -deadline realtime -c:a libvorbis -f webm - | tee"},
        {"no_duration.mkv",
         "-f lavfi -i color=c=red:s=96x64:r=25:d=2.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f "
         "matroska - "
         "| tee"},
        // Bigger than the tail the length search jumps to: 12 s of noise at a high rate.
        {"no_duration_big.mkv",
         "-f lavfi -i nullsrc=s=160x120:r=25:d=12 -vf 'geq=random(1)*255:128:128' -c:v libx264 -preset "
         "ultrafast "
         "-qp 0 -pix_fmt yuv420p -f matroska - | tee"},
    };
    return list;
}

fs::path dir() {
    return testMediaDir("video-probe");
}

enum class Make { Clip, Missing, Empty, Random, Head, Directory };

struct ProbeCase {
    const char* name;
    Make make;
    const char* clip;   // the clip it is, or is cut from
    int64_t headBytes;  // Head: the bytes kept; 0: half the clip
    VideoFacts want;
    double seconds;  // the length wanted, within kLengthSlack; ignored when not opened
};

constexpr double kLengthSlack = 0.1;

VideoFacts facts(bool picture, bool pictureDecoded, bool sound, bool soundDecoded, int w, int h) {
    VideoFacts f;
    f.opened = true;
    f.hasPictureStream = picture;
    f.pictureDecoded = pictureDecoded;
    f.hasSoundStream = sound;
    f.soundDecoded = soundDecoded;
    f.width = w;
    f.height = h;
    return f;
}

const VideoFacts kRefused{};

const std::vector<ProbeCase>& cases() {
    static const std::vector<ProbeCase> list = {
        {"PictureAndSound", Make::Clip, "picture_sound.mp4", 0, facts(true, true, true, true, 96, 64), 1.0},
        {"SoundOnly", Make::Clip, "sound_only.m4a", 0, facts(false, false, true, true, 0, 0), 1.0},
        {"PictureOnly", Make::Clip, "picture_only.webm", 0, facts(true, true, false, false, 80, 48), 1.5},
        {"PicturesOnlyAtTheEnd", Make::Clip, "two_pictures.mp4", 0, facts(true, true, false, false, 64, 48),
         0.08},
        // Sound that starts past the stretch a probe reads is reported as not decoded.
        {"SoundStartsLate", Make::Clip, "late_sound.mkv", 0, facts(true, true, true, false, 32, 32), 14.0},
        // The header at the front survives: the length is the header's, the first
        // pictures and sound are there.
        {"FaststartCutInHalf", Make::Head, "picture_sound_faststart.mp4", 0,
         facts(true, true, true, true, 96, 64), 2.0},
        // No duration in the container: the length is where the last packet ends.
        {"WebmWithoutDuration", Make::Clip, "no_duration.webm", 0, facts(true, true, true, true, 96, 64),
         3.0},
        {"MatroskaWithoutDuration", Make::Clip, "no_duration.mkv", 0, facts(true, true, false, false, 96, 64),
         2.4},
        {"LongMatroskaWithoutDuration", Make::Clip, "no_duration_big.mkv", 0,
         facts(true, true, false, false, 160, 120), 12.0},
        {"Missing", Make::Missing, nullptr, 0, kRefused, 0},
        {"Empty", Make::Empty, nullptr, 0, kRefused, 0},
        {"OneByte", Make::Random, nullptr, 1, kRefused, 0},
        {"RandomBytes", Make::Random, nullptr, 4096, kRefused, 0},
        // Its index sits at the end of the file: without it nothing can be played.
        {"Mp4FirstKilobytes", Make::Head, "picture_sound.mp4", 3000, kRefused, 0},
        {"Directory", Make::Directory, nullptr, 0, kRefused, 0},
    };
    return list;
}

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

std::string text(const VideoFacts& f) {
    return std::string(f.opened ? "opened" : "refused") + " length " + std::to_string(f.length100ns) +
           " picture " + (f.hasPictureStream ? "yes" : "no") + (f.pictureDecoded ? "/decoded" : "") + " " +
           std::to_string(f.width) + "x" + std::to_string(f.height) + " sound " +
           (f.hasSoundStream ? "yes" : "no") + (f.soundDecoded ? "/decoded" : "");
}

// The file for c, made when missing. Empty path when it could not be made.
fs::path fixture(const ProbeCase& c) {
    const fs::path path = dir() / (std::string("case_") + c.name);
    switch (c.make) {
        case Make::Clip:
            return dir() / c.clip;
        case Make::Missing:
            return dir() / "no_such_file.mp4";
        case Make::Directory:
            fs::create_directories(path);
            return path;
        case Make::Empty:
            return writeFileAtomically(path, {}) ? path : fs::path();
        case Make::Random: {
            const std::vector<char> bytes = randomBytes(static_cast<size_t>(c.headBytes), 1234);
            return writeFileAtomically(path, bytes) ? path : fs::path();
        }
        case Make::Head: {
            const std::vector<char> all = readFileBytes(dir() / c.clip);
            const size_t keep = c.headBytes > 0 ? static_cast<size_t>(c.headBytes) : all.size() / 2;
            if (all.size() <= keep) return {};  // not a cut file
            return writeFileAtomically(path,
                                       std::vector<char>(all.begin(), all.begin() + static_cast<long>(keep)))
                       ? path
                       : fs::path();
        }
    }
    return {};
}

class VideoProbe : public ::testing::TestWithParam<ProbeCase> {
protected:
    static void SetUpTestSuite() {
        for (const Clip& c : clips()) made_ = makeClip(dir() / c.file, c.args) && made_;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make the clips in " << dir(); }
    static bool made_;
};

bool VideoProbe::made_ = true;

TEST_P(VideoProbe, ReportsWhatTheEngineMakesOfTheFile) {
    const ProbeCase& c = GetParam();
    const fs::path path = fixture(c);
    ASSERT_FALSE(path.empty()) << "could not make the file for " << c.name;
    const VideoFacts got = probeVideo(path.c_str());
    VideoFacts want = c.want;
    want.length100ns = got.length100ns;  // checked on its own below
    EXPECT_EQ(text(got), text(want));
    if (c.want.opened) {
        EXPECT_NEAR(got.length100ns / 1e7, c.seconds, kLengthSlack);
    } else {
        EXPECT_EQ(got.length100ns, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, VideoProbe, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The clips without a duration really have none in their container, as ffprobe reads it.
TEST_F(VideoProbe, ClipsWithoutDurationHaveNoneInTheirContainer) {
    for (const char* file : {"no_duration.webm", "no_duration.mkv", "no_duration_big.mkv"}) {
        const fs::path out = dir() / (std::string(file) + ".duration.txt");
        const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                (dir() / file).string() + "' > '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << file;
        const std::vector<char> text = readFileBytes(out);
        EXPECT_EQ(std::string(text.begin(), text.end()), "N/A\n") << file;
    }
    EXPECT_GT(fs::file_size(dir() / "no_duration_big.mkv"),
              4u * 1024 * 1024);  // past the tail searched first
}

// The probe's length is the one the NEXT card shows once the same file plays.
TEST_F(VideoProbe, LengthIsExactlyPlaybacksLength) {
    const SoundFormat device;  // the sound made as for the usual device: float stereo, 48 kHz
    for (const ProbeCase& c : cases()) {
        if (!c.want.opened) continue;
        const fs::path path = fixture(c);
        const auto player = MediaPlayer::open(path.c_str(), &device, SoundSettings{});
        ASSERT_NE(player, nullptr) << c.name;
        EXPECT_EQ(probeVideo(path.c_str()).length100ns, player->length100ns()) << c.name;
    }
}

// Probes running side by side on several threads find what one probe alone finds.
TEST_F(VideoProbe, ThreadsSideBySideAgreeWithOneAlone) {
    std::vector<fs::path> paths;
    std::vector<std::string> alone;
    for (const ProbeCase& c : cases()) {
        paths.push_back(fixture(c));
        alone.push_back(text(probeVideo(paths.back().c_str())));
    }
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(paths.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Each thread starts at another file, so different files are probed at once.
            for (size_t i = 0; i < paths.size(); i++) {
                const size_t k = (i + static_cast<size_t>(t) * 3) % paths.size();
                seen[t][k] = text(probeVideo(paths[k].c_str()));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(seen[t], alone) << "thread " << t;
}

}  // namespace
