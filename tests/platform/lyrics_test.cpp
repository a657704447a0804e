// Lyrics drawn over the video: side-cars of each kind and an embedded track read back
// from the pixels of a software renderer, as the venue's back buffer is drawn. The
// videos are a dark grey clip the ffmpeg program makes once, copied under each song's
// name so that every song has its own side-car beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/lyrics_budget.h"
#include "media/lyrics_player.h"
#include "media/media_log.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const SDL_Rect kWhole{0, 0, 640, 480};

// A karaoke line from 1 s to 4 s: two syllables of full blocks, one second each,
// unsung in blue (secondary), sung in red (primary), without outline or shadow.
const char* kKaraokeAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: K,DejaVu "
    "Sans,80,&H000000FF,&H00FF0000,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,5,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:04.00,K,,0,0,0,,{\\k100}\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88{\\k100}"
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\n";

// Full blocks from 1 s to 4 s in half-transparent white: a line drawn twice would be brighter.
const char* kHalfWhiteAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: H,DejaVu "
    "Sans,80,&H80FFFFFF,&H80FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,5,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:04.00,H,,0,0,0,,\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\n";

// One SubRip line from 1 s to 3 s in green.
const char* kGreenSrt =
    "1\r\n00:00:01,000 --> 00:00:03,000\r\n<font "
    "color=\"#00ff00\">\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88</font>\r\n\r\n";

struct Count {
    int red = 0, green = 0, blue = 0, lit = 0;  // lit: any pixel brighter than the grey video
    int lastRedX = -1, firstBlueX = 640;
    bool picture = false;  // the grey video is drawn (its top left corner)
};

Count countColours(Canvas& canvas) {
    SDL_RenderFlush(canvas.renderer);
    Count c;
    const auto* px = static_cast<const Uint32*>(canvas.surface->pixels);
    const int pitch = canvas.surface->pitch / 4;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(px[y * pitch + x], canvas.surface->format, &r, &g, &b);
            if (r > 200 && g < 60 && b < 60) {
                c.red++;
                c.lastRedX = std::max(c.lastRedX, x);
            } else if (b > 200 && r < 60 && g < 60) {
                c.blue++;
                c.firstBlueX = std::min(c.firstBlueX, x);
            } else if (g > 200 && r < 60 && b < 60) {
                c.green++;
            }
            if (r > 100 || g > 100 || b > 100) c.lit++;
            if (x == 2 && y == 2) c.picture = r > 16 && r < 60;
        }
    }
    return c;
}

// Draws frame after frame (the lyrics are made on their own thread) until done says
// the pixels are right or time runs out; the last count either way.
Count drawUntil(VideoPlayer& v, Canvas& canvas, const std::function<bool(const Count&)>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = Clock::now() + limit;
    Count c;
    do {
        v.advance();
        canvas.clear();
        v.draw(canvas.renderer, kWhole);
        c = countColours(canvas);
        if (done(c)) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return c;
}

// Draws for a while and gives the largest count seen: for checking that nothing shows.
Count drawFor(VideoPlayer& v, Canvas& canvas, std::chrono::milliseconds time) {
    Count most;
    drawUntil(
        v, canvas,
        [&](const Count& c) {
            most.red = std::max(most.red, c.red);
            most.green = std::max(most.green, c.green);
            most.blue = std::max(most.blue, c.blue);
            most.lit = std::max(most.lit, c.lit);
            return false;
        },
        time);
    return most;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LyricsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path dir = testMediaDir("lyrics");
        const std::string grey = "-f lavfi -i color=c=0x202020:s=160x120:r=25:d=6 ";
        const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
        const auto withTrack = [&](const char* track, const char* codec) {
            return grey + "-i '" + (dir / track).string() + "' -map 0:v -map 1:s " + h264 + "-c:s " + codec;
        };
        clipsMade_ = makeClip(dir / "grey.mp4", grey + h264 + "-an") &&
                     makeClip(dir / "green_line.srt.mkv", withTrack("track.srt", "srt")) &&
                     makeClip(dir / "green_line.mov_text.mp4", withTrack("track.srt", "mov_text")) &&
                     makeClip(dir / "green_line.webvtt.mkv", withTrack("track.srt", "webvtt")) &&
                     makeClip(dir / "karaoke.ass.mkv", withTrack("track.ass", "ass")) &&
                     makeClip(dir / "half.ass.mkv", withTrack("half.ass", "ass"));
    }
    void SetUp() override {
        ASSERT_TRUE(clipsMade_) << "ffmpeg could not make the test clips in " << testMediaDir("lyrics");
        ASSERT_NE(canvas_.renderer, nullptr) << SDL_GetError();
    }
    // The grey clip as song <name>.mp4 in a folder of its own, with side-cars beside it.
    static fs::path song(const std::string& name) {
        const fs::path dir = testMediaDir("lyrics") / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(testMediaDir("lyrics") / "grey.mp4", dir / (name + ".mp4"));
        return dir / (name + ".mp4");
    }
    // Opens the song paused at ms.
    static std::unique_ptr<VideoPlayer> openAt(const fs::path& video, int ms) {
        auto v = VideoPlayer::open(video.c_str(), nullptr);
        if (v) v->seekMs(ms);
        return v;
    }

    static bool clipsMade_;
    Canvas canvas_;
};

