// The opaque picture a frame starts with and the images blended straight over it,
// held back until something else draws or looks, and kept once two frames in a row
// drew the very same. A screen at rest that draws the same background and panels
// every frame costs at full HD a 6 MB copy and most of a megapixel of blending, where
// one copy of the kept picture does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/draw/software/rotated_blit.h"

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
        return source == o.source && x == o.x && y == o.y && w == o.w && h == o.h &&
               plainCopy == o.plainCopy && mod.blend == o.mod.blend && mod.r == o.mod.r && mod.g == o.mod.g &&
               mod.b == o.mod.b && mod.a == o.mod.a;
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
            matchesKept_ = false;
            for (const HeldDraw& d : held_) draw(d);
            if (held_.size() >= 2 && held_ == lastRun_) keep(area, workers);
        }
        lastRun_.swap(held_);
        held_.clear();
    }

    // What is written over the area once it holds the kept picture: the spans of rows
    // written, so that when the kept run comes again only they are copied back (a turned
    // image and texts over it, a fraction of the 6 MB). Pixels [x0, x1) x [y0, y1)
    // of the area were written; or anything may have been.
    void wrote(int x0, int y0, int x1, int y1) {
        if (!matchesKept_) return;
        y0 = std::max(y0, 0), y1 = std::min(y1, keptH_);
        x0 = std::max(x0, 0), x1 = std::min(x1, keptW_);
        if (x0 >= x1 || y0 >= y1) return;
        for (int y = y0; y < y1; ++y) {
            dirtyX0_[size_t(y)] = std::min(dirtyX0_[size_t(y)], x0);
            dirtyX1_[size_t(y)] = std::max(dirtyX1_[size_t(y)], x1);
        }
        dirtyY0_ = std::min(dirtyY0_, y0), dirtyY1_ = std::max(dirtyY1_, y1);
    }
    void wroteAnything() { matchesKept_ = false; }

    // An image's pixels were remade or moved (a new size, a new layout): nothing
    // compared by its old address can be trusted. Settle first.
    void forget() {
        held_.clear();
        lastRun_.clear();
        keptRun_.clear();
        keptValid_ = false;
        matchesKept_ = false;
    }

    // Room for a kept picture of width x height, its memory touched now (a new
    // layout) rather than in the frame that first keeps one.
    void makeRoom(int width, int height) { kept_.assign(size_t(width) * size_t(height), 0); }

    // How many runs the kept picture has stood in for, and how many of those only
    // copied back what had been written over it.
    int putBackCount() const { return putBacks_; }
    int partialPutBackCount() const { return partialPutBacks_; }

private:
    void keep(PixelBuffer area, RowWorkers* workers);
    void putBack(PixelBuffer area, RowWorkers* workers);
    void nothingWritten();  // the area holds the kept picture

    std::vector<HeldDraw> held_;
    std::vector<HeldDraw> lastRun_;
    std::vector<HeldDraw> keptRun_;
    std::vector<uint32_t> kept_;
    int keptW_ = 0, keptH_ = 0;
    bool keptValid_ = false;
    // The area holds the kept picture but for dirty rows' [x0, x1) in [dirtyY0_, dirtyY1_).
    bool matchesKept_ = false;
    // A clean row is [kClean, 0): any span written widens it to that span.
    static constexpr int kClean = std::numeric_limits<int>::max();
    std::vector<int> dirtyX0_, dirtyX1_;
    int dirtyY0_ = 0, dirtyY1_ = 0;
    int putBacks_ = 0, partialPutBacks_ = 0;
};
