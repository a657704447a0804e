/*
 * Polls the watched keys into one bitset per frame, so every later check in that frame sees the
 * same state. The latch travels through readFrameInput, takeKey and latchAfterFrame, whose result
 * the next frame's read takes in.
 */
#include "input/frame_input.h"

namespace {

bool validKey(int key) {
    return key >= 0 && key < kScanCodeCount;
}

constexpr bool watchedKeysFitTheMask() {
    for (int key : kWatchedKeys)
        if (key < 0 || key >= kScanCodeCount) return false;
    return true;
}
static_assert(watchedKeysFitTheMask(), "FrameInput keeps one bit per one-byte scan code");

}  // namespace

FrameInput readFrameInput(Platform& p, int latch) {
    FrameInput in;
    in.KeyLatch = latch;
    for (int key : kWatchedKeys) {
        if (p.keyDown(key)) in.down.set(static_cast<std::size_t>(key));
    }
    return in;
}

bool keyIsDown(const FrameInput& in, int key) {
    // The range check must come first, since bitset::test throws on an index past the end.
    return validKey(key) && in.down.test(static_cast<std::size_t>(key));
}

bool anyWatchedKeyDown(const FrameInput& in) {
    return in.down.any();
}

bool keyReady(const FrameInput& in, int key) {
    return keyIsDown(in, key) && in.KeyLatch == 0;
}

bool takeKey(FrameInput& in, int key) {
    if (!keyReady(in, key)) return false;
    in.KeyLatch = 1;
    return true;
}

int latchAfterFrame(const FrameInput& in) {
    return anyWatchedKeyDown(in) ? in.KeyLatch : 0;
}
