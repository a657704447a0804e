// CD+G songs played by the platform: graphics written by the tests (support/cdg_files.h)
// with a tone the ffmpeg program makes, as a loose pair and zipped. The pictures are
// read back from a software renderer drawing into a 32-bit surface, as the player's
// back buffer is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/audio_out.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "support/cdg_songs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace cdg_songs;

// The picture drawn twice its size: 300x216 into 600x432 at (20, 24).
constexpr SDL_Rect kDoubled{20, 24, 600, 432};
// A screen point of the stripes' band (x 120..179, y 96..119 on the disc's screen).
constexpr int kStripeY = 24 + 2 * 100;
constexpr int kStripeX0 = 20 + 2 * 120;
constexpr int kStripeX1 = 20 + 2 * 180;
// A screen point away from the stripes: the memory presets' colour.
constexpr int kPlainX = 20 + 2 * 50;
constexpr int kPlainY = 24 + 2 * 50;

const Uint8 kRed[3] = {255, 0, 0};
const Uint8 kGreen[3] = {0, 255, 0};
const Uint8 kBlue[3] = {0, 0, 255};
const Uint8 kWhite[3] = {255, 255, 255};

bool same(const Uint8 a[3], const Uint8 b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::string rgbText(const Uint8 c[3]) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class CdgSongTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open().release();
    }
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        // A platform that smooths its videos must still draw these sharp.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        songs_ = songs();
        ASSERT_FALSE(songs_.empty()) << "the CD+G songs could not be made in " << dir();
        ASSERT_NE(audio_, nullptr);
        ASSERT_NE(canvas_.renderer, nullptr) << SDL_GetError();
    }
    void TearDown() override { SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest"); }

    void drawNow(VideoPlayer& v) {
        canvas_.clear();
        v.draw(canvas_.renderer, kDoubled);
    }

    static AudioOut* audio_;
    std::vector<Song> songs_;
    Canvas canvas_;
};

AudioOut* CdgSongTest::audio_ = nullptr;

// Each layout plays the same song: its colours at their times on the sound's clock,
// the last picture held past the graphics' end, the end with the sound's.
TEST_F(CdgSongTest, EveryLayoutPlaysItsPicturesOnTheSoundsClockToTheSoundsEnd) {
    const double soundSeconds = probeDurationSeconds(sound());
    ASSERT_GT(soundSeconds, 2.9);
    for (const Song& song : songs_) {
        SCOPED_TRACE(song.name);
        auto v = VideoPlayer::open(song.path.c_str(), audio_);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->length100ns() / 1e7, soundSeconds, 0.05);
        const auto start = Clock::now();
        v->play();
        bool sawRed = false, sawGreen = false, heldToEnd = true, heldSeen = false;
        Uint8 got[3];
        int lastPos = 0;
        while (v->status() == 1 && Clock::now() - start < std::chrono::seconds(8)) {
            v->advance();
            const int pos = v->positionMs();
            drawNow(*v);
            canvas_.pixel(kPlainX, kPlainY, got);
            // Away from the changes by more than a frame or two either way.
            if (pos > 150 && pos < 850) {
                EXPECT_TRUE(same(got, kRed)) << pos << " ms: " << rgbText(got);
                sawRed = true;
            } else if (pos > 1150 && pos < 1400) {
                EXPECT_TRUE(same(got, kGreen)) << pos << " ms: " << rgbText(got);
                sawGreen = true;
            } else if (pos > 1700 && v->status() == 1) {
                Uint8 stripe[3];
                canvas_.pixel(kStripeX0, kStripeY, stripe);
                heldToEnd = heldToEnd && same(got, kGreen) && same(stripe, kWhite);
                heldSeen = heldSeen || pos > 2700;
            }
            lastPos = pos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double played = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(v->status(), 0);
        EXPECT_TRUE(sawRed && sawGreen);
        EXPECT_TRUE(heldSeen) << "last position seen " << lastPos;
        EXPECT_TRUE(heldToEnd) << "the last picture did not stay up to the sound's end";
        // Ends with the sound, not with the graphics at 2 s.
        EXPECT_GT(played, soundSeconds - 0.15);
        EXPECT_LT(played, soundSeconds + 1.0);
        EXPECT_NEAR(v->positionMs(), soundSeconds * 1000, 200);
    }
}

