// The video engine on small clips that the ffmpeg program makes once into the test
// folder: containers and codecs a venue's song files come in, a picture-only clip, an
// odd-sized 4:4:4 clip, a sound-only file, and broken files. Pictures are read back from
// a software renderer drawing into a 32-bit surface, as the player's back buffer does.
#include "platform/video_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_out.h"
#include "platform/test_media.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A red second, then two blue ones: the colour on screen tells which part is current.
// Inputs 0 and 1 are the pictures, input 2 (when given) the sound.
const char* kRedBlueIn =
    "-f lavfi -i color=c=red:s=160x120:r=25:d=1 -f lavfi -i color=c=blue:s=160x120:r=25:d=2 ";
const char* kToneIn = "-f lavfi -i sine=frequency=440:duration=3 ";
const char* kRedBlueMap = "-filter_complex [0:v][1:v]concat=n=2:v=1:a=0[v] -map [v] ";
const char* kToneMap = "-map 2:a -ac 2 ";

std::string withSound(const char* codecs) {
    return std::string(kRedBlueIn) + kToneIn + kRedBlueMap + kToneMap + codecs + " -shortest";
}

struct ClipCase {
    const char* name;
    const char* file;
    std::string args;
    bool hasPicture;
    bool hasSound;
    Uint8 firstRgb[3];  // the colour of the first picture
};

const std::vector<ClipCase>& clipCases() {
    static const std::vector<ClipCase> cases = {
        {"H264Aac",
         "h264_aac.mp4",
         withSound("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"),
         true,
         true,
         {255, 0, 0}},
        {"Mpeg1Mp2",
         "mpeg1_mp2.mpg",
         withSound("-c:v mpeg1video -b:v 200k -c:a mp2 -f mpeg"),
         true,
         true,
         {255, 0, 0}},
        {"Vp8Vorbis",
         "vp8_vorbis.webm",
         withSound("-c:v libvpx -deadline realtime -c:a libvorbis"),
         true,
         true,
         {255, 0, 0}},
        {"PictureOnly",
         "picture_only.mp4",
         std::string(kRedBlueIn) + kRedBlueMap + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -an",
         true,
         false,
         {255, 0, 0}},
        {"OddSize444",
         "odd_444.mp4",
         "-f lavfi -i color=c=green:s=642x362:r=25:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv444p -an",
         true,
         false,
         {0, 128, 0}},
        {"OddSizeVp8",
         "odd_vp8.webm",
         "-f lavfi -i color=c=magenta:s=161x121:r=25:d=2 -c:v libvpx -deadline realtime -an",
         true,
         false,
         {255, 0, 255}},
        {"RgbPng",
         "rgb_png.mkv",
         "-f lavfi -i color=c=cyan:s=100x75:r=10:d=2 -c:v png -pix_fmt rgb24 -an",
         true,
         false,
         {0, 255, 255}},
        // Streams of different lengths: the video lasts as long as the longer one.
        {"SoundEndsFirst",
         "sound_ends_first.mp4",
         "-f lavfi -i color=c=yellow:s=96x64:r=25:d=2.4 -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
         true,
         true,
         {255, 255, 0}},
        {"PictureEndsFirst",
         "picture_ends_first.webm",
         "-f lavfi -i color=c=white:s=96x64:r=25:d=1 -f lavfi -i sine=frequency=440:duration=2.4 -ac 2 "
         "-c:v libvpx -deadline realtime -c:a libvorbis",
         true,
         true,
         {255, 255, 255}},
        {"SoundOnly",
         "sound_only.m4a",
         "-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:a aac",
         false,
         true,
         {0, 0, 0}},
    };
    return cases;
}

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.file;
}

fs::path clipPath(const ClipCase& c) {
    return testMediaDir("video-clips") / c.file;
}

