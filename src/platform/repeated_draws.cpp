/*
 * Copies an area's pixels into a kept picture, packed without row padding, and back again for
 * settle().
 */
#include "platform/repeated_draws.h"

#include "platform/row_workers.h"

void RepeatedDraws::keep(PixelBuffer area, RowWorkers* workers) {
    kept_.resize(size_t(area.width) * size_t(area.height));
    const PixelBuffer to{kept_.data(), area.width, area.height, area.width};
    copyStraightInBands(workers, to, ConstPixelBuffer{area.pixels, area.width, area.height, area.pitch}, 0, 0);
    // held_ is still the run just drawn: settle() swaps it away only after this call.
    keptRun_ = held_;
    keptW_ = area.width, keptH_ = area.height;
    keptValid_ = true;
}

void RepeatedDraws::putBack(PixelBuffer area, RowWorkers* workers) {
    copyStraightInBands(workers, area, ConstPixelBuffer{kept_.data(), keptW_, keptH_, keptW_}, 0, 0);
    ++putBacks_;
}
