// Bad and unusual song files through the real video engine: files that are empty,
// random, cut short, odd in size, depth or frame rate, and files that vanish or
// shrink while they play. Each one either fails to open or plays to an end within
// its length and a few seconds; drawing it meanwhile never crashes; and the probe the
// catalogue checker uses opens exactly the files the player opens. The clips are
// made once per run by the ffmpeg program into the test folder.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/video_probe.h"
#include "platform/audio_out.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Source {
    const char* file;
    std::string args;
};

// A moving test picture with a tone, so the files are large enough that the reader is
// still far from their end when they are cut.
const std::string kBusyAv =
    "-f lavfi -i testsrc2=s=320x240:r=25:d=5 -f lavfi -i sine=frequency=440:duration=5 -ac 2 ";
const char* kX264 = "-c:v libx264 -preset ultrafast ";

const std::vector<Source>& sources() {
    static const std::vector<Source> list = {
        {"av_moov_first.mp4", kBusyAv + kX264 + "-pix_fmt yuv420p -c:a aac -movflags +faststart"},
        {"av_moov_last.mp4", kBusyAv + kX264 + "-pix_fmt yuv420p -c:a aac"},
        {"av.mpg", kBusyAv + "-c:v mpeg1video -b:v 1M -c:a mp2 -f mpeg"},
        {"sound_only.m4a", "-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:a aac"},
        {"picture_only.mp4",
         "-f lavfi -i color=c=red:s=160x120:r=25:d=2 " + std::string(kX264) + "-pix_fmt yuv420p -an"},
        {"yuv444.mp4",
         "-f lavfi -i color=c=lime:s=160x120:r=25:d=1.5 " + std::string(kX264) + "-pix_fmt yuv444p -an"},
        {"ten_bit.mp4",
         "-f lavfi -i color=c=blue:s=160x120:r=25:d=1.5 " + std::string(kX264) + "-pix_fmt yuv420p10le -an"},
        {"ten_bit_vp9.webm",
         "-f lavfi -i color=c=yellow:s=160x120:r=25:d=1.5 -c:v libvpx-vp9 -deadline realtime -pix_fmt "
         "yuv420p10le -an"},
        {"one_pixel.webm",
         "-f lavfi -i color=c=magenta:s=16x16:r=25:d=1.5 -vf scale=1:1 -c:v libvpx -deadline realtime -an"},
        {"one_pixel_444.mp4", "-f lavfi -i color=c=cyan:s=16x16:r=25:d=1.5 -vf scale=1:1 " +
                                  std::string(kX264) + "-pix_fmt yuv444p -an"},
        {"full_hd.mp4",
         "-f lavfi -i color=c=white:s=1920x1080:r=25:d=1 " + std::string(kX264) + "-pix_fmt yuv420p -an"},
        // A second at 10 frames a second, then one at 50.
        {"variable_rate.mp4",
         "-f lavfi -i color=c=red:s=160x120:r=10:d=1 -f lavfi -i color=c=red:s=160x120:r=50:d=1 "
         "-filter_complex [0:v][1:v]concat=n=2:v=1:a=0[v] -map [v] -fps_mode vfr " +
             std::string(kX264) + "-pix_fmt yuv420p -an"},
    };
    return list;
}

// What a case must do. Refused: open gives null. Plays: it opens and plays to its end
// (status 0, not a failure). Ends: it opens (the file is whole until it plays) and
// then ends, played or failed (status <= 0). Either: null, or it opens and then ends;
// whichever it is, the probe must find the same.
enum class Expect { Refused, Plays, Ends, Either };
// What happens to the file while it plays.
enum class Mutation { None, Unlink, Truncate };

struct MediaCase {
    const char* name;
    const char* source;       // a clip of sources(), or null for the bytes below
    std::vector<char> bytes;  // the whole file when source is null
    double keep = 1.0;        // share of the source's bytes written
    Mutation mutation = Mutation::None;
    double truncateTo = 0.0;  // share of the bytes left by Truncate
    Expect expect = Expect::Either;
    double seconds = 0.0;  // the clip's length
    bool picture = false;  // the first picture has colour rgb
    Uint8 rgb[3] = {0, 0, 0};
};

