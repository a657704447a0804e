// Drawing split over rows on helper threads: every row drawn exactly once, whatever
// the split, and the banded loops leave the same pixels as the loops run whole.
#include "platform/draw/software/row_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RowWorkers, EveryRowIsDrawnExactlyOnceWhateverTheSplit) {
    struct Case {
        int helpers, rows, minRows;
    };
    // The odd splits matter most here: 7 rows do not divide evenly among 3 helpers, 3 rows are
    // fewer than the minimum of 10, no helpers leaves the whole job to the caller, and 0 rows must
    // count nothing.
    const Case cases[] = {{3, 1080, 45}, {3, 7, 1},   {3, 5, 2}, {1, 1081, 100},
                          {2, 3, 10},    {0, 480, 1}, {3, 0, 1}};
    for (const Case& c : cases) {
        RowWorkers workers(c.helpers);
        // The counters start at zero and are atomic because several threads may call the lambda at
        // once. They are not cleared between jobs, so a correct run leaves exactly 200 in each.
        std::vector<std::atomic<int>> drawn(size_t(c.rows));
        // Many jobs back to back: a helper still waking from one job must not take
        // the next one's rows twice or miss them.
        for (int job = 0; job < 200; ++job) {
            // The range is half open, and first == end is accepted as an empty share. A failed
            // ASSERT leaves only the lambda, so its rows stay uncounted and the totals below fail
            // as well.
            workers.run(c.rows, c.minRows, [&](int first, int end) {
                ASSERT_LE(0, first);
                ASSERT_LE(first, end);
                ASSERT_LE(end, c.rows);
                for (int row = first; row < end; ++row) drawn[size_t(row)].fetch_add(1);
            });
        }
        // Reading the totals straight away relies on run() returning only once the job's rows are
        // done.
        for (int row = 0; row < c.rows; ++row)
            ASSERT_EQ(drawn[size_t(row)].load(), 200)
                << c.helpers << " helpers, " << c.rows << " rows, row " << row;
    }
}

// A destination larger than a band many times over, random opaque pixels.
struct Canvas {
    // The pitch is counted in pixels and leaves 8 unused ones after each row of 733. Comparing
    // whole vectors includes them, so a loop that writes past the width in only one variant is
    // caught.
    int w = 733, h = 517, pitch = 741;
    std::vector<uint32_t> pixels;
    explicit Canvas(uint32_t seed) : pixels(size_t(pitch) * size_t(h)) {
        // The same seed gives the same pixels, so Canvas(5) can be built again as the untouched
        // starting picture.
        std::mt19937 rng(seed);
        for (uint32_t& p : pixels) p = rng() | 0xFF000000u;
    }
    PixelBuffer buffer() { return PixelBuffer{pixels.data(), w, h, pitch}; }
};

