// The opaque picture a frame starts with and the images blended straight over it,
// held back until something else draws or looks, and kept once two frames in a row
// drew the very same. The NEXT card at rest draws the same background and five
// panels every frame: at full HD that is a 6 MB copy and most of a megapixel of
// blending, where one copy of the kept picture does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rotated_blit.h"

class RowWorkers;

// One image drawn pixel for pixel at (x, y) of the layout's area. `source` names the
// image's pixels; it is only compared, and only while no texture has been remade
// (forget() says when one has).
struct HeldDraw {
    const void* source = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    BlitModulation mod;  // never with skip: nothing is held while a mask screen is up
    bool plainCopy = false;

    bool operator==(const HeldDraw& o) const {
        return source == o.source && x == o.x && y == o.y && w == o.w && h == o.h && plainCopy == o.plainCopy &&
               mod.blend == o.mod.blend && mod.r == o.mod.r && mod.g == o.mod.g && mod.b == o.mod.b &&
               mod.a == o.mod.a;
    }
};

class RepeatedDraws {
public:
    bool holding() const { return !held_.empty(); }
    // A draw that covers the whole area with opaque pixels starts a run; draws after
    // it join the run. Call settle() first when a run is held.
    void begin(const HeldDraw& d) {
        held_.clear();
        held_.push_back(d);
    }
    void add(const HeldDraw& d) { held_.push_back(d); }

    // The held run lands in area: as the kept picture when it is the run kept, else
    // each draw by draw(const HeldDraw&), the result kept when the run repeats the
    // last one (of two draws or more: a lone copy gains nothing).
    template <class Draw>
    void settle(PixelBuffer area, RowWorkers* workers, const Draw& draw) {
        if (held_.empty()) return;
        if (keptValid_ && held_ == keptRun_ && keptW_ == area.width && keptH_ == area.height) {
            putBack(area, workers);
        } else {
            for (const HeldDraw& d : held_) draw(d);
            if (held_.size() >= 2 && held_ == lastRun_) keep(area, workers);
        }
        lastRun_.swap(held_);
        held_.clear();
    }

    // An image's pixels were remade or moved (a new size, a new layout): nothing
    // compared by its old address can be trusted. Settle first.
    void forget() {
        held_.clear();
        lastRun_.clear();
        keptRun_.clear();
        keptValid_ = false;
    }

    // Room for a kept picture of width x height, its memory touched now (a new
    // layout) rather than in the frame that first keeps one.
    void makeRoom(int width, int height) { kept_.assign(size_t(width) * size_t(height), 0); }

    // How many runs the kept picture has stood in for.
    int putBackCount() const { return putBacks_; }

private:
    void keep(PixelBuffer area, RowWorkers* workers);
    void putBack(PixelBuffer area, RowWorkers* workers);

    std::vector<HeldDraw> held_;
    std::vector<HeldDraw> lastRun_;
    std::vector<HeldDraw> keptRun_;
    std::vector<uint32_t> kept_;
    int keptW_ = 0, keptH_ = 0;
    bool keptValid_ = false;
    int putBacks_ = 0;
};
