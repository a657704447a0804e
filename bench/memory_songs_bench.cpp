// Memory song by song: opens, plays 3 s of (drawing at 60 frames per second) and
// releases 20 short clips back to back, as an evening of songs does, and prints the
// resident memory, open file descriptors and threads after each song. The figure is
// the growth from the 2nd to the 20th; the lines between show whether it levels off
// (the allocator keeping freed blocks) or climbs song by song (a leak), and the heap
// in use (all arenas) beside the resident size tells the two apart.
// The process is set up as the player's is (two malloc arenas among other things):
// with glibc's default of eight arenas a core, the songs' threads spread over some
// twenty arenas, each keeping its top of a few MB that malloc_trim leaves resident.
//
//   memory_songs_bench   (clips are made with ffmpeg under /tmp/melorica-bench)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "figure_line.h"
#include "platform/audio_out.h"
#include "platform/process_setup.h"
#include "platform/test_media.h"
#include "platform/video_player.h"
#include "process_figures.h"

namespace {

constexpr int kSongs = 20;
constexpr int kPlayFrames = 3 * 60;  // 3 s at 60 frames per second
constexpr std::chrono::microseconds kFrame(16667);

struct Clip {
    const char* file;
    const char* args;
};

// Different containers and codecs in turn, 5 s each.
const Clip kClips[] = {
    {"songs_h264_aac.mp4",
     "-f lavfi -i testsrc2=s=640x480:r=30:d=5 -f lavfi -i sine=frequency=440:duration=5 "
     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest"},
    {"songs_mpeg1_mp2.mpg",
     "-f lavfi -i testsrc2=s=352x240:r=30:d=5 -f lavfi -i sine=frequency=330:duration=5 "
     "-c:v mpeg1video -b:v 1500k -c:a mp2 -ac 2 -f mpeg -shortest"},
    {"songs_vp8_vorbis.webm",
     "-f lavfi -i testsrc2=s=480x360:r=30:d=5 -f lavfi -i sine=frequency=550:duration=5 "
     "-c:v libvpx -deadline realtime -c:a libvorbis -ac 2 -shortest"},
    {"songs_h264_444.mkv",
     "-f lavfi -i testsrc2=s=642x362:r=25:d=5 -f lavfi -i sine=frequency=660:duration=5 "
     "-c:v libx264 -preset veryfast -pix_fmt yuv444p -c:a aac -ac 2 -shortest"},
};

// Prints the process's figures at the moment and returns them.
ProcessFigures report(const char* when) {
    const ProcessFigures now = sampleProcess();
    const long heapKb = long(mallinfo2().uordblks / 1024);
    std::printf("%-16s RSS %6ld kB  (peak %6ld kB)  heap in use %6ld kB  fds %3d  threads %3d\n", when,
                now.rssKb, now.hwmKb, heapKb, now.fds, now.threads);
    std::fflush(stdout);
    return now;
}

}  // namespace

int main() {
    setUpPlatformProcess();
    std::vector<std::string> clips;
    for (const Clip& c : kClips) {
        clips.push_back(benchClip(c.file, c.args));
        if (clips.back().empty()) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", c.file);
            return 1;
        }
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    auto audio = AudioOut::open();
    Canvas canvas;  // the back buffer as the player draws it
    SDL_Renderer* renderer = canvas.renderer;
    if (!renderer) {
        std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        return 1;
    }
    report("before songs");
    ProcessFigures after2, afterLast;
    for (int song = 1; song <= kSongs; song++) {
        const std::string& path = clips[static_cast<size_t>(song - 1) % clips.size()];
        auto video = VideoPlayer::open(path.c_str(), audio.get());
        if (!video) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        video->play();
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kPlayFrames; frame++) {
            video->advance();  // the start of a frame, as the platform's message pump does it
            if (video->status() != 1) break;
            canvas.clear();
            video->draw(renderer, SDL_Rect{0, 0, 640, 480});
            SDL_RenderFlush(renderer);
            next += kFrame;
            std::this_thread::sleep_until(next);
        }
        // As the frame loop does when a song ends: pause, seek to 5 s, release.
        video->pause();
        video->seekMs(5000);
        video.reset();
        const std::string when = "after song " + std::to_string(song);
        const ProcessFigures now = report(when.c_str());
        if (song == 2) after2 = now;
        if (song == kSongs) afterLast = now;
    }
    const long growth = afterLast.rssKb - after2.rssKb;
    std::printf("RSS growth from song 2 to song 20: %ld kB (goal: within 5 MB)\n", growth);
    printFigure("rss_growth_kb", double(growth), 0);
    printFigure("fd_growth", afterLast.fds - after2.fds, 0);
    printFigure("thread_growth", afterLast.threads - after2.threads, 0);
    audio.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
