// The sound device going away while a song plays, told the way SDL tells it (an
// SDL_AUDIODEVICEREMOVED event for the open device, here pushed into SDL's queue while
// the dummy driver plays): the song plays on with its picture and ends on time, and
// the next song opens a device again and is fed by it. A machine whose start-up found
// no device: the device is looked for again off the thread that opens the songs.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_out.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The clip: 3 s of picture and a tone.
constexpr double kClipSeconds = 3.0;

std::string clip() {
    const auto path = testMediaDir("lost-sound-device") / "picture_tone_3s.mp4";
    if (!makeClip(path,
                  "-f lavfi -i color=c=blue:s=64x48:r=25:d=3 -f lavfi -i sine=frequency=440:duration=3 -ac 2 "
                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac")) {
        return {};
    }
    return path.string();
}

// The output device SDL is playing now; 0 for none. SDL numbers open devices from 1.
SDL_AudioDeviceID playingDevice() {
    for (SDL_AudioDeviceID id = 1; id < 64; id++) {
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) return id;
    }
    return 0;
}

class LostSoundDevice : public ::testing::Test {
protected:
    void SetUp() override {
        video_ = clip();
        if (video_.empty()) GTEST_SKIP() << "the ffmpeg program could not make the clip";
        platform_ = std::make_unique<SdlPlatform>(SdlPlatformOptions{false, false});
        ASSERT_EQ(platform_->init(), 0) << SDL_GetError();
    }
    void TearDown() override {
        if (platform_) platform_->shutdown();
        platform_.reset();
    }
    void frame(int video) {
        platform_->processMessages();
        platform_->clearScreen();
        platform_->drawVideo(0, 0, 640, 480, video);
        platform_->present();
    }
    std::string video_;
    std::unique_ptr<SdlPlatform> platform_;
};

TEST_F(LostSoundDevice, SongPlaysOnToItsEndAndTheNextSongHasSoundAgain) {
    const int video = platform_->openVideo(video_.c_str());
    ASSERT_EQ(waitForOpen(*platform_, video), 0);
    platform_->playVideo(video);
    const Clock::time_point started = Clock::now();
    while (platform_->videoStatus(video) == 1 && platform_->videoPosition(video) < 1000 &&
           secondsSince(started) < 5) {
        frame(video);
    }
    ASSERT_EQ(platform_->videoStatus(video), 1);
    const SDL_AudioDeviceID device = playingDevice();
    ASSERT_NE(device, 0u) << "the song plays through a device";

    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = device;
    removed.adevice.iscapture = 0;
    ASSERT_EQ(SDL_PushEvent(&removed), 1) << SDL_GetError();
    int lastPosition = platform_->videoPosition(video);
    frame(video);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_STOPPED) << "the removed device is closed";

    // The clock goes on from where the sound left it: no step back, no leap.
    int longestStep = 0;
    int positionAtEnd = lastPosition;
    while (platform_->videoStatus(video) == 1 && secondsSince(started) < kClipSeconds + 5) {
        frame(video);
        const int position = platform_->videoPosition(video);
        EXPECT_GE(position, lastPosition) << "the position went back";
        longestStep = std::max(longestStep, position - lastPosition);
        lastPosition = position;
        positionAtEnd = position;
    }
    const double endedAfter = secondsSince(started);
    EXPECT_EQ(platform_->videoStatus(video), 0) << "played to its end, not failed";
    EXPECT_LT(longestStep, 250) << "the clock leapt when the sound went";
    EXPECT_NEAR(endedAfter, kClipSeconds, 0.5) << "the song ends on time";
    EXPECT_GE(positionAtEnd, static_cast<int>(kClipSeconds * 1000) - 100);
    platform_->releaseVideo(video);

    // The next song opens a device again, and its end waits for the sound that device
    // takes: held while the device is paused, reached once it plays again.
    const int next = platform_->openVideo(video_.c_str());
    ASSERT_EQ(waitForOpen(*platform_, next), 0);
    const SDL_AudioDeviceID again = playingDevice();
    ASSERT_NE(again, 0u) << "no device opened for the next song";
    platform_->playVideo(next);
    const Clock::time_point nextStarted = Clock::now();
    while (secondsSince(nextStarted) < 0.3) frame(next);
    SDL_PauseAudioDevice(again, 1);
    while (secondsSince(nextStarted) < kClipSeconds + 1.0) frame(next);
    EXPECT_EQ(platform_->videoStatus(next), 1) << "the song ended without the device taking its sound";
    SDL_PauseAudioDevice(again, 0);
    while (platform_->videoStatus(next) == 1 && secondsSince(nextStarted) < kClipSeconds + 6) frame(next);
    EXPECT_EQ(platform_->videoStatus(next), 0) << "the song ends once its sound has played";
    platform_->releaseVideo(next);
}

// The threads each search for a device began on.
struct SearchThreads {
    std::mutex mutex;
    std::vector<std::thread::id> ids;
    static void seen(void* self) {
        auto* t = static_cast<SearchThreads*>(self);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->ids.push_back(std::this_thread::get_id());
    }
};

// Start-up found no driver and fell back to the dummy one; by the next song a driver
// is there (the dummy driver, named by the environment as a real one would be). The
// song's open starts every driver again on a thread of its own, never on the thread
// that opens the song (the frame loop's, which must not wait for the drivers), and a
// later call on that thread takes up the device found: the song plays through it.
TEST(SoundDeviceSearch, RunsOffTheOpeningThreadAndItsDeviceIsTakenUpLater) {
    const std::string video = clip();
    if (video.empty()) GTEST_SKIP() << "the ffmpeg program could not make the clip";
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const std::string drivers = chosen ? chosen : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto audio = AudioOut::open();
    ASSERT_TRUE(audio->onFallback()) << "start-up did not fall back to the dummy driver";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);

    SearchThreads searches;
    audio->setSearchObserver(&SearchThreads::seen, &searches);
    auto player = VideoPlayer::openInBackground(video.c_str(), audio.get());
    ASSERT_NE(player, nullptr);
    for (int i = 0; i < 2000 && player->status() == kVideoOpening; ++i) {
        player->advance();
        SDL_Delay(5);
    }
    ASSERT_EQ(player->status(), 0) << "the song did not open";
    {
        std::lock_guard<std::mutex> lock(searches.mutex);
        ASSERT_EQ(searches.ids.size(), 1u) << "the open did not look for a device";
        EXPECT_NE(searches.ids[0], std::this_thread::get_id())
            << "the drivers were started on the opening thread";
    }
    EXPECT_FALSE(audio->onFallback()) << "the device found was not taken up";
    ASSERT_NE(audio->device(), 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(audio->device()), SDL_AUDIO_PLAYING);

    // The device found takes the song's sound: its clock runs.
    player->play();
    for (int i = 0; i < 400 && player->positionMs() < 500; ++i) {
        player->advance();
        SDL_Delay(5);
    }
    EXPECT_GE(player->positionMs(), 500) << "the song's sound did not play";
    EXPECT_EQ(player->status(), 1);

    player.reset();
    audio.reset();
    SDL_AudioQuit();  // the drivers were started outside SDL's count of its subsystems
    if (chosen) {
        ::setenv("SDL_AUDIODRIVER", drivers.c_str(), 1);
    } else {
        ::unsetenv("SDL_AUDIODRIVER");
    }
}

}  // namespace
