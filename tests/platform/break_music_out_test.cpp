// Break music at the sound device (SDL's dummy driver, paused, the test pulling the
// mix as the device would): heard within the 2 s fade, exact silence once lowered as
// under a song, the host's volume on top of its level, and after the device is lost,
// silence until a device is found and the next raise plays on it.
#include "platform/break_music_out.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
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
