#include "platform/draw/software/row_workers.h"

#include <chrono>

#include "media/thread_roles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A frame's jobs come close together: a helper that has just drawn a band waits this
// long for the next one before it sleeps, so most jobs of a frame find it awake.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);

inline void relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Rows [first, end) of b as a buffer of their own.
PixelBuffer rowsOf(const PixelBuffer& b, int first, int end) {
    return PixelBuffer{b.pixels + ptrdiff_t(first) * b.pitch, b.width, end - first, b.pitch};
}

// The skip mask for rows from first on: it has a byte per pixel of the whole width;
// the open runs a row index per row.
BlitModulation fromRow(BlitModulation mod, const PixelBuffer& b, int first) {
    if (mod.skip) mod.skip += ptrdiff_t(first) * b.width;
    if (mod.openFirst) mod.openFirst += first;
    return mod;
}

}  // namespace

RowWorkers::RowWorkers(int helpers) {
    for (int i = 0; i < helpers; ++i) threads_.start(thread_roles::kRowHelper, [this] { helperLoop(); });
}

RowWorkers::~RowWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    threads_.joinAll();
}

int RowWorkers::helpersFor(unsigned cores) {
    return cores <= 1 ? 0 : int(std::min(3u, cores - 1));
}

void RowWorkers::band(int rows, int bands, int index, int& first, int& end) {
    first = int(int64_t(rows) * index / bands);
    end = int(int64_t(rows) * (index + 1) / bands);
}

void RowWorkers::runBands(int rows, int bands, Call call, const void* job) {
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        job_ = job;
        rows_ = rows;
        bands_ = bands;
        pending_.store(bands, std::memory_order_relaxed);
        generation = uint32_t(generation_.fetch_add(1, std::memory_order_relaxed) + 1);
        next_.store(uint64_t(generation) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    drawBands(generation, call, job, rows, bands);
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    while (pending_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until) relax();
    if (pending_.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
}

void RowWorkers::drawBands(uint32_t generation, Call call, const void* job, int rows, int bands) {
    for (;;) {
        uint64_t next = next_.load(std::memory_order_acquire);
        int index = 0;
        do {
            if (uint32_t(next >> 32) != generation) return;  // a newer job: this one is done
            index = int(uint32_t(next));
            if (index >= bands) return;
        } while (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel));
        int first = 0, end = 0;
        band(rows, bands, index, first, end);
        call(job, first, end);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void RowWorkers::helperLoop() {
    uint64_t seen = 0;
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
        while (generation_.load(std::memory_order_acquire) == seen &&
               std::chrono::steady_clock::now() < until)
            relax();
        Call call = nullptr;
        const void* job = nullptr;
        int rows = 0, bands = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || generation_.load(std::memory_order_acquire) != seen; });
            if (quit_) return;
            seen = generation_.load(std::memory_order_acquire);
            call = call_, job = job_, rows = rows_, bands = bands_;
        }
        drawBands(uint32_t(seen), call, job, rows, bands);
    }
}

void copyStraightInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, int x, int y) {
    forRowBands(workers, std::max(0, y), std::min(dst.height, y + src.height), dst.width,
                [&](int first, int end) { copyStraight(rowsOf(dst, first, end), src, x, y - first); });
}

void blitStraightInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, int x, int y,
                         BlitModulation mod) {
    forRowBands(workers, std::max(0, y), std::min(dst.height, y + src.height), dst.width,
                [&](int first, int end) {
                    blitStraight(rowsOf(dst, first, end), src, x, y - first, fromRow(mod, dst, first));
                });
}

void blitRotatedInBands(RowWorkers* workers, PixelBuffer dst, ConstPixelBuffer src, double x, double y,
                        double cx, double cy, double scale, double angle, BlitModulation mod) {
    // The bands split the rows this turn reaches, not the rows any turn could: the
    // a wide image lying flat covers a quarter of its circle's rows.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!turnedBox(dst.width, dst.height, src.width, src.height, x, y, cx, cy, scale, angle, x0, y0, x1, y1))
        return;
    forRowBands(workers, y0, y1, x1 - x0, [&](int first, int end) {
        blitRotated(rowsOf(dst, first, end), src, x, y - first, cx, cy, scale, angle,
                    fromRow(mod, dst, first));
    });
}

void fillInBands(RowWorkers* workers, PixelBuffer dst, uint32_t value) {
    forRowBands(workers, 0, dst.height, dst.width, [&](int first, int end) {
        for (int row = first; row < end; ++row)
            std::fill_n(dst.pixels + ptrdiff_t(row) * dst.pitch, dst.width, value);
    });
}
