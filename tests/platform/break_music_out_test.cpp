// Break music at the sound device (SDL's dummy driver, paused, the test pulling the
// mix as the device would): heard within the 2 s fade, exact silence once lowered as
// under a song, the host's volume on top of its level, and after the device is lost,
// silence until a device is found and the next raise plays on it; a track on storage
// that stops answering skipped.
#include "platform/break_music_out.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/test_media.h"

namespace {

class BreakMusicAtTheDevice : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testMediaDir("break-music-device") / "bgm";
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(makeClip(folder_ / "tone.mp3",
                             "-f lavfi -i sine=frequency=440:duration=20 -ac 2 -c:a libmp3lame -b:a 128k"));
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        audio_ = AudioOut::open();
        ASSERT_NE(audio_->device(), 0u);
        if (audio_->spec().format != AUDIO_F32SYS) GTEST_SKIP() << "the device does not take float samples";
        SDL_PauseAudioDevice(audio_->device(), 1);  // the test pulls the mix itself
        rate_ = audio_->spec().freq;
        channels_ = audio_->spec().channels;
    }
    void TearDown() override {
        audio_.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Seconds of the mix, pulled buffer by buffer as the device pulls; a buffer the
    // reader has not filled yet is pulled again (the test runs faster than the device).
    std::vector<float> pull(double seconds) {
        std::vector<float> out;
        std::vector<float> buf(static_cast<size_t>(audio_->spec().samples) * channels_);
        const long frames = std::lround(seconds * rate_);
        while (static_cast<long>(out.size()) < frames * channels_) {
            audio_->mix(reinterpret_cast<Uint8*>(buf.data()), static_cast<int>(buf.size() * sizeof(float)));
            out.insert(out.end(), buf.begin(), buf.end());
            SDL_Delay(1);
        }
        out.resize(static_cast<size_t>(frames * channels_));
        return out;
    }
    static double rmsDb(const std::vector<float>& s, size_t from = 0) {
        double sum = 0.0;
        for (size_t i = from; i < s.size(); i++) sum += double(s[i]) * s[i];
        const double ms = sum / double(std::max<size_t>(1, s.size() - from));
        return ms > 0.0 ? 10.0 * std::log10(ms) : -200.0;
    }
    // Waits (a bound, not a timing check) for the reader to have sound ready.
    void waitForSound(BreakMusicOut& music) {
        for (int i = 0; i < 500 && (!music.music() || music.music()->tracksStarted() == 0); i++)
            SDL_Delay(10);
        SDL_Delay(100);
    }

    std::filesystem::path folder_;
    std::unique_ptr<AudioOut> audio_;
    int rate_ = 48000, channels_ = 2;
};

TEST_F(BreakMusicAtTheDevice, HeardWithinTheFadeSilentOnceLoweredAndTheVolumeOnTop) {
    BreakMusicOut music(*audio_, folder_.c_str(), 1);
    EXPECT_LT(rmsDb(pull(0.5)), -70.0) << "silent until raised";
    waitForSound(music);
    music.setLevel(true, 2000);
    const std::vector<float> fadeIn = pull(2.0);
    EXPECT_GT(
        rmsDb(std::vector<float>(fadeIn.begin() + rate_ * channels_ / 2, fadeIn.begin() + rate_ * channels_)),
        -45.0)
        << "heard in the fade's second half second";
    const double full = rmsDb(pull(1.0));
    EXPECT_NEAR(full, kBreakMusicTargetLufs - 2.3, 1.5) << "a sine at -22 LUFS";

    music.setVolumeDb(-20);
    const std::vector<float> quieter = pull(0.5);
    EXPECT_NEAR(rmsDb(quieter, quieter.size() / 2), full - 20.0, 1.0) << "Page Down acts on it too";
    music.setVolumeDb(kSoundSilentDb);
    const std::vector<float> muted = pull(0.5);
    EXPECT_LT(rmsDb(muted, muted.size() / 2), -70.0);
    music.setVolumeDb(0);

    music.setLevel(false, 0);
    EXPECT_LT(rmsDb(pull(1.0)), -70.0) << "silent under a song";
}