TEST(RowWorkers, BandedLoopsLeaveTheSamePixelsAsWholeOnes) {
    std::mt19937 rng(11);
    const int sw = 611, sh = 389;
    std::vector<uint32_t> image(size_t(sw) * size_t(sh));
    for (uint32_t& p : image) p = rng();  // every alpha
    const ConstPixelBuffer src{image.data(), sw, sh, sw};
    // The mask has one byte per visible pixel and no row padding, so its rows are 733 apart while
    // the canvas rows are 741 apart.
    std::vector<uint8_t> blocked(size_t(733) * 517);
    for (uint8_t& b : blocked) b = rng() % 5 == 0 ? 255 : 0;
    BlitModulation blend;
    blend.blend = BlitBlend::Alpha;
    blend.r = 200, blend.a = 180;
    blend.skip = blocked.data();
    BlitModulation light;
    light.blend = BlitBlend::Add;

    struct Draw {
        const char* name;
        // Plain function pointers accept only lambdas without captures, so everything a draw needs
        // comes in as an argument, and each lambda uses just the modulation it wants.
        void (*whole)(PixelBuffer, ConstPixelBuffer, const BlitModulation&, const BlitModulation&);
        void (*banded)(RowWorkers*, PixelBuffer, ConstPixelBuffer, const BlitModulation&,
                       const BlitModulation&);
    };
    const Draw draws[] = {
        {"copy, partly outside",
         [](PixelBuffer d, ConstPixelBuffer s, const BlitModulation&, const BlitModulation&) {
             // The 611 x 389 image placed at -40, 300 covers columns 0 to 570 and rows 300 to 516
             // of the canvas; the rest is clipped at the left and bottom.
             copyStraight(d, s, -40, 300);
         },
         [](RowWorkers* w, PixelBuffer d, ConstPixelBuffer s, const BlitModulation&, const BlitModulation&) {
             copyStraightInBands(w, d, s, -40, 300);
         }},
        {"blend with a mask",
         [](PixelBuffer d, ConstPixelBuffer s, const BlitModulation& b, const BlitModulation&) {
             blitStraight(d, s, 70, -20, b);
         },
         [](RowWorkers* w, PixelBuffer d, ConstPixelBuffer s, const BlitModulation& b,
            const BlitModulation&) { blitStraightInBands(w, d, s, 70, -20, b); }},
        {"turned and enlarged, light added",
         [](PixelBuffer d, ConstPixelBuffer s, const BlitModulation&, const BlitModulation& l) {
             // The fractional position makes the result depend on rounding, so a band starting
             // partway down must reach the same source positions as the whole loop.
             blitRotated(d, s, 360.5, 250.25, 300, 190, 1.3, 0.7, l);
         },
         [](RowWorkers* w, PixelBuffer d, ConstPixelBuffer s, const BlitModulation&,
            const BlitModulation& l) { blitRotatedInBands(w, d, s, 360.5, 250.25, 300, 190, 1.3, 0.7, l); }},
        {"turned with a mask",
         [](PixelBuffer d, ConstPixelBuffer s, const BlitModulation& b, const BlitModulation&) {
             blitRotated(d, s, 100, 400, 0, 0, 0.9, -2.1, b);
         },
         [](RowWorkers* w, PixelBuffer d, ConstPixelBuffer s, const BlitModulation& b,
            const BlitModulation&) { blitRotatedInBands(w, d, s, 100, 400, 0, 0, 0.9, -2.1, b); }},
        {"fill",
         [](PixelBuffer d, ConstPixelBuffer, const BlitModulation&, const BlitModulation&) {
             for (int y = 0; y < d.height; ++y) std::fill_n(d.pixels + y * d.pitch, d.width, 0xFF102030u);
         },
         [](RowWorkers* w, PixelBuffer d, ConstPixelBuffer, const BlitModulation&, const BlitModulation&) {
             fillInBands(w, d, 0xFF102030u);
         }},
    };
    RowWorkers workers(3);
    for (const Draw& d : draws) {
        Canvas whole(5), banded(5);
        d.whole(whole.buffer(), src, blend, light);
        d.banded(&workers, banded.buffer(), src, blend, light);
        // Without this check, two loops that both drew nothing would pass the comparison below.
        EXPECT_NE(whole.pixels, Canvas(5).pixels) << d.name << ": drew nothing";
        EXPECT_EQ(whole.pixels, banded.pixels) << d.name;
    }

    // The mask given as its open runs: the same pixels as its bytes, banded or whole.
    std::vector<int32_t> first, runs;
    findOpenRuns(blocked.data(), 733, 517, first, runs);
    BlitModulation byRuns = blend;
    // With the bytes removed, only the runs describe the mask. They point into first and runs,
    // which must stay unchanged until the draws are done.
    byRuns.skip = nullptr;
    byRuns.openFirst = first.data(), byRuns.openRuns = runs.data();
    Canvas bytes(5), whole(5), banded(5);
    blitRotated(bytes.buffer(), src, 100, 400, 0, 0, 0.9, -2.1, blend);
    blitRotated(whole.buffer(), src, 100, 400, 0, 0, 0.9, -2.1, byRuns);
    blitRotatedInBands(&workers, banded.buffer(), src, 100, 400, 0, 0, 0.9, -2.1, byRuns);
    EXPECT_EQ(bytes.pixels, whole.pixels);
    EXPECT_EQ(whole.pixels, banded.pixels);
}

}  // namespace

// The helpers show as "row helper" threads while the workers live, and are gone after.
TEST(RowWorkers, HelpersShowByTheirRolesNameUntilTheOwnerEnds) {
    // Linux lists each thread of the process as a directory whose comm file holds its name.
    // getline drops the newline, which the exact comparison needs; a thread that ends during the
    // scan gives an empty name and is not counted.
    auto rowHelpers = [] {
        int n = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "row helper") ++n;
        }
        return n;
    };
    const int before = rowHelpers();
    {
        RowWorkers workers(3);
        // Each helper names itself as it starts.
        for (int i = 0; i < 200 && rowHelpers() < before + 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(rowHelpers(), before + 3);
    }
    // There is no polling here: the helpers must be gone by the time the destructor returns.
    EXPECT_EQ(rowHelpers(), before);
}