std::string rgbText(const Uint8 c[3]) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Draws until the pixel in the middle of dst has the wanted colour or time runs out.
bool drawsColour(VideoPlayer& v, Canvas& canvas, const SDL_Rect& dst, const Uint8 want[3], Uint8 got[3],
                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto deadline = Clock::now() + limit;
    do {
        v.advance();
        canvas.clear();
        v.draw(canvas.renderer, dst);
        canvas.pixel(dst.x + dst.w / 2, dst.y + dst.h / 2, got);
        if (near(got, want)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

// Polls status as the frame loop does, one frame at a time, until it is no longer 1
// or time runs out.
int waitWhilePlaying(VideoPlayer& v, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    v.advance();
    int s = v.status();
    while (s == 1 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        v.advance();
        s = v.status();
    }
    return s;
}

class VideoPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open().release();
        for (const ClipCase& c : clipCases()) clipsMade_ = makeClip(clipPath(c), c.args) && clipsMade_;
    }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        ASSERT_TRUE(clipsMade_) << "ffmpeg could not make the test clips in " << testMediaDir("video-clips");
        ASSERT_NE(audio_, nullptr);
        ASSERT_NE(canvas_.renderer, nullptr) << SDL_GetError();
    }
    static std::unique_ptr<VideoPlayer> openClip(const char* file) {
        return VideoPlayer::open((testMediaDir("video-clips") / file).c_str(), audio_);
    }

    static AudioOut* audio_;
    static bool clipsMade_;
    Canvas canvas_;
};

AudioOut* VideoPlayerTest::audio_ = nullptr;
bool VideoPlayerTest::clipsMade_ = true;

class EachClip : public VideoPlayerTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(EachClip, LengthIsTheContainerDurationWithinOneFrame) {
    const ClipCase& c = GetParam();
    auto v = VideoPlayer::open(clipPath(c).c_str(), audio_);
    ASSERT_NE(v, nullptr);
    const double probed = probeDurationSeconds(clipPath(c));
    ASSERT_GT(probed, 0.0);
    EXPECT_NEAR(v->length100ns() / 1e7, probed, 1.0 / 25) << c.file;
    EXPECT_EQ(v->status(), 0) << "a newly opened video is not playing";
    EXPECT_EQ(v->positionMs(), 0);
}

TEST_P(EachClip, PlaysOnceToTheEndThenReportsStopped) {
    const ClipCase& c = GetParam();
    auto v = VideoPlayer::open(clipPath(c).c_str(), audio_);
    ASSERT_NE(v, nullptr);
    const auto start = Clock::now();
    v->play();
    EXPECT_EQ(v->status(), 1);
    Uint8 got[3];
    if (c.hasPicture) {
        EXPECT_TRUE(drawsColour(*v, canvas_, SDL_Rect{0, 0, 640, 480}, c.firstRgb, got,
                                std::chrono::milliseconds(800)))
            << "first picture " << rgbText(got);
    }
    const int length = static_cast<int>(v->length100ns() / 10000);
    const int s = waitWhilePlaying(*v, std::chrono::milliseconds(length + 4000));
    const auto playedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(s, 0) << "still playing long after its end";
    // Played in real time: not cut short, not far beyond its length.
    EXPECT_GE(playedMs, length - 150);
    EXPECT_LE(playedMs, length + 1500);
    EXPECT_NEAR(v->positionMs(), length, 200);
    // Stopped at the end, it stays stopped and its position stands still.
    const int pos = v->positionMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(v->status(), 0);
    EXPECT_EQ(v->positionMs(), pos);
}