bool LyricsTest::clipsMade_ = [] {
    // The track the embedded clip is muxed from.
    writeFile(testMediaDir("lyrics") / "track.srt", kGreenSrt);
    writeFile(testMediaDir("lyrics") / "track.ass", kKaraokeAss);
    writeFile(testMediaDir("lyrics") / "half.ass", kHalfWhiteAss);
    return true;
}();

TEST_F(LyricsTest, KaraokeSyllablesTakeTheSungColourAtTheirTimes) {
    const fs::path video = song("karaoke");
    writeFile(video.parent_path() / "karaoke.ass", kKaraokeAss);
    auto v = openAt(video, 1500);
    ASSERT_NE(v, nullptr);

    // Half way through the line: the first syllable sung, the second still to sing.
    Count c = drawUntil(*v, canvas_, [](const Count& c) { return c.red > 500 && c.blue > 500; });
    EXPECT_GT(c.red, 500);
    EXPECT_GT(c.blue, 500);
    EXPECT_LT(c.lastRedX, c.firstBlueX) << "the sung syllable stands left of the unsung one";

    // Both sung, then (after a seek back, paused) none yet, then the line gone.
    v->seekMs(2500);
    c = drawUntil(*v, canvas_, [](const Count& c) { return c.red > 1000 && c.blue == 0; });
    EXPECT_GT(c.red, 1000);
    EXPECT_EQ(c.blue, 0);
    const int wholeLine = c.red;
    v->seekMs(1200);
    c = drawUntil(*v, canvas_, [&](const Count& c) { return c.red < wholeLine * 2 / 3 && c.blue > 500; });
    EXPECT_GT(c.blue, 500) << "after a seek back the second syllable is unsung again";
    v->seekMs(500);
    c = drawUntil(*v, canvas_, [](const Count& c) { return c.red == 0 && c.blue == 0; });
    EXPECT_EQ(c.red + c.blue, 0) << "before the line starts";
    v->seekMs(4500);
    c = drawUntil(*v, canvas_, [](const Count& c) { return c.red == 0 && c.blue == 0; });
    EXPECT_EQ(c.red + c.blue, 0) << "after the line ends";
}

// A 4:3 picture kept in its shape inside a wide area: the lyrics take the picture's
// rectangle (here from x 80, 480 wide), not the area's; a line at the left edge
// starts where the picture does.
TEST_F(LyricsTest, LyricsAreDrawnInTheRectangleThePictureIsShownIn) {
    const fs::path video = song("kept_shape");
    std::string leftLine = kKaraokeAss;
    leftLine.replace(leftLine.find("0,0,5,0,0,0,1"), 13, "0,0,4,0,0,0,1");  // middle left, no margin
    writeFile(video.parent_path() / "kept_shape.ass", leftLine);
    auto v = openAt(video, 2500);
    ASSERT_NE(v, nullptr);
    const SDL_Rect wide{0, 60, 640, 360};
    SDL_Rect shown{};
    int leftmost = 640;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        v->advance();
        canvas_.clear();
        shown = v->draw(canvas_.renderer, wide, true);
        leftmost = 640;
        for (int x = 0; x < 640; x++) {
            Uint8 rgb[3];
            canvas_.pixel(x, 240, rgb);
            if (rgb[0] > 200 && rgb[1] < 60) {
                leftmost = x;
                break;
            }
        }
        if (shown.w > 0 && leftmost < 640) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(shown.x, 80);
    EXPECT_EQ(shown.w, 480);
    EXPECT_GE(leftmost, 80) << "inside the picture";
    EXPECT_LT(leftmost, 90) << "at the picture's left edge";
}

