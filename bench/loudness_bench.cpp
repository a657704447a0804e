// The time and CPU to measure a song's loudness, as the player does while the NEXT
// card shows (it has about 10 s before the song starts): a 5-minute and a
// 10-minute 640x480 H.264 + AAC song, each measured three times; the median wall
// time and the CPU time of that run are printed, with what was measured.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clips.h"
#include "media/loudness.h"
#include "process_figures.h"

namespace {

constexpr int kRuns = 3;

// A song-like clip: a chord with a beat under a moving melody, in stereo.
std::string songClip(int minutes) {
    const std::string file = "loudness_" + std::to_string(minutes) + "min.mp4";
    const std::string seconds = std::to_string(minutes * 60);
    if (!std::filesystem::exists(benchClipDir() / file))
        std::fprintf(stderr, "making %s with ffmpeg...\n", file.c_str());
    return benchClip(
        file.c_str(),
        "-f lavfi -i testsrc2=s=640x480:r=30:d=" + seconds +
            " -f lavfi -i \"aevalsrc=0.2*sin(2*PI*(220+20*sin(2*PI*0.25*t))*t)*(0.6+0.4*sin(2*PI*2*t))"
            "+0.1*sin(2*PI*330*t)+0.05*sin(2*PI*440*t)|0.2*sin(2*PI*(225+20*sin(2*PI*0.2*t))*t)"
            "*(0.6+0.4*sin(2*PI*2*t))+0.1*sin(2*PI*277*t):s=48000:d=" +
            seconds +
            "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest");
}

}  // namespace

int main() {
    std::printf("loudness measurement (libebur128: integrated loudness and true peak, sound stream only)\n");
    for (int minutes : {5, 10}) {
        const std::string clip = songClip(minutes);
        if (clip.empty()) {
            std::printf("%d-minute song: ffmpeg could not make the clip\n", minutes);
            return 1;
        }
        struct Run {
            double wall, cpu;
        };
        std::vector<Run> runs;
        LoudnessFacts facts;
        for (int i = 0; i < kRuns; ++i) {
            const double cpu0 = cpuSeconds(RUSAGE_THREAD);
            const auto t0 = std::chrono::steady_clock::now();
            facts = measureLoudness(clip.c_str());
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            runs.push_back({wall, cpuSeconds(RUSAGE_THREAD) - cpu0});
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
        const Run& median = runs[kRuns / 2];
        const LoudnessGain gain = loudnessGainFor(facts);
        std::printf(
            "%d-minute song: %.2f s wall, %.2f s CPU (median of %d; fastest %.2f s, slowest %.2f s); "
            "%.1f s of sound at %.1f LUFS, true peak %.1f dBTP, gain %+.1f dB\n",
            minutes, median.wall, median.cpu, kRuns, runs.front().wall, runs.back().wall, facts.seconds,
            facts.integratedLufs, facts.truePeakDbtp, gain.gainDb);
        std::printf("figure loudness_measure_s_%dmin %.2f\n", minutes, median.wall);
        std::printf("figure loudness_measure_cpu_s_%dmin %.2f\n", minutes, median.cpu);
        if (!facts.measured) return 1;
    }
    return 0;
}