TEST_P(EachClip, DrawsItsFirstPictureStretchedIntoTheRectangle) {
    const ClipCase& c = GetParam();
    auto v = VideoPlayer::open(clipPath(c).c_str(), audio_);
    ASSERT_NE(v, nullptr);
    const SDL_Rect band{0, 20, 640, 440};
    Uint8 got[3];
    if (!c.hasPicture) {
        // Sound only: nothing is drawn over what was there.
        canvas_.clear();
        v->draw(canvas_.renderer, band);
        canvas_.pixel(320, 240, got);
        const Uint8 black[3] = {0, 0, 0};
        EXPECT_TRUE(near(got, black)) << rgbText(got);
        return;
    }
    ASSERT_TRUE(drawsColour(*v, canvas_, band, c.firstRgb, got)) << "got " << rgbText(got);
    // The picture fills the band and nothing outside it.
    const Uint8 black[3] = {0, 0, 0};
    for (const SDL_Point p : {SDL_Point{0, 20}, SDL_Point{639, 459}}) {
        canvas_.pixel(p.x, p.y, got);
        EXPECT_TRUE(near(got, c.firstRgb)) << p.x << "," << p.y << ": " << rgbText(got);
    }
    for (const SDL_Point p : {SDL_Point{320, 19}, SDL_Point{320, 460}}) {
        canvas_.pixel(p.x, p.y, got);
        EXPECT_TRUE(near(got, black)) << p.x << "," << p.y << ": " << rgbText(got);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, EachClip, ::testing::ValuesIn(clipCases()),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// Seeking: the clips that turn from red to blue at 1 s.
class SeekClip : public VideoPlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SeekClip, SeekPausesAndShowsThePictureAtTheTarget) {
    auto v = openClip(GetParam());
    ASSERT_NE(v, nullptr);
    const SDL_Rect full{0, 0, 640, 480};
    const Uint8 red[3] = {255, 0, 0};
    const Uint8 blue[3] = {0, 0, 255};
    Uint8 got[3];
    ASSERT_TRUE(drawsColour(*v, canvas_, full, red, got)) << rgbText(got);
    v->play();
    v->seekMs(1500);
    EXPECT_EQ(v->status(), 0) << "a seek pauses";
    EXPECT_NEAR(v->positionMs(), 1500, 20);
    EXPECT_TRUE(drawsColour(*v, canvas_, full, blue, got)) << "picture at 1.5 s: " << rgbText(got);
    // Paused at the target: the position stays there.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_NEAR(v->positionMs(), 1500, 20);
    // Played from the target, it runs on from there and ends at the end.
    v->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(v->status(), 1);
    EXPECT_NEAR(v->positionMs(), 2000, 250);
    EXPECT_EQ(waitWhilePlaying(*v, std::chrono::milliseconds(4000)), 0);
    // Back to the start shows red again.
    v->seekMs(0);
    EXPECT_TRUE(drawsColour(*v, canvas_, full, red, got)) << rgbText(got);
    // Past the end (as the frame loop moves a finished song to 5 s): nothing left to play.
    v->seekMs(5000);
    ASSERT_LT(v->length100ns(), 50000000);
    EXPECT_EQ(v->positionMs(), v->length100ns() / 10000) << "a clip shorter than 5 s stands at its end";
    v->play();
    EXPECT_EQ(waitWhilePlaying(*v, std::chrono::milliseconds(2000)), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekClip,
                         ::testing::Values("h264_aac.mp4", "mpeg1_mp2.mpg", "picture_only.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(VideoPlayerTest, PauseStopsAtOnceAndPlayGoesOnFromThere) {
    for (const char* file : {"h264_aac.mp4", "picture_only.mp4"}) {
        SCOPED_TRACE(file);
        auto v = openClip(file);
        ASSERT_NE(v, nullptr);
        v->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ASSERT_EQ(v->status(), 1);
        v->pause();
        EXPECT_EQ(v->status(), 0);
        const int pausedAt = v->positionMs();
        EXPECT_NEAR(pausedAt, 600, 250);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(v->status(), 0);
        EXPECT_EQ(v->positionMs(), pausedAt) << "the clock stands still while paused";
        v->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(v->status(), 1);
        EXPECT_NEAR(v->positionMs(), pausedAt + 300, 150);
    }
}

TEST_F(VideoPlayerTest, PlaySwitchesToTheNextPictureOnTime) {
    auto v = openClip("h264_aac.mp4");
    ASSERT_NE(v, nullptr);
    const SDL_Rect full{0, 0, 640, 480};
    const Uint8 blue[3] = {0, 0, 255};
    Uint8 got[3];
    const auto start = Clock::now();
    v->play();
    ASSERT_TRUE(drawsColour(*v, canvas_, full, blue, got)) << rgbText(got);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_NEAR(static_cast<double>(ms), 1000.0, 200.0) << "the blue part starts at 1 s";
    EXPECT_NEAR(v->positionMs(), 1000, 200);
}

TEST_F(VideoPlayerTest, DrawRecreatesItsTextureOnAnotherRenderer) {
    auto v = openClip("odd_444.mp4");
    ASSERT_NE(v, nullptr);
    const Uint8 green[3] = {0, 128, 0};
    Uint8 got[3];
    ASSERT_TRUE(drawsColour(*v, canvas_, SDL_Rect{10, 10, 100, 50}, green, got)) << rgbText(got);
    Canvas other;
    ASSERT_NE(other.renderer, nullptr);
    ASSERT_TRUE(drawsColour(*v, other, SDL_Rect{0, 0, 641, 363}, green, got)) << rgbText(got);
    // And back on the first one.
    EXPECT_TRUE(drawsColour(*v, canvas_, SDL_Rect{0, 0, 640, 480}, green, got)) << rgbText(got);
}

// The canvas's pixels as drawn.
std::vector<uint32_t> canvasPixels(Canvas& canvas) {
    SDL_RenderFlush(canvas.renderer);
    std::vector<uint32_t> px(size_t(canvas.surface->w) * size_t(canvas.surface->h));
    for (int y = 0; y < canvas.surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const Uint8*>(canvas.surface->pixels) + y * canvas.surface->pitch);
        std::copy(row, row + canvas.surface->w, px.begin() + ptrdiff_t(y) * canvas.surface->w);
    }
    return px;
}

// Draws with keepShape until the middle of area is lit (the bars, not the black
// second before them), for at most a few seconds; the picture's rectangle then, empty
// when none came.
SDL_Rect drawUntilBars(VideoPlayer& v, Canvas& canvas, const SDL_Rect& area) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    do {
        v.advance();
        canvas.clear();
        const SDL_Rect shown = v.draw(canvas.renderer, area, true);
        Uint8 got[3];
        canvas.pixel(area.x + area.w / 2, area.y + area.h / 2, got);
        if (shown.w > 0 && (got[0] > 40 || got[1] > 40 || got[2] > 40)) return shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return SDL_Rect{0, 0, 0, 0};
}

// After its first picture a player's pictures come from the engine's decoder already
// at their shown size; kept in shape, they land where the frame loop's own scaling
// put them, with the same pixels.
TEST_F(VideoPlayerTest, PicturesScaledByTheDecoderMatchTheFrameLoopsScaling) {
    // A black second, then colour bars: stored 240 x 180 with pixels 4:3 wide (16:9 on
    // screen), lossless.
    const fs::path clip = testMediaDir("video-clips") / "black_then_bars.mp4";
    ASSERT_TRUE(makeClip(clip,
                         "-f lavfi -i 'color=c=black:s=240x180:r=25:d=1[a];smptehdbars=s=240x180:r=25:d=1[b];"
                         "[a][b]concat,setsar=4/3,format=yuv420p' -c:v libx264 -preset ultrafast -qp 0"));
    const SDL_Rect area{0, 0, 640, 480};
    // Scaled on the frame loop: the first picture a player draws is decoded before the
    // size it is shown at is known.
    auto first = VideoPlayer::open(clip.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    first->seekMs(1500);
    const SDL_Rect mainShown = drawUntilBars(*first, canvas_, area);
    const std::vector<uint32_t> mainPixels = canvasPixels(canvas_);
    first.reset();
    EXPECT_EQ(mainShown.x, 0);
    EXPECT_EQ(mainShown.y, 60);
    EXPECT_EQ(mainShown.w, 640);
    EXPECT_EQ(mainShown.h, 360);
    // Scaled by the decoder: the bars decoded after the black picture was drawn.
    auto v = VideoPlayer::open(clip.c_str(), nullptr);
    ASSERT_NE(v, nullptr);
    SDL_Rect blackShown{0, 0, 0, 0};
    for (const auto until = Clock::now() + std::chrono::seconds(3);
         blackShown.w == 0 && Clock::now() < until;) {
        v->advance();
        blackShown = v->draw(canvas_.renderer, area, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(blackShown.w, 0) << "the black picture was never drawn";
    v->seekMs(1500);
    const SDL_Rect shown = drawUntilBars(*v, canvas_, area);
    EXPECT_EQ(shown.x, mainShown.x);
    EXPECT_EQ(shown.y, mainShown.y);
    EXPECT_EQ(shown.w, mainShown.w);
    EXPECT_EQ(shown.h, mainShown.h);
    const std::vector<uint32_t> pixels = canvasPixels(canvas_);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int d = std::max({std::abs(red(pixels[i]) - red(mainPixels[i])),
                                std::abs(green(pixels[i]) - green(mainPixels[i])),
                                std::abs(blue(pixels[i]) - blue(mainPixels[i]))});
        if (d > worst) worst = d, worstAt = i;
    }
    EXPECT_LE(worst, 2) << "at (" << worstAt % 640 << ", " << worstAt / 640 << ")";
}

TEST_F(VideoPlayerTest, SeveralPlayersAtOnceAndReleasedWhilePlaying) {
    std::vector<std::unique_ptr<VideoPlayer>> players;
    for (const char* file : {"h264_aac.mp4", "vp8_vorbis.webm", "mpeg1_mp2.mpg", "sound_only.m4a"}) {
        players.push_back(openClip(file));
        ASSERT_NE(players.back(), nullptr) << file;
        players.back()->play();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& p : players) EXPECT_EQ(p->status(), 1);
    // Released mid-play, mid-seek and paused: no hang, no crash.
    players[1]->seekMs(1200);
    players[2]->pause();
    players.clear();
}

// A source that notes when the audio callback is inside it.
struct CountingSource : SoundSource {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    int pullSound(uint8_t*, int) override {
        inside = true;
        calls++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside = false;
        return 0;  // gives nothing: the device plays silence
    }
    void soundDeviceLost() override {}
};

TEST_F(VideoPlayerTest, AudioDeviceCallsSourcesUntilTheyAreRemoved) {
    EXPECT_NE(audio_->device(), 0u) << "falls back to the dummy driver at worst";
    EXPECT_EQ(audio_->spec().format, AUDIO_F32SYS);
    EXPECT_GT(audio_->hardwareLatencySeconds(), 0.0);
    CountingSource a, b;
    audio_->addSource(&a);
    audio_->addSource(&b);
    audio_->addSource(&a);  // once only
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while ((a.calls < 5 || b.calls < 5) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(a.calls.load(), 5);
    EXPECT_GE(b.calls.load(), 5);
    EXPECT_LE(std::abs(a.calls.load() - b.calls.load()), 1) << "each source is mixed once per callback";
    for (int round = 0; round < 20; round++) {  // removal races the callback: it must always win
        audio_->removeSource(&a);
        EXPECT_FALSE(a.inside.load());
        const int after = a.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(a.calls.load(), after);
        audio_->addSource(&a);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
    }
    audio_->removeSource(&a);
    audio_->removeSource(&b);
    const int aCalls = a.calls.load();
    const int bCalls = b.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(a.calls.load(), aCalls);
    EXPECT_EQ(b.calls.load(), bCalls);
}

// Broken files open to null or end at once; none hangs.
struct BrokenCase {
    const char* name;
    std::vector<char> bytes;  // written as the file; empty name of a missing file
    bool write;
};

std::vector<char> fileHead(const fs::path& path, double fraction) {
    std::vector<char> all = readFileBytes(path);
    all.resize(static_cast<size_t>(all.size() * fraction));
    return all;
}

TEST_F(VideoPlayerTest, BrokenFilesGiveNullOrEndEarlyWithoutHanging) {
    const std::vector<BrokenCase> cases = {
        {"missing", {}, false},
        {"empty", {}, true},
        {"one_byte", {'\0'}, true},
        {"random", randomBytes(64 * 1024, 1234), true},
        {"truncated_mp4", fileHead(testMediaDir("video-clips") / "h264_aac.mp4", 0.5), true},
        {"truncated_mpg", fileHead(testMediaDir("video-clips") / "mpeg1_mp2.mpg", 0.4), true},
        {"truncated_webm", fileHead(testMediaDir("video-clips") / "vp8_vorbis.webm", 0.4), true},
        {"mp4_header_only", fileHead(testMediaDir("video-clips") / "h264_aac.mp4", 0.02), true},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = testMediaDir("video-clips") / (std::string("broken_") + c.name + ".bin");
        fs::remove(path);
        if (c.write) {
            std::ofstream out(path, std::ios::binary);
            out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        const auto start = Clock::now();
        auto v = VideoPlayer::open(path.c_str(), audio_);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "open took too long";
        if (!v) continue;
        v->play();
        Uint8 got[3];
        for (int i = 0; i < 5; i++) {
            v->advance();
            canvas_.clear();
            v->draw(canvas_.renderer, SDL_Rect{0, 0, 640, 480});
            canvas_.pixel(320, 240, got);
        }
        // What was readable plays; then it ends (or reports failure) like any video.
        EXPECT_LE(waitWhilePlaying(*v, std::chrono::milliseconds(6000)), 0);
        v->seekMs(5000);
        EXPECT_LE(v->status(), 0);
    }
}

}  // namespace