// Enlarged twice by the nearest pixel: every pixel of the one-pixel stripes is blue or
// white, none a blend. A seek past the graphics' last change shows what the screen
// holds there though it was drawn before the target.
TEST_F(CdgSongTest, StripesStaySharpWhenEnlargedAfterASeek) {
    for (const Song& song : songs_) {
        for (AudioOut* device : {audio_, static_cast<AudioOut*>(nullptr)}) {
            SCOPED_TRACE(std::string(song.name) + (device ? "" : " without a sound device"));
            auto v = VideoPlayer::open(song.path.c_str(), device);
            ASSERT_NE(v, nullptr);
            v->seekMs(1800);
            Uint8 got[3] = {0, 0, 0};
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                v->advance();
                drawNow(*v);
                canvas_.pixel(kStripeX0, kStripeY, got);
            } while (!same(got, kWhite) && Clock::now() < deadline);
            ASSERT_TRUE(same(got, kWhite)) << rgbText(got);
            int blue = 0, white = 0;
            for (int x = kStripeX0; x < kStripeX1; x++) {
                canvas_.pixel(x, kStripeY, got);
                if (same(got, kBlue))
                    blue++;
                else if (same(got, kWhite))
                    white++;
                else
                    ADD_FAILURE() << "blended pixel at x " << x << ": " << rgbText(got);
            }
            // Each disc pixel is two screen pixels: 60 stripes of each colour.
            EXPECT_EQ(blue, 60);
            EXPECT_EQ(white, 60);
            canvas_.pixel(kPlainX, kPlainY, got);
            EXPECT_TRUE(same(got, kGreen)) << rgbText(got);
        }
    }
}

// The control for the test above: this renderer does smooth an enlarged picture when
// nothing asks for the nearest pixel, so the sharp stripes are the player's doing.
TEST_F(CdgSongTest, TheRendererSmoothsAPlainTexture) {
    SDL_Texture* t =
        SDL_CreateTexture(canvas_.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 1);
    ASSERT_NE(t, nullptr);
    const Uint32 px[4] = {0xFF0000FF, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF};
    SDL_UpdateTexture(t, nullptr, px, sizeof px);
    canvas_.clear();
    const SDL_Rect dst{0, 0, 400, 1};
    SDL_RenderCopy(canvas_.renderer, t, nullptr, &dst);
    int blended = 0;
    Uint8 got[3];
    for (int x = 0; x < 400; x++) {
        canvas_.pixel(x, 0, got);
        blended += !same(got, kBlue) && !same(got, kWhite);
    }
    SDL_DestroyTexture(t);
    EXPECT_GT(blended, 0);
}

// Without a sound device the graphics play on their own clock and the song ends with
// them; the card still shows the sound's length.
TEST_F(CdgSongTest, WithoutASoundDeviceTheGraphicsPlayToTheirEnd) {
    const double soundSeconds = probeDurationSeconds(sound());
    for (const Song& song : songs_) {
        SCOPED_TRACE(song.name);
        auto v = VideoPlayer::open(song.path.c_str(), nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->length100ns() / 1e7, soundSeconds, 0.05);
        const auto start = Clock::now();
        v->play();
        Uint8 got[3] = {0, 0, 0};
        while (v->status() == 1 && Clock::now() - start < std::chrono::seconds(6)) {
            v->advance();
            drawNow(*v);
            canvas_.pixel(kPlainX, kPlainY, got);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(v->status(), 0);
        EXPECT_TRUE(same(got, kGreen)) << rgbText(got);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kGraphicsEnd + 1.0);
    }
}

// A .cdg with no sound beside it and a zip without sound do not open: the song ends
// as one whose video cannot be opened.
TEST_F(CdgSongTest, ASongWithoutSoundDoesNotOpen) {
    namespace fs = std::filesystem;
    const fs::path lone = dir() / "lone" / "Alone.cdg";
    fs::create_directories(lone.parent_path());
    ASSERT_TRUE(graphics().write(lone));
    EXPECT_EQ(VideoPlayer::open(lone.c_str(), audio_), nullptr);
    const fs::path zip = dir() / "lone" / "silent.zip";
    ASSERT_TRUE(writeZip(zip, {{"Song.cdg", graphics().bytes()}}));
    EXPECT_EQ(VideoPlayer::open(zip.c_str(), audio_), nullptr);
    auto background = VideoPlayer::openInBackground(zip.c_str(), audio_);
    ASSERT_NE(background, nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (background->status() == VideoPlayer::kOpening && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        background->advance();
    }
    EXPECT_LT(background->status(), 0);
}

}  // namespace
