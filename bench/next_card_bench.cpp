// The NEXT card full screen as the player shows it (the real frame loop, 60 frames per
// second, real waits): the CPU a card frame takes on each canvas, by thread, and how
// long the card stands on the clock.
//
//   next_card_bench [RUNDIR [CANVAS...]]     (RUNDIR defaults to ./run; CANVAS gpu or
//                                             software, both by default)
//
// RUNDIR is a laid-out demo kit whose settings say WindowMode 1, so the card fills the
// display; run it under an X server of the size to measure, for example
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 3840x2160x24" next_card_bench run-full
//
// Each canvas is forced (MELORICA_CANVAS) in a process of its own, twice: once free on
// the machine's cores and once held to two of them. The song is chosen on the waiting
// screen (Enter 0001 Enter); from the card's first frame to the one that starts the
// song the bench counts the CPU of the whole process (getrusage, threads that ended
// too) less Mesa's llvmpipe threads, which draw OpenGL on the CPU here and whose time
// is the GPU's where a GPU draws, and less its own sampler, which reads every thread's
// time from /proc/self/task every 50 ms. Per frame: all of it, the main thread's (the
// frame loop; inside present apart: the upload or swap, which llvmpipe's front end
// and Xvfb's copy make dear here) and the other threads' by name; and the card's wall
// time against its frames at 60 per second.
#include <SDL.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_loop.h"
#include "ffplay_run.h"
#include "figure_line.h"
#include "platform/draw/canvas.h"
#include "platform/sdl_platform.h"
#include "process_figures.h"
#include "timing_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeldCores = 2;         // a small venue PC's share of the machine
constexpr int kWaitingFrames = 60;    // the waiting screen settles before the song is chosen
constexpr int kStateFrameCap = 3000;  // a state that never ends is reported, not waited for
constexpr double kFramesPerSecond = 60.0;
const char* const kSamplerName = "cpu sampler";

AppState gState;  // large: kept off the stack, as the player keeps it

// Every thread's CPU seconds, the largest seen of each, read every 50 ms until stopped.
class ThreadSampler {
public:
    void start() {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kSamplerName);
            while (!stop_.load()) {
                look();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            look();
            ownCpuNs_ = TimingPlatform::threadCpuNs();
        });
    }
    // The times seen, and the sampler's own CPU seconds.
    std::map<int, TaskCpu> stop(double* ownSeconds) {
        stop_ = true;
        thread_.join();
        *ownSeconds = double(ownCpuNs_) / 1e9;
        return seen_;
    }

private:
    void look() {
        for (const auto& [tid, t] : taskCpu(int(getpid()))) seen_[tid] = t;
    }
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::map<int, TaskCpu> seen_;
    int64_t ownCpuNs_ = 0;
};

// "llvmpipe-3" and "llvmpipe-0" are one kind of thread.
std::string threadKind(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end > 0 && end < name.size() && name[end - 1] == '-') --end;
    return end > 0 ? name.substr(0, end) : name;
}

struct CardFigures {
    int frames = 0;
    double wallS = 0;
    double processCpuS = 0;  // getrusage, every thread
    double mainCpuS = 0;
    double mainPresentCpuS = 0;
    double samplerCpuS = 0;
    std::map<std::string, std::pair<int, double>> byKind;  // threads and CPU seconds, main left out
};

bool frame(AppState& s, TimingPlatform& p, KeyScript& script) {
    p.keys = script.next();
    p.beginFrame();
    if (runFrame(s, p) != FrameResult::Continue) {
        std::fprintf(stderr, "next_card_bench: the frame loop ended\n");
        return false;
    }
    return true;
}

// Start-up, the waiting screen, Enter 0001 Enter and the card counted from its first
// frame to the one that starts the song.
bool showCard(CardFigures& f) {
    SdlPlatform sdl;  // paced and with real waits, as the player runs
    TimingPlatform p(sdl, false);
    p.beforePresent = [&sdl] { sdl.canvas()->finish(); };
    p.init();
    AppState& s = gState;
    if (!startUp(s, p) || p.present() != 0) {
        std::fprintf(stderr,
                     "next_card_bench: the player did not start here (data/config.csv, a display?)\n");
        p.shutdown();
        return false;
    }
    const SDL_Rect size = sdl.canvas()->size();
    std::printf("  drawn at %d x %d\n", size.w, size.h);
    s.run.ScreenState = Waiting;  // the logo is not what is measured here
    KeyScript script;
    script.idle(kWaitingFrames);
    script.typeNumber(1);
    bool ok = true;
    for (int n = 0; ok && s.run.ScreenState != Next; ++n) {
        ok = n < kStateFrameCap && frame(s, p, script);
        if (ok && s.run.ScreenState != Waiting && s.run.ScreenState != Next) {
            std::fprintf(stderr, "next_card_bench: song 0001 did not lead to the NEXT card\n");
            ok = false;
        }
    }

    const std::map<int, TaskCpu> before = taskCpu(int(getpid()));
    ThreadSampler sampler;
    sampler.start();
    const double process0 = cpuSeconds();
    const int64_t main0 = TimingPlatform::threadCpuNs();
    const Clock::time_point t0 = Clock::now();
    int64_t presentCpuNs = 0;
    while (ok && s.run.ScreenState == Next && f.frames < kStateFrameCap) {
        ok = frame(s, p, script);
        presentCpuNs += p.presentCpuNs();
        ++f.frames;
    }
    f.wallS = std::chrono::duration<double>(Clock::now() - t0).count();
    f.mainCpuS = double(TimingPlatform::threadCpuNs() - main0) / 1e9;
    f.processCpuS = cpuSeconds() - process0;
    f.mainPresentCpuS = double(presentCpuNs) / 1e9;
    const std::map<int, TaskCpu> seen = sampler.stop(&f.samplerCpuS);
    if (ok && s.run.ScreenState != Playing) {
        std::fprintf(stderr, "next_card_bench: the card did not end within %d frames\n", kStateFrameCap);
        ok = false;
    }
    p.shutdown();

    const int self = int(getpid());
    for (const auto& [tid, t] : seen) {
        if (tid == self || t.name == kSamplerName) continue;
        const auto b = before.find(tid);
        const double spent = t.seconds - (b != before.end() ? b->second.seconds : 0.0);
        auto& kind = f.byKind[threadKind(t.name)];
        ++kind.first;
        kind.second += spent;
    }
    return ok;
}