TEST_F(LyricsTest, HiddenLyricsDrawNothingAndShowAgain) {
    const fs::path video = song("hidden");
    writeFile(video.parent_path() / "hidden.ass", kKaraokeAss);
    auto v = openAt(video, 2500);
    ASSERT_NE(v, nullptr);
    ASSERT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.red > 1000; }).red, 1000);
    v->showLyrics(false);
    EXPECT_FALSE(v->lyricsShown());
    EXPECT_EQ(drawFor(*v, canvas_, std::chrono::milliseconds(300)).red, 0);
    v->showLyrics(true);
    EXPECT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.red > 1000; }).red, 1000);
}

TEST_F(LyricsTest, LyricsFollowThePlayingClock) {
    const fs::path video = song("playing");
    writeFile(video.parent_path() / "playing.ass", kKaraokeAss);
    auto v = VideoPlayer::open(video.c_str(), nullptr);
    ASSERT_NE(v, nullptr);
    v->play();
    const Count c = drawUntil(*v, canvas_, [](const Count& c) { return c.red > 1000 && c.blue == 0; });
    EXPECT_GT(c.red, 1000);
    EXPECT_GE(v->positionMs(), 2000 - kLyricsLeadMs)
        << "both syllables sung only once the second's time came";
    EXPECT_LT(v->positionMs(), 4000);
}

TEST_F(LyricsTest, SubRipSideCarWithAnUpperCaseExtension) {
    const fs::path video = song("subrip");
    writeFile(video.parent_path() / "subrip.SRT", kGreenSrt);
    auto v = openAt(video, 2000);
    ASSERT_NE(v, nullptr);
    EXPECT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.green > 100; }).green, 100);
    v->seekMs(3500);
    EXPECT_EQ(drawUntil(*v, canvas_, [](const Count& c) { return c.green == 0; }).green, 0);
}

// Tracks as other tools mux them: SubRip and WebVTT in Matroska, mov_text in MP4 (the
// line from 1 s to 3 s; only SubRip keeps its green), and an ASS karaoke track in
// Matroska.
TEST_F(LyricsTest, EmbeddedTracksWhenThereIsNoSideCar) {
    for (const char* file : {"green_line.srt.mkv", "green_line.mov_text.mp4", "green_line.webvtt.mkv"}) {
        auto v = openAt(testMediaDir("lyrics") / file, 2000);
        ASSERT_NE(v, nullptr) << file;
        EXPECT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.lit > 100; }).lit, 100) << file;
        v->seekMs(3500);
        EXPECT_EQ(drawUntil(*v, canvas_, [](const Count& c) { return c.lit == 0; }).lit, 0) << file;
    }
    auto v = openAt(testMediaDir("lyrics") / "karaoke.ass.mkv", 1500);
    ASSERT_NE(v, nullptr);
    const Count c = drawUntil(*v, canvas_, [](const Count& c) { return c.red > 500 && c.blue > 500; });
    EXPECT_GT(c.red, 500);
    EXPECT_GT(c.blue, 500);
    EXPECT_LT(c.lastRedX, c.firstBlueX);
    // Back before the line and forward again: the whole line sung.
    v->seekMs(200);
    EXPECT_EQ(drawUntil(*v, canvas_, [](const Count& c) { return c.red + c.blue == 0; }).red, 0);
    v->seekMs(2500);
    const Count sung = drawUntil(*v, canvas_, [](const Count& c) { return c.red > 1000 && c.blue == 0; });
    EXPECT_NEAR(sung.red, c.red + c.blue, (c.red + c.blue) / 50);
}

// A seek back makes the reader read the track's packets again: each line still shows
// once (libass would stack a second copy above the first).
TEST_F(LyricsTest, TrackLinesReadAgainAfterASeekAreNotDrawnTwice) {
    auto v = openAt(testMediaDir("lyrics") / "half.ass.mkv", 2000);
    ASSERT_NE(v, nullptr);
    const Count first = drawUntil(*v, canvas_, [](const Count& c) { return c.picture && c.lit > 1000; });
    ASSERT_GT(first.lit, 1000);
    Uint8 middle[3];
    canvas_.pixel(320, 240, middle);
    EXPECT_GT(middle[0], 100) << "half-transparent white";
    EXPECT_LT(middle[0], 180);
    for (int ms : {200, 2500}) {
        v->seekMs(ms);
        drawFor(*v, canvas_, std::chrono::milliseconds(300));
    }
    const Count again = drawUntil(*v, canvas_, [](const Count& c) { return c.picture && c.lit > 1000; });
    EXPECT_NEAR(again.lit, first.lit, first.lit / 50);
}

