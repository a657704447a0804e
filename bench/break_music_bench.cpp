// Break music's cost: the CPU it takes while it plays at the device's pace (the
// waiting screen's own drawing is player_frames_bench's), and the memory over 200
// tracks played one after another (pulled as fast as they decode).
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "media/break_music.h"
#include "platform/audio_out.h"
#include "platform/break_music_out.h"
#include "process_figures.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPacedSeconds = 10.0;
constexpr int kTracks = 200;

// A music-like stereo track at 44.1 kHz (the device plays 48 kHz: it is resampled, as
// most venues' mp3s are).
std::string musicTrack(const char* file, int seconds) {
    // The two channels peak at 0.2 + 0.1 = 0.3 of full scale, so nothing clips. A track already in
    // the folder is reused whatever the arguments here, so a changed sound or length needs a new
    // file name.
    return benchClip(
        file,
        "-f lavfi -i \"aevalsrc=0.2*sin(2*PI*(220+20*sin(2*PI*0.25*t))*t)*(0.6+0.4*sin(2*PI*2*t))"
        "+0.1*sin(2*PI*330*t)|0.2*sin(2*PI*(225+20*sin(2*PI*0.2*t))*t)+0.1*sin(2*PI*277*t)"
        ":s=44100:d=" +
            std::to_string(seconds) + "\" -c:a libmp3lame -b:a 192k");
}

// Gives the whole process's CPU seconds per wall second: 0.05 s of CPU in 10 s gives 0.005 of a
// core. The measuring thread sleeps meanwhile and adds next to nothing.
double pacedCpu(const std::string& track) {
    const fs::path dir = benchClipDir() / "break-music-paced";
    fs::create_directories(dir);
    std::error_code ec;
    fs::copy_file(track, dir / "track.mp3", fs::copy_options::skip_existing, ec);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    double cores = NAN;
    {
        // This scope ends before SDL's audio is shut down. The music is declared after the output
        // it refers to, so it is destroyed first.
        std::unique_ptr<AudioOut> audio = AudioOut::open();
        BreakMusicOut music(*audio, dir.c_str(), 1);
        music.setLevel(true, 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // listed, measured, playing
        // Counting starts only here, which leaves the start-up work out of the figure.
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Divided by the measured time, as a sleep may last longer than asked.
        cores = (cpuSeconds() - cpu0) / wall;
        std::printf("paced: %s at %d Hz (%s driver), %.4f of a core over %.0f s\n",
                    audio->device() ? "device" : "none", audio->spec().freq,
                    SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no", cores, wall);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return cores;
}

void memoryOverTracks(const std::string& track) {
    const fs::path dir = benchClipDir() / "break-music-200";
    fs::create_directories(dir);
    for (int i = 0; i < kTracks; i++) {
        // Counting from 1000 gives track1000 to track1199, all of one length, so name order is
        // number order.
        const fs::path p = dir / ("track" + std::to_string(1000 + i) + ".mp3");
        std::error_code ec;
        // A link saves the space of 200 copies. Where it fails, ec leads to a real copy on the
        // next line.
        if (!fs::exists(p)) fs::create_hard_link(track, p, ec);
        if (ec) fs::copy_file(track, p, fs::copy_options::skip_existing, ec);
    }
    SoundFormat format;  // 48 kHz stereo float, the device's usual
    BreakMusic music(dir.c_str(), format, 7);
    music.setLevel(true, 0.0);
    // 8 bytes a frame: two channels of 4-byte floats.
    std::vector<uint8_t> buf(static_cast<size_t>(format.bufferFrames) * 8);
    long rssAt20 = -1;
    const auto t0 = std::chrono::steady_clock::now();
    // Runs until track 201 starts, so that 200 lie behind it, or until 240 s have passed.
    while (music.tracksStarted() < kTracks + 1 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(240)) {
        if (music.pull(buf.data(), static_cast<int>(buf.size())) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Taken once, when track 21 starts, so early allocations are not counted as growth.
        if (rssAt20 < 0 && music.tracksStarted() > 20) rssAt20 = sampleProcess().rssKb;
    }
    const long rssAt200 = sampleProcess().rssKb;
    std::printf("memory: %d tracks started, RSS %ld kB after 20, %ld kB after %d (peak %ld kB)\n",
                music.tracksStarted(), rssAt20, rssAt200, kTracks, sampleProcess().hwmKb);
    // A run cut short by the time limit prints its line above but records no figures.
    if (music.tracksStarted() <= kTracks) return;
    printFigure("break_music_rss_kb_20_tracks", static_cast<double>(rssAt20), 0);
    printFigure("break_music_rss_kb_200_tracks", static_cast<double>(rssAt200), 0);
    printFigure("break_music_rss_growth_kb", static_cast<double>(rssAt200 - rssAt20), 0);
}

}  // namespace

int main() {
    // 60 s outlasts the 2 s wait and 10 s measurement, so no track change falls within them.
    const std::string longTrack = musicTrack("break_music_60s.mp3", 60);
    const std::string shortTrack = musicTrack("break_music_2s.mp3", 2);
    if (longTrack.empty() || shortTrack.empty()) {
        std::printf("ffmpeg could not make the tracks\n");
        return 1;
    }
    printFigure("break_music_cpu_cores", pacedCpu(longTrack), 4);
    memoryOverTracks(shortTrack);
    return 0;
}