void PrintTo(const MediaCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<MediaCase>& mediaCases() {
    static const std::vector<MediaCase> cases = {
        {"Empty", nullptr, {}, 1.0, Mutation::None, 0.0, Expect::Refused, 0.0},
        {"OneByte", nullptr, {'\x47'}, 1.0, Mutation::None, 0.0, Expect::Refused, 0.0},
        {"RandomBytes", nullptr, randomBytes(256 * 1024, 20240611), 1.0, Mutation::None, 0.0, Expect::Either,
         0.0},
        // Cut in half: without its index at the end the file cannot be opened; with the
        // index first it opens and names samples the file no longer holds.
        {"CutMp4IndexLast", "av_moov_last.mp4", {}, 0.5, Mutation::None, 0.0, Expect::Refused, 5.0},
        {"CutMp4IndexFirst", "av_moov_first.mp4", {}, 0.5, Mutation::None, 0.0, Expect::Ends, 5.0},
        {"CutMpg", "av.mpg", {}, 0.45, Mutation::None, 0.0, Expect::Ends, 5.0},
        {"SoundOnly", "sound_only.m4a", {}, 1.0, Mutation::None, 0.0, Expect::Plays, 2.0},
        {"PictureOnly",
         "picture_only.mp4",
         {},
         1.0,
         Mutation::None,
         0.0,
         Expect::Plays,
         2.0,
         true,
         {255, 0, 0}},
        {"Yuv444", "yuv444.mp4", {}, 1.0, Mutation::None, 0.0, Expect::Plays, 1.5, true, {0, 255, 0}},
        {"TenBitH264", "ten_bit.mp4", {}, 1.0, Mutation::None, 0.0, Expect::Plays, 1.5, true, {0, 0, 255}},
        {"TenBitVp9",
         "ten_bit_vp9.webm",
         {},
         1.0,
         Mutation::None,
         0.0,
         Expect::Plays,
         1.5,
         true,
         {255, 255, 0}},
        {"OnePixel", "one_pixel.webm", {}, 1.0, Mutation::None, 0.0, Expect::Plays, 1.5, true, {255, 0, 255}},
        {"OnePixel444",
         "one_pixel_444.mp4",
         {},
         1.0,
         Mutation::None,
         0.0,
         Expect::Plays,
         1.5,
         true,
         {0, 255, 255}},
        {"FullHd", "full_hd.mp4", {}, 1.0, Mutation::None, 0.0, Expect::Plays, 1.0, true, {255, 255, 255}},
        {"VariableRate",
         "variable_rate.mp4",
         {},
         1.0,
         Mutation::None,
         0.0,
         Expect::Plays,
         2.0,
         true,
         {255, 0, 0}},
        {"UnlinkedWhilePlaying", "av_moov_first.mp4", {}, 1.0, Mutation::Unlink, 0.0, Expect::Plays, 5.0},
        {"CutWhilePlayingMp4", "av_moov_first.mp4", {}, 1.0, Mutation::Truncate, 0.6, Expect::Ends, 5.0},
        {"EmptiedWhilePlayingMpg", "av.mpg", {}, 1.0, Mutation::Truncate, 0.0, Expect::Ends, 5.0},
    };
    return cases;
}

// Past its length, a video has this long to report its end.
constexpr int kGraceMs = 3000;
// The file is changed this long after play starts: the reader is then a second or two
// ahead of the picture, still well before the cut.
constexpr int kMutateAfterMs = 800;

bool makeSources() {
    bool ok = true;
    for (const Source& s : sources()) ok = makeClip(testMediaDir("media-matrix") / s.file, s.args) && ok;
    return ok;
}

// This run's own copy of the case's file (cases change their files while playing).
fs::path writeCaseFile(const MediaCase& c, const std::string& tag) {
    const fs::path path = testMediaDir("media-matrix") /
                          (std::string(c.name) + "-" + tag + "-" + std::to_string(::getpid()) + ".bin");
    std::vector<char> bytes = c.source ? readFileBytes(testMediaDir("media-matrix") / c.source) : c.bytes;
    if (c.source) bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void mutate(const MediaCase& c, const fs::path& path) {
    if (c.mutation == Mutation::Unlink) {
        fs::remove(path);
    } else if (c.mutation == Mutation::Truncate) {
        const auto size = fs::file_size(path);
        fs::resize_file(path, static_cast<uintmax_t>(static_cast<double>(size) * c.truncateTo));
    }
}

int limitMs(const MediaCase& c) {
    return static_cast<int>(c.seconds * 1000.0) + kGraceMs;
}

struct PlayResult {
    int status = 1;      // the last status read
    int positionMs = 0;  // the position then
    bool seen = false;   // the case's colour was drawn at some point
};

// Plays from the current position as the frame loop does, drawing every pass, until
// the status is no longer 1 or the case's limit passes. With mutateNow, the file is
// changed kMutateAfterMs into the play.

PlayResult playThrough(VideoPlayer& v, Canvas& canvas, const MediaCase& c, const fs::path& path,
                       bool mutateNow) {
    PlayResult r;
    const auto start = Clock::now();
    const auto deadline = start + milliseconds(limitMs(c));
    bool mutated = !mutateNow || c.mutation == Mutation::None;
    const SDL_Rect band{0, 20, 640, 440};
    v.play();
    for (;;) {
        v.advance();
        canvas.clear();
        v.draw(canvas.renderer, band);
        if (c.picture && !r.seen) {
            Uint8 got[3];
            canvas.pixel(320, 240, got);
            r.seen = near(got, c.rgb);
        }
        r.status = v.status();
        r.positionMs = v.positionMs();
        if (r.status != 1 || Clock::now() >= deadline) break;
        if (!mutated && Clock::now() - start >= milliseconds(kMutateAfterMs)) {
            mutate(c, path);
            mutated = true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return r;
}

class MediaMatrix : public ::testing::TestWithParam<MediaCase> {
protected:
    static void SetUpTestSuite() {
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open().release();
        sourcesMade_ = makeSources();
    }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        ASSERT_TRUE(sourcesMade_) << "ffmpeg could not make the clips in " << testMediaDir("media-matrix");
        ASSERT_NE(audio_, nullptr);
        ASSERT_NE(canvas_.renderer, nullptr) << SDL_GetError();
    }

    static AudioOut* audio_;
    static bool sourcesMade_;
    Canvas canvas_;
};

AudioOut* MediaMatrix::audio_ = nullptr;
bool MediaMatrix::sourcesMade_ = false;

TEST_P(MediaMatrix, OpensToNullOrPlaysToAnEndInTime) {
    const MediaCase& c = GetParam();
    const fs::path path = writeCaseFile(c, "player");
    auto v = VideoPlayer::open(path.c_str(), audio_);
    // Probed before anything happens to the file: the checker must see what the player does.
    const VideoFacts facts = probeVideo(path.c_str());
    if (c.expect == Expect::Refused) {
        EXPECT_EQ(v, nullptr);
    } else if (c.expect != Expect::Either) {
        ASSERT_NE(v, nullptr);
    }
    if (!v) {
        EXPECT_FALSE(facts.opened) << "the player refuses the file, so the probe must too";
        EXPECT_EQ(facts.length100ns, -1);
        fs::remove(path);
        return;
    }
    EXPECT_TRUE(facts.opened) << "the player opens the file, so the probe must too";
    EXPECT_EQ(facts.length100ns, v->length100ns()) << "the probe measures the length the player does";
    EXPECT_EQ(v->status(), 0) << "a newly opened video is not playing";

    const PlayResult first = playThrough(*v, canvas_, c, path, true);
    EXPECT_LE(first.status, 0) << "still playing " << limitMs(c) << " ms after play, at " << first.positionMs
                               << " ms";
    if (c.expect == Expect::Plays) {
        EXPECT_EQ(first.status, 0) << "a whole file ends as played, not failed";
        if (c.picture) {
            EXPECT_TRUE(first.seen) << "its picture was never drawn";
        }
    }
    if (c.mutation == Mutation::Truncate) {
        EXPECT_LT(first.positionMs, static_cast<int>(c.seconds * 1000.0) - 500)
            << "ended where the file was cut";
    }
    // Ended, it stays ended, and drawing it still does nothing harmful.
    for (int i = 0; i < 5; i++) {
        v->advance();
        canvas_.clear();
        v->draw(canvas_.renderer, SDL_Rect{0, 0, 640, 480});
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_LE(v->status(), 0);
    }
    // Back to the start of what is left of a damaged file: it ends again.
    if (c.expect != Expect::Plays) {
        v->seekMs(0);
        EXPECT_LE(v->status(), 0) << "a seek pauses";
        const PlayResult again = playThrough(*v, canvas_, c, path, false);
        EXPECT_LE(again.status, 0) << "replay still playing after " << limitMs(c) << " ms";
    }
    v.reset();
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Files, MediaMatrix, ::testing::ValuesIn(mediaCases()),
                         [](const ::testing::TestParamInfo<MediaCase>& info) { return info.param.name; });

// Every case at once through the platform's handles, as the player opens song videos:
// negative handles answer errors, good ones end, and the platform draws on afterwards.
TEST(MediaMatrixHandles, EveryFileThroughThePlatformEndsOrFailsToOpen) {
    ASSERT_TRUE(makeSources()) << "ffmpeg could not make the clips in " << testMediaDir("media-matrix");
    SdlPlatform platform(SdlPlatformOptions{false, false});
    ASSERT_EQ(platform.init(), 0) << SDL_GetError();

    struct Open {
        const MediaCase* c;
        fs::path path;
        int handle;
        int status = 1;
    };
    std::vector<Open> opened;
    int longestMs = 0;
    for (const MediaCase& c : mediaCases()) {
        const fs::path path = writeCaseFile(c, "handle");
        // Every file is local and regular: its handle comes at once, and the open in
        // the background then succeeds or fails.
        const int h = platform.openVideo(path.c_str());
        EXPECT_GT(h, 0) << c.name;
        const int status = waitForOpen(platform, h);
        if (c.expect == Expect::Refused) {
            EXPECT_LT(status, 0) << c.name;
        } else if (c.expect != Expect::Either) {
            EXPECT_EQ(status, 0) << c.name;
        }
        if (status < 0) {
            EXPECT_EQ(platform.videoLength(h), -1);
            EXPECT_LT(platform.videoPosition(h), 0);
        }
        opened.push_back(Open{&c, path, h, status < 0 ? status : 1});
        longestMs = std::max(longestMs, limitMs(c));
    }
    for (const Open& o : opened) platform.playVideo(o.handle);

    // Videos tiled 4 x 5 over the screen, each in its own cell.
    const auto start = Clock::now();
    const auto deadline = start + milliseconds(longestMs);
    bool mutated = false;
    for (;;) {
        ASSERT_EQ(platform.processMessages(), 0);
        ASSERT_EQ(platform.clearScreen(), 0);
        bool anyPlaying = false;
        for (size_t i = 0; i < opened.size(); i++) {
            Open& o = opened[i];
            const int x = int(i % 4) * 160, y = int(i / 4) * 96;
            platform.drawVideo(x, y, x + 160, y + 96, o.handle);
            if (o.handle > 0 && o.status == 1) o.status = platform.videoStatus(o.handle);
            anyPlaying = anyPlaying || (o.handle > 0 && o.status == 1);
        }
        ASSERT_EQ(platform.present(), 0);
        if (!anyPlaying || Clock::now() >= deadline) break;
        if (!mutated && Clock::now() - start >= milliseconds(kMutateAfterMs)) {
            for (const Open& o : opened) mutate(*o.c, o.path);
            mutated = true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    for (const Open& o : opened) {
        EXPECT_LE(o.status, 0) << o.c->name << " still playing after " << longestMs << " ms";
        if (o.c->expect == Expect::Plays) {
            EXPECT_EQ(o.status, 0) << o.c->name;
        }
    }

    // The platform draws on as before: a box over where the videos were.
    platform.drawFilledBox(100, 100, 200, 150, Color{10, 200, 30});
    EXPECT_EQ(platform.canvas()->pixel(150, 125), 0xFF0AC81Eu);
    for (const Open& o : opened) {
        platform.releaseVideo(o.handle);
        EXPECT_LT(platform.videoStatus(o.handle), 0) << o.c->name << ": released";
        fs::remove(o.path);
    }
    platform.shutdown();
}

}  // namespace