TEST_F(BreakMusicAtTheDevice, ALostDeviceIsSilenceThenTheNextRaisePlaysOnTheDeviceFound) {
    BreakMusicOut music(*audio_, folder_.c_str(), 2);
    waitForSound(music);
    music.setLevel(true, 0);
    EXPECT_GT(rmsDb(pull(0.5)), -40.0);
    audio_->deviceRemoved(audio_->device());
    EXPECT_EQ(music.music(), nullptr) << "the music made for the lost device is gone";
    music.setLevel(true, 0);  // starts looking for a device, never waiting
    audio_->finishSearch();
    ASSERT_NE(audio_->device(), 0u);
    SDL_PauseAudioDevice(audio_->device(), 1);
    music.setLevel(true, 0);
    ASSERT_NE(music.music(), nullptr) << "made again for the device found";
    waitForSound(music);
    EXPECT_GT(rmsDb(pull(0.5)), -40.0) << "it plays on the new device";
}

}  // namespace

// ---- A track on storage that stops answering -----------------------------------------------

// A small FUSE filesystem (tests/support/stall_fs.py) shows the track under three
// names: as it is, one whose open blocks and one whose reads block after its first
// bytes. The reader stuck on either is given up within kReadStallSeconds and a new
// one plays the folder without it; the device's pull never waits.
class BreakMusicOnAStalledShare : public BreakMusicAtTheDevice {
protected:
    void SetUp() override {
        BreakMusicAtTheDevice::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        mount_ = testMediaDir("break-music-stall-mount") / std::to_string(::getpid());
        std::filesystem::create_directories(mount_);
        ::umount2(mount_.c_str(), MNT_DETACH);
        const std::filesystem::path script =
            std::filesystem::path(MELORICA_SOURCE_DIR) / "tests" / "support" / "stall_fs.py";
        fsPid_ = ::fork();
        if (fsPid_ == 0) {
            ::setenv("STALL_AT", "32768", 1);
            const int devNull = ::open("/dev/null", O_WRONLY);
            if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder_.c_str(), mount_.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !std::filesystem::exists(mount_ / "release"); ++i) SDL_Delay(50);
        if (!std::filesystem::exists(mount_ / "release")) GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    void TearDown() override {
        if (fsPid_ > 0) {
            std::ifstream(mount_ / "release").get();  // ends every stall
            ::umount2(mount_.c_str(), MNT_DETACH);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(fsPid_, &status, WNOHANG) == 0; ++i) SDL_Delay(50);
            if (::waitpid(fsPid_, &status, WNOHANG) == 0) {
                ::kill(fsPid_, SIGKILL);
                ::waitpid(fsPid_, &status, 0);
            }
        }
        BreakMusicAtTheDevice::TearDown();
    }
    std::filesystem::path mount_;
    pid_t fsPid_ = -1;
};

TEST_F(BreakMusicOnAStalledShare, EachStalledTrackIsSkippedAndTheGoodOnePlays) {
    std::vector<float> buf(static_cast<size_t>(audio_->spec().samples) * channels_);
    {
        BreakMusicOut music(*audio_, mount_.c_str(), 4);
        music.setLevel(true, 0);
        double longestMix = 0.0;
        double heardAfterSkips = -200.0;
        const Uint64 start = SDL_GetTicks64();
        // A bound, not a timing check: two stalls of kReadStallSeconds each and the good track.
        while (SDL_GetTicks64() - start < 30000) {
            const Uint64 t0 = SDL_GetPerformanceCounter();
            audio_->mix(reinterpret_cast<Uint8*>(buf.data()), static_cast<int>(buf.size() * sizeof(float)));
            longestMix = std::max(longestMix,
                                  double(SDL_GetPerformanceCounter() - t0) / SDL_GetPerformanceFrequency());
            music.service();  // as each frame does
            if (music.passedOver().size() == 2) {
                heardAfterSkips = std::max(heardAfterSkips, rmsDb(buf));
                if (heardAfterSkips > -40.0) break;
            }
            SDL_Delay(5);
        }
        ASSERT_EQ(music.passedOver().size(), 2u) << "the open that blocks and the read that blocks";
        for (const std::string& t : music.passedOver())
            EXPECT_NE(t.find("-stall-tone.mp3"), std::string::npos) << t;
        EXPECT_GT(heardAfterSkips, -40.0) << "the track that answers plays";
        EXPECT_LT(longestMix, 0.05) << "the device's pull never waits for the share";
        std::ifstream(mount_ / "release").get();  // the stuck readers end, so the music closes at once
    }
}
