// A drawing job split over horizontal bands of its destination and run at once on a
// few threads of the platform's own. A full-HD frame moves more bytes (a 6 MB
// background, the video's picture, a large turned image) than one core copies in a
// frame's budget; rows of a destination never overlap, so bands need no locking.
// Bands are taken one at a time by whoever is free, the caller too, so a helper
// that is slow to wake (its core busy with the video's decoders) only leaves the
// caller more bands; the caller returns when every band is done.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/thread_roles.h"
#include "platform/draw/software/rotated_blit.h"

class RowWorkers {
public:
    // helpers: threads besides the caller; 0 runs every job on the caller alone.
    explicit RowWorkers(int helpers);
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    // Threads besides the caller a machine of this many cores is given: one core is
    // left to the video's decoders, and past four bands the memory is the limit.
    static int helpersFor(unsigned cores);

    int bands() const { return int(threads_.size()) + 1; }

    // Calls job(first, end) for bands that cover rows [0, rows) once, in no set order,
    // each band at least minRows rows (one band, on the caller, when rows is small).
    template <class Job>
    void run(int rows, int minRows, const Job& job) {
        const int n = std::min(bands() * kBandsPerThread, rows / std::max(1, minRows));
        if (n <= 1) {
            if (rows > 0) job(0, rows);
            return;
        }
        runBands(
            rows, n, [](const void* j, int first, int end) { (*static_cast<const Job*>(j))(first, end); },
            &job);
    }

private:
    // More bands than threads: a thread that starts late still finds work, and a
    // thread that is held up holds little.
    static constexpr int kBandsPerThread = 2;
    using Call = void (*)(const void* job, int first, int end);
    void runBands(int rows, int bands, Call call, const void* job);
    void helperLoop();
    // Takes and draws bands of the job of generation until none is left.
    void drawBands(uint32_t generation, Call call, const void* job, int rows, int bands);
    static void band(int rows, int bands, int index, int& first, int& end);

    JoinedThreads threads_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a new job, or the end
    std::condition_variable done_;  // the last band of a job is done
    // The job in hand, written under mutex_ before generation_ moves.
    Call call_ = nullptr;
    const void* job_ = nullptr;
    int rows_ = 0;
    int bands_ = 0;
    std::atomic<uint64_t> generation_{0};
    // The next band to take: the job's generation in the high half, the band in the
    // low, so a thread still holding an older job can never take a newer job's band.
    std::atomic<uint64_t> next_{0};
    std::atomic<int> pending_{0};  // bands of the job in hand not done yet
    bool quit_ = false;
};

// The platform's own loops over bands of the destination's rows, on workers (null:
// the caller alone). A band is only split off when it has kBandPixels pixels or more:
// smaller jobs cost more to hand over than to draw.
constexpr int kBandPixels = 16384;

void copyStraightInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, int x, int y);
void blitStraightInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, int x, int y,
                         BlitModulation mod);
// As blitRotated, in bands of the rows the turned source reaches.
void blitRotatedInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, double x, double y,
                        double cx, double cy, double scale, double angle, BlitModulation mod);
// Every pixel of dst set to value.
void fillInBands(RowWorkers* workers, PixelBuffer dst, uint32_t value);
// Calls job(first, end) over bands of rows [first, end) of a destination width wide.
template <class Job>
void forRowBands(RowWorkers* workers, int first, int end, int width, const Job& job) {
    if (end <= first) return;
    if (workers == nullptr) {
        job(first, end);
        return;
    }
    workers->run(end - first, std::max(1, kBandPixels / std::max(1, width)),
                 [&](int a, int b) { job(first + a, first + b); });
}
