/*
 * Copies a drawn area aside and later restores it, whole or only where it was written over. Both
 * paths end by marking the area as equal to the copy, which later writes then narrow row by row.
 */
#include "platform/draw/software/repeated_draws.h"

#include <cstring>

#include "platform/draw/software/row_workers.h"

void RepeatedDraws::keep(PixelBuffer area, RowWorkers* workers) {
    kept_.resize(size_t(area.width) * size_t(area.height));
    const PixelBuffer to{kept_.data(), area.width, area.height, area.width};
    copyStraightInBands(workers, to, ConstPixelBuffer{area.pixels, area.width, area.height, area.pitch}, 0,
                        0);
    // settle() moves the run out of held_ only after this call, so it is still the one just drawn.
    keptRun_ = held_;
    keptW_ = area.width, keptH_ = area.height;
    keptValid_ = true;
    nothingWritten();
}

void RepeatedDraws::putBack(PixelBuffer area, RowWorkers* workers) {
    const ConstPixelBuffer from{kept_.data(), keptW_, keptH_, keptW_};
    if (!matchesKept_) {
        copyStraightInBands(workers, area, from, 0, 0);
    } else {
        forRowBands(workers, dirtyY0_, dirtyY1_, keptW_, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const int x0 = dirtyX0_[size_t(y)], x1 = dirtyX1_[size_t(y)];
                // Rows between two written places may be clean, with x0 above x1, and are left
                // alone.
                if (x0 < x1)
                    std::memcpy(area.pixels + ptrdiff_t(y) * area.pitch + x0,
                                from.pixels + ptrdiff_t(y) * keptW_ + x0, size_t(x1 - x0) * 4);
            }
        });
        ++partialPutBacks_;
    }
    ++putBacks_;
    nothingWritten();
}

void RepeatedDraws::nothingWritten() {
    // A new height needs new span lists; otherwise only rows in the dirty range can need a reset.
    if (dirtyX0_.size() != size_t(keptH_)) {
        dirtyX0_.assign(size_t(keptH_), kClean);
        dirtyX1_.assign(size_t(keptH_), 0);
    } else {
        for (int y = dirtyY0_; y < dirtyY1_; ++y) dirtyX0_[size_t(y)] = kClean, dirtyX1_[size_t(y)] = 0;
    }
    // An inverted range, so the first write sets both ends: rows 5 to 7 give [5, 8).
    dirtyY0_ = keptH_, dirtyY1_ = 0;
    matchesKept_ = true;
}