// One canvas in this process: prints its lines and figures; the process's exit status.
int measureCanvas(const std::string& run, const std::string& canvas, int heldCores) {
    if (heldCores > 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        cpu_set_t held;
        CPU_ZERO(&held);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < heldCores; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &held);
                ++n;
            }
        if (sched_setaffinity(0, sizeof held, &held) != 0) {
            std::fprintf(stderr, "next_card_bench: cannot hold the process to %d cores\n", heldCores);
            return 1;
        }
    }
    setenv("MELORICA_CANVAS", canvas.c_str(), 1);
    if (chdir(run.c_str()) != 0) {
        std::fprintf(stderr, "next_card_bench: cannot enter the run folder %s\n", run.c_str());
        return 1;
    }
    std::printf("\n%s canvas, %s:\n", canvas.c_str(),
                heldCores > 0 ? (std::to_string(heldCores) + " cores").c_str() : "every core");
    CardFigures f;
    if (!showCard(f)) return 1;

    double rasteriserS = 0, othersS = 0;
    int rasteriserThreads = 0;
    for (const auto& [kind, threads] : f.byKind) {
        if (isRasteriserThread(kind)) {
            rasteriserS += threads.second;
            rasteriserThreads += threads.first;
        } else {
            othersS += threads.second;
        }
    }
    const double outsideS = f.processCpuS - rasteriserS - f.samplerCpuS;
    const double frames = double(f.frames);
    auto perFrameMs = [frames](double seconds) { return seconds / frames * 1000.0; };
    std::printf("  %d frames in %.2f s (%.2f s at 60 per second)\n", f.frames, f.wallS,
                frames / kFramesPerSecond);
    std::printf("  CPU per frame outside llvmpipe: %.2f ms\n", perFrameMs(outsideS));
    std::printf("    main thread %.2f ms (inside present %.2f ms)\n", perFrameMs(f.mainCpuS),
                perFrameMs(f.mainPresentCpuS));
    for (const auto& [kind, threads] : f.byKind)
        if (!isRasteriserThread(kind) && threads.second > 0)
            std::printf("    %-16s %.3f ms (%d thread%s)\n", kind.c_str(), perFrameMs(threads.second),
                        threads.first, threads.first == 1 ? "" : "s");
    std::printf("    threads that ended before the sampler's last look: %.3f ms\n",
                perFrameMs(outsideS - f.mainCpuS - othersS));
    std::printf("  left out: llvmpipe %.2f ms (%d threads), the sampler %.3f ms\n", perFrameMs(rasteriserS),
                rasteriserThreads, perFrameMs(f.samplerCpuS));

    const std::string key = canvas + (heldCores > 0 ? "_two_cores" : "");
    printFigure(key + "_cpu_ms_per_frame", perFrameMs(outsideS));
    printFigure(key + "_main_cpu_ms_per_frame", perFrameMs(f.mainCpuS));
    printFigure(key + "_present_cpu_ms_per_frame", perFrameMs(f.mainPresentCpuS));
    printFigure(key + "_others_cpu_ms_per_frame", perFrameMs(outsideS - f.mainCpuS));
    printFigure(key + "_llvmpipe_cpu_ms_per_frame", perFrameMs(rasteriserS));
    printFigure(key + "_wall_s", f.wallS);
    printFigure(key + "_frames", frames, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string run = argc > 1 ? argv[1] : "./run";
    std::vector<std::string> canvases;
    for (int i = 2; i < argc; ++i) canvases.push_back(argv[i]);
    if (canvases.empty()) canvases = {"gpu", "software"};
    for (const std::string& c : canvases)
        if (c != "gpu" && c != "software") {
            std::fprintf(stderr, "usage: next_card_bench [RUNDIR [gpu|software]...]\n");
            return 2;
        }
    const char* display = std::getenv("DISPLAY");
    std::printf("the NEXT card in %s, display %s\n", run.c_str(), display ? display : "(none)");
    int failed = 0;
    for (int heldCores : {0, kHeldCores})
        for (const std::string& canvas : canvases) {
            std::fflush(stdout);
            const pid_t pid = fork();  // each canvas starts SDL and its GL driver afresh
            if (pid == 0) {
                const int status = measureCanvas(run, canvas, heldCores);
                std::fflush(stdout);
                _exit(status);
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "next_card_bench: the %s canvas's run failed\n", canvas.c_str());
                ++failed;
            }
        }
    return failed == 0 ? 0 : 1;
}