// "Wg" in the font a style names, white, 120 px, middle centre.
std::string wordInFont(const char* font) {
    return std::string(
               "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
               "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
               "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
               "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
               "Style: W,") +
           font +
           ",120,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,5,0,0,0,1\n\n"
           "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           "Dialogue: 0,0:00:01.00,0:00:04.00,W,,0,0,0,,Wg\n";
}

// A font attached to a Matroska file is drawn: DejaVu Serif under a family name no
// installed font has ("Melorica Srf", the same length, so the font's tables stay
// whole) draws as DejaVu Serif itself does; without the attachment the line falls
// back to the default family, whose glyphs differ.
TEST_F(LyricsTest, FontsAttachedToTheFileAreUsed) {
    const fs::path serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    if (!fs::exists(serif)) GTEST_SKIP() << "no DejaVu Serif to attach";
    const fs::path dir = testMediaDir("lyrics");
    std::vector<char> font = readFileBytes(serif);
    std::string bytes(font.begin(), font.end());
    const std::string from = "DejaVu Serif", to = "Melorica Srf";
    std::string from16, to16;  // the name table's UTF-16BE strings
    for (size_t i = 0; i < from.size(); i++) {
        from16 += std::string(1, '\0') + from[i];
        to16 += std::string(1, '\0') + to[i];
    }
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{from16, to16}}) {
        for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size())) {
            bytes.replace(at, a.size(), b);
        }
    }
    writeFile(dir / "melorica_srf.ttf", bytes);
    writeFile(dir / "attached.ass", wordInFont("Melorica Srf"));
    const std::string grey = "-f lavfi -i color=c=0x202020:s=160x120:r=25:d=6 -i '" +
                             (dir / "attached.ass").string() +
                             "' -map 0:v -map 1:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:s ass ";
    ASSERT_TRUE(
        makeClip(dir / "attached_font.mkv", grey + "-attach '" + (dir / "melorica_srf.ttf").string() +
                                                "' -metadata:s:t mimetype=application/x-truetype-font"));
    ASSERT_TRUE(makeClip(dir / "no_attached_font.mkv", grey));
    const fs::path reference = song("serif");
    writeFile(reference.parent_path() / "serif.ass", wordInFont("DejaVu Serif"));

    int lit[3] = {0, 0, 0};
    int i = 0;
    for (const fs::path& video : {reference, dir / "attached_font.mkv", dir / "no_attached_font.mkv"}) {
        auto v = openAt(video, 2000);
        ASSERT_NE(v, nullptr) << video;
        // Over the picture: edge pixels blend with the grey, not with black.
        lit[i++] = drawUntil(*v, canvas_, [](const Count& c) { return c.picture && c.lit > 1000; }).lit;
    }
    EXPECT_GT(lit[0], 1000);
    EXPECT_NEAR(lit[1], lit[0], lit[0] / 100) << "the attached font draws as DejaVu Serif";
    EXPECT_GT(std::abs(lit[2] - lit[0]), lit[0] / 20) << "the fallback family draws other glyphs";
}

TEST_F(LyricsTest, CodePage932SideCarDrawsAsItsUtf8Twin) {
    // "歌詞" as an LRC line at 1 s, in UTF-8 and in code page 932: read right, the
    // two draw the same glyphs pixel for pixel.
    const fs::path a = song("utf8_twin");
    const fs::path b = song("cp932_twin");
    writeFile(a.parent_path() / "utf8_twin.lrc", "[00:01.00]\xE6\xAD\x8C\xE8\xA9\x9E\n");
    writeFile(b.parent_path() / "cp932_twin.lrc", "[00:01.00]\x89\xCC\x8E\x8C\n");
    Count counts[2];
    int i = 0;
    for (const fs::path& video : {a, b}) {
        auto v = openAt(video, 2000);
        ASSERT_NE(v, nullptr);
        counts[i++] = drawUntil(*v, canvas_, [](const Count& c) { return c.picture && c.lit > 200; });
    }
    EXPECT_GT(counts[0].lit, 200);
    EXPECT_EQ(counts[0].lit, counts[1].lit);
}

