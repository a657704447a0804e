#include "input/frame_input.h"

namespace {

uint64_t bitOf(int key) { return key >= 0 && key < 64 ? uint64_t{1} << key : 0; }

constexpr bool watchedKeysFitTheMask() {
    for (int key : kWatchedKeys)
        if (key < 0 || key >= 64) return false;
    return true;
}
static_assert(watchedKeysFitTheMask(), "FrameInput keeps one bit per scan code below 64");

}  // namespace

FrameInput readFrameInput(Platform& p, int latch) {
    FrameInput in;
    in.KeyLatch = latch;
    for (int key : kWatchedKeys) {
        if (p.keyDown(key)) in.down |= bitOf(key);
    }
    return in;
}

bool keyIsDown(const FrameInput& in, int key) { return (in.down & bitOf(key)) != 0; }

bool anyWatchedKeyDown(const FrameInput& in) { return in.down != 0; }

bool keyReady(const FrameInput& in, int key) { return keyIsDown(in, key) && in.KeyLatch == 0; }

bool takeKey(FrameInput& in, int key) {
    if (!keyReady(in, key)) return false;
    in.KeyLatch = 1;
    return true;
}

int latchAfterFrame(const FrameInput& in) { return anyWatchedKeyDown(in) ? in.KeyLatch : 0; }
