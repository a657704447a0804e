// Storage that stops answering, as a dead network share does: a small FUSE
// filesystem (tests/support/stall_fs.py) serves a clip whose open blocks, or whose
// reads block past its first bytes. The frame loop never waits for it, a stalled
// read ends the video within kReadStallSeconds, releasing it does not wait for the
// stuck thread, and the next video plays. The checker's probe of such a file ends too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "media/video_probe.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "support/cdg_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The first second or so of the clip is served before reads stall.
constexpr const char* kStallAtBytes = "262144";
const char* const kClipArgs =
    "-f lavfi -i testsrc=s=320x240:r=25:d=12 -f lavfi -i sine=frequency=440:duration=12 -ac 2 "
    "-c:v libx264 -preset ultrafast -b:v 2M -pix_fmt yuv420p -c:a aac -movflags +faststart";
// The same clip with its index at the end, where the open reads it, past the bytes
// served before a stall.
const char* const kIndexAtEndArgs =
    "-f lavfi -i testsrc=s=320x240:r=25:d=12 -f lavfi -i sine=frequency=440:duration=12 -ac 2 "
    "-c:v libx264 -preset ultrafast -b:v 2M -pix_fmt yuv420p -c:a aac";

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class StalledStorage : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = testMediaDir("stall-source");
        // each test process mounts its own share, so tests run side by side
        mount_ = testMediaDir("stall-mount") / std::to_string(::getpid());
        fs::create_directories(mount_);
        log_ = testMediaDir("stall-log") / ("stalls-" + std::to_string(::getpid()));
        fs::remove(log_);
        ASSERT_TRUE(makeClip(source_ / "clip.mp4", kClipArgs)) << "ffmpeg could not make the clip";
        ::umount2(mount_.c_str(), MNT_DETACH);  // left over from an earlier run
        const fs::path script = fs::path(MELORICA_SOURCE_DIR) / "tests" / "support" / "stall_fs.py";
        fsPid_ = ::fork();
        if (fsPid_ == 0) {
            ::setenv("STALL_AT", kStallAtBytes, 1);
            ::setenv("STALL_LOG", log_.c_str(), 1);
            const int devNull = ::open("/dev/null", O_WRONLY);
            if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
            ::execl("/usr/bin/python3", "python3", script.c_str(), source_.c_str(), mount_.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(mount_ / "release"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(mount_ / "release")) {
            GTEST_SKIP() << "FUSE cannot be mounted here (needs /dev/fuse, root, fuse3 and python3-fusepy: "
                            "scripts/install-deps --test); the stall cases are not run";
        }
        platform_ = std::make_unique<SdlPlatform>(SdlPlatformOptions{false, false});
        ASSERT_EQ(platform_->init(), 0) << SDL_GetError();
    }
    void TearDown() override {
        if (platform_) platform_->shutdown();
        platform_.reset();
        // Ends every stall, so no thread stays blocked in the kernel, then unmounts.
        std::ifstream(mount_ / "release").get();
        ::umount2(mount_.c_str(), MNT_DETACH);
        if (fsPid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(fsPid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (::waitpid(fsPid_, &status, WNOHANG) == 0) {
                ::kill(fsPid_, SIGKILL);
                ::waitpid(fsPid_, &status, 0);
            }
        }
    }
    // One frame as the player makes it; false when the frame took longer than limit.
    bool frame(int video, double limit = 0.5) {
        const auto start = Clock::now();
        platform_->processMessages();
        platform_->clearScreen();
        platform_->drawVideo(0, 0, 640, 480, video);
        platform_->present();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return secondsSince(start) < limit;
    }
    // After a stalled video: a good one still opens and plays with pictures.
    void nextVideoPlays() {
        const int good = platform_->openVideo((source_ / "clip.mp4").c_str());
        ASSERT_GT(good, 0);
        ASSERT_EQ(waitForOpen(*platform_, good), 0);
        platform_->playVideo(good);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(frame(good));
        EXPECT_EQ(platform_->videoStatus(good), 1);
        EXPECT_GT(platform_->videoPosition(good), 500);
        platform_->releaseVideo(good);
    }

    // When the first stall of kind ("open", "read") began, on steady_clock (the
    // filesystem logs CLOCK_MONOTONIC); nullopt when none has.
    std::optional<Clock::time_point> stallBegan(const std::string& kind) {
        std::ifstream in(log_);
        std::string what, name;
        double seconds = 0;
        while (in >> what >> name >> seconds) {
            if (what == kind) {
                return Clock::time_point(
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
            }
        }
        return std::nullopt;
    }

    fs::path source_, mount_, log_;
    pid_t fsPid_ = -1;
    std::unique_ptr<SdlPlatform> platform_;
};

TEST_F(StalledStorage, BlockingOpenNeverHoldsAFrameAndIsGivenUpAtOnce) {
    const int video = platform_->openVideo((mount_ / "open-stall-clip.mp4").c_str());
    ASSERT_GT(video, 0) << "the handle comes at once";
    const auto start = Clock::now();
    while (secondsSince(start) < 2.0) ASSERT_TRUE(frame(video)) << "a frame waited for the open";
    EXPECT_EQ(platform_->videoStatus(video), kVideoOpening);
    EXPECT_EQ(platform_->videoLength(video), -1);
    const auto released = Clock::now();
    platform_->releaseVideo(video);
    EXPECT_LT(secondsSince(released), 0.5) << "the release waited for the blocked open";
    nextVideoPlays();
}

TEST_F(StalledStorage, BlockingReadEndsTheVideoWithinTheStallLimit) {
    const int video = platform_->openVideo((mount_ / "read-stall-clip.mp4").c_str());
    ASSERT_GT(video, 0);
    ASSERT_EQ(waitForOpen(*platform_, video), 0) << "the first bytes open as usual";
    platform_->playVideo(video);
    const auto start = Clock::now();
    int status = 1;
    while (status > 0 && secondsSince(start) < 20.0) {
        ASSERT_TRUE(frame(video)) << "a frame waited for the stalled read";
        status = platform_->videoStatus(video);
    }
    const auto ended = Clock::now();
    EXPECT_LT(status, 0) << "a stalled video counts as failed";
    const std::optional<Clock::time_point> stalled = stallBegan("read");
    ASSERT_TRUE(stalled.has_value()) << "the filesystem logged no stalled read";
    // It ends 5 s after the read stalled (a frame or two of margin, and some for a
    // loaded machine), not before.
    const double after = std::chrono::duration<double>(ended - *stalled).count();
    EXPECT_GT(after, 4.5) << "ended before the stall limit";
    EXPECT_LT(after, 7.0) << "not ended within the stall limit";
    const auto released = Clock::now();
    platform_->releaseVideo(video);
    EXPECT_LT(secondsSince(released), 1.0) << "the release waited for the stuck reader";
    nextVideoPlays();
}

// The checker's probe (check and scan) on a file whose storage stops answering: its
// open blocks, or a read inside its open blocks (the index at the end, past the bytes
// served). The probe ends by itself while the storage still hangs, as the player's
// limits end a song's open or read, and says its storage stopped; the thread it left
// in the kernel goes when the stall ends (TearDown).
TEST_F(StalledStorage, ProbeOfAStalledFileEndsAndSaysItsStorageStopped) {
    ASSERT_TRUE(makeClip(source_ / "index-at-end.mp4", kIndexAtEndArgs)) << "ffmpeg could not make the clip";
    const struct {
        const char* kind;  // of the stall, as the filesystem logs it
        const char* file;
    } cases[] = {{"open", "open-stall-clip.mp4"}, {"read", "read-stall-index-at-end.mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const VideoFacts facts = probeVideo((mount_ / c.file).c_str());
        EXPECT_TRUE(stallBegan(c.kind).has_value()) << "the storage did not stall";
        EXPECT_TRUE(facts.stalled) << "the probe did not give up on the stalled storage";
        EXPECT_FALSE(facts.opened);
    }
}

// A zipped CD+G song on storage that stops answering: the archive is read on the
// open's thread, so a frame never waits for it and the release never waits for the
// stuck read, and the checker's probe gives up on it once a piece has stalled.
TEST_F(StalledStorage, ZippedCdgSongOnStalledStorage) {
    // Longer than the bytes served before a read stalls: 40 s of graphics, stored.
    CdgWriter graphics;
    graphics.colourTable({{0, 0, 0}, {15, 0, 0}});
    graphics.memoryPreset(1);
    graphics.waitUntil(40.0);
    ASSERT_TRUE(
        makeClip(source_ / "tone.mp3", "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a libmp3lame"));
    if (!fs::exists(source_ / "song.zip")) {
        const fs::path part = source_ / ("song.zip.part" + std::to_string(::getpid()));
        ASSERT_TRUE(writeZip(part, {{"song.cdg", graphics.bytes(), ZIP_CM_STORE},
                                    {"song.mp3", readFileBytes<uint8_t>(source_ / "tone.mp3")}}));
        fs::rename(part, source_ / "song.zip");
    }
    ASSERT_GT(fs::file_size(source_ / "song.zip"), std::stoul(kStallAtBytes));

    const int video = platform_->openVideo((mount_ / "open-stall-song.zip").c_str());
    ASSERT_GT(video, 0);
    const auto start = Clock::now();
    while (secondsSince(start) < 2.0) ASSERT_TRUE(frame(video)) << "a frame waited for the archive's open";
    EXPECT_EQ(platform_->videoStatus(video), kVideoOpening);
    const auto released = Clock::now();
    platform_->releaseVideo(video);
    EXPECT_LT(secondsSince(released), 0.5) << "the release waited for the blocked open";

    const VideoFacts facts = probeVideo((mount_ / "read-stall-song.zip").c_str());
    EXPECT_TRUE(stallBegan("read").has_value()) << "the storage did not stall";
    EXPECT_TRUE(facts.stalled) << "the probe did not give up on the stalled archive";
    EXPECT_FALSE(facts.opened);
    nextVideoPlays();
}

}  // namespace