TEST_F(LyricsTest, DamagedOrOversizedSideCarsLeaveTheVideoPlaying) {
    const fs::path damaged = song("damaged");
    const std::vector<char> noise = randomBytes(4096, 25);
    writeFile(damaged.parent_path() / "damaged.ass", std::string(noise.begin(), noise.end()));
    const fs::path oversized = song("oversized");
    std::string big(11 * 1024 * 1024, 'x');
    writeFile(oversized.parent_path() / "oversized.srt", std::string(kGreenSrt) + big);
    for (const fs::path& video : {damaged, oversized}) {
        auto v = VideoPlayer::open(video.c_str(), nullptr);
        ASSERT_NE(v, nullptr) << video;
        v->seekMs(2000);
        const Count c = drawFor(*v, canvas_, std::chrono::milliseconds(500));
        EXPECT_EQ(c.green + c.red + c.blue, 0) << video;
        v->play();
        v->advance();
        EXPECT_EQ(v->status(), 1) << video << " plays on without lyrics";
    }
}

// What L asks before it hides anything: a song with no lyrics is known as one soon
// after its open; one with a side-car or a track of its own keeps saying it has them.
TEST_F(LyricsTest, ASongWithoutLyricsIsKnownAsOne) {
    const auto knownWithout = [](VideoPlayer& v) {
        for (int i = 0; i < 300 && v.hasLyrics(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !v.hasLyrics();
    };
    const fs::path plain = song("plain");
    const fs::path damaged = song("damaged_only");
    writeFile(damaged.parent_path() / "damaged_only.ass", "[Script Info]\nnothing else\n");
    for (const fs::path& video : {plain, damaged}) {
        auto v = openAt(video, 0);
        ASSERT_NE(v, nullptr) << video;
        EXPECT_TRUE(knownWithout(*v)) << video;
    }
    const fs::path withSideCar = song("with_side_car");
    writeFile(withSideCar.parent_path() / "with_side_car.srt", kGreenSrt);
    for (const fs::path& video : {withSideCar, testMediaDir("lyrics") / "green_line.srt.mkv"}) {
        auto v = openAt(video, 2000);
        ASSERT_NE(v, nullptr) << video;
        ASSERT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.green > 100; }).green, 100) << video;
        EXPECT_TRUE(v->hasLyrics()) << video;
    }
}

TEST_F(LyricsTest, ADamagedSideCarGivesWayToTheFilesOwnTrack) {
    const fs::path dir = testMediaDir("lyrics") / "fallback";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(testMediaDir("lyrics") / "green_line.srt.mkv", dir / "fallback.mkv");
    writeFile(dir / "fallback.ass", "[Script Info]\nnothing else\n");
    auto v = openAt(dir / "fallback.mkv", 0);
    ASSERT_NE(v, nullptr);
    v->seekMs(2000);
    EXPECT_GT(drawUntil(*v, canvas_, [](const Count& c) { return c.green > 100; }).green, 100);
}

// Through the platform as the playback screen draws: the video (with its lyrics) first,
// then whatever the screen puts over it, which covers the lyrics.
TEST_F(LyricsTest, OverlaysDrawnAfterTheVideoCoverTheLyrics) {
    const fs::path video = song("overlaid");
    writeFile(video.parent_path() / "overlaid.ass", kKaraokeAss);
    SdlPlatform platform(SdlPlatformOptions{false, false});
    ASSERT_EQ(platform.init(), 0) << SDL_GetError();
    const int handle = platform.openVideo(video.c_str());
    ASSERT_GE(waitForOpen(platform, handle), 0);
    platform.seekVideo(handle, 2500);
    bool shown = false;
    for (int i = 0; i < 500 && !shown; i++) {
        platform.processMessages();
        platform.clearScreen();
        platform.drawVideo(0, 0, 640, 480, handle);
        platform.drawFilledBox(0, 0, 320, 480, Color{0, 255, 0});  // over the left half
        const uint32_t right = platform.canvas()->pixel(400, 240);
        shown = red(right) > 200 && green(right) < 60;
        if (!shown) SDL_Delay(10);
    }
    ASSERT_TRUE(shown) << "the sung line in the right half";
    const uint32_t left = platform.canvas()->pixel(240, 240);
    EXPECT_TRUE(green(left) > 200 && red(left) < 60) << std::hex << left << ": the box covers the lyrics";
    platform.releaseVideo(handle);
    platform.shutdown();
}

// The process's resident memory now and its peak since the last reset, in MB.
struct Resident {
    long nowMb = -1, peakMb = -1;
};
Resident resident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) r.nowMb = std::stol(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peakMb = std::stol(line.substr(6)) / 1024;
    }
    return r;
}
// Sets the peak back to what is resident now (the kernel's clear_refs 5).
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

std::mutex gLogMutex;
std::vector<std::string> gLog;
void keepLogLine(LogLevel, const char* line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.emplace_back(line);
}

// The line of the report, which took libass 5 GB at 1920x1080, beside a drawing just
// within the budget that covers the screen: the first is left out and named in the
// log, the second drawn, and the process's peak memory while they play at 1920x1080
// stays far below the gigabytes (a normal song's lyrics take a few megabytes, the
// drawing at the budget's edge about a hundred).
TEST_F(LyricsTest, ALineThatWouldDrawTooLargeIsLeftOutAndMemoryStaysBoundedAtFullHd) {
    constexpr int kWidth = 1920, kHeight = 1080;
    constexpr long kBoundMb = 400;
    const fs::path video = song("extreme");
    const std::string edge = "{\\p1}m 0 0 l 1780 0 1780 1780 0 1780";
    const std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
        "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,sans-serif,36,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,"
        "2,1,2,20,20,28,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:00.00,0:00:30.00,Default,,0,0,0,,"
        "{\\fs3000\\blur100\\t(0,30000,\\frz3600\\fscx500)}\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86"
        "\xE3\x81\x88\xE3\x81\x8A\n"
        "Dialogue: 0,0:00:00.00,0:00:30.00,Default,,0,0,0,," +
        edge + "\n";
    writeFile(video.parent_path() / "extreme.ass", ass);
    {
        // The edge line is within the budget, near its top: the bound below is met by a
        // line that is drawn, not only by one left out.
        AssLibraryPtr lib = newLyricsLibrary();
        LyricsScript script;
        script.script = ass;
        std::string why;
        AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
        ASSERT_NE(track, nullptr) << why;
        ASSERT_EQ(track->n_events, 1);
        EXPECT_GT(lyricsLineScreens(track.get(), track->events[0]), kMaxLineScreens * 0.8);
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        gLog.clear();
    }
    setMediaLogSink(&keepLogLine);
    ASSERT_TRUE(resetPeak()) << "the kernel gives no way to reset the peak memory";
    const Resident before = resident();
    long lit = 0;
    {
        auto v = VideoPlayer::open(video.c_str(), nullptr);
        ASSERT_NE(v, nullptr);
        v->play();
        // Three seconds of the song: the \t turns and stretches the line all along.
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < until && v->status() > 0) {
            v->advance();
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            v->draw(renderer, SDL_Rect{0, 0, kWidth, kHeight});
            SDL_RenderFlush(renderer);
            const auto* px = static_cast<const Uint32*>(surface->pixels);
            const Uint32 centre = px[(kHeight / 2) * (surface->pitch / 4) + kWidth / 2];
            if ((centre & 0xFF) > 200) lit++;  // the white drawing covers the middle
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    const Resident after = resident();
    setMediaLogSink(nullptr);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);

    ASSERT_GT(before.nowMb, 0);
    const long peakMb = after.peakMb - before.nowMb;
    std::printf("peak memory over the song's start: %ld MB\n", peakMb);
    EXPECT_LT(peakMb, kBoundMb) << "the extreme line took the memory";
    EXPECT_GT(lit, 10) << "the drawing within the budget is drawn at full HD";
    std::lock_guard<std::mutex> lock(gLogMutex);
    int named = 0, givenUp = 0;
    for (const std::string& line : gLog) {
        if (line.find("the line at 0:00:00.00 \"{\\fs3000\\blur100") != std::string::npos &&
            line.find("left out") != std::string::npos)
            named++;
        if (line.find("without lyrics") != std::string::npos) givenUp++;
    }
    EXPECT_EQ(named, 1) << "the log names the line left out";
    EXPECT_EQ(givenUp, 0) << "the lines within the budget keep the lyrics going";
}

}  // namespace
