// The keys of one frame, read once at its start, and the KeyLatch rule: a handled
// key acts only when it is down and the latch is free, and sets the latch when it
// acts; the latch is free again after a frame in which no watched key is down.
// This is the only place that knows the rule and the list of watched keys; screens
// say which key does what through small tables of KeyBinding rows.
#pragma once

#include <bitset>
#include <cstddef>

#include "platform/platform.h"

// Every key the player handles, in the order the latch release queries them. A key
// handled anywhere must be listed here, or the latch lets go while it is held.
inline constexpr int kWatchedKeys[] = {
    KeyEnter, Key0, Key1,      Key2,     Key3,        Key4,     Key5,     Key6,      Key7,
    Key8,     Key9, KeyEscape, KeyD,     KeyLeftCtrl, KeyUp,    KeyDown,  KeyPageUp, KeyPageDown,
    KeyV,     KeyL, KeyB,      KeySpace, KeyLeft,     KeyRight, KeyMinus, KeyEquals};

constexpr bool isWatchedKey(int key) {
    for (int k : kWatchedKeys) {
        if (k == key) return true;
    }
    return false;
}

// For a static_assert beside each screen's key table: every key a row names (and
// the key it must be held with) is watched.
template <class Row, std::size_t N>
constexpr bool everyKeyWatched(const Row (&rows)[N]) {
    for (const Row& row : rows) {
        if (!isWatchedKey(row.key)) return false;
        if constexpr (requires { row.heldWith; }) {
            if (row.heldWith != 0 && !isWatchedKey(row.heldWith)) return false;
        }
    }
    return true;
}

// DirectInput scan codes are one byte.
inline constexpr int kScanCodeCount = 256;

struct FrameInput {
    std::bitset<kScanCodeCount> down;  // bit k: the watched key with scan code k is down
    int KeyLatch = 0;                  // as the frame began, then set by the key that acts
};

// Queries the watched keys once; latch is KeyLatch as the previous frame left it.
FrameInput readFrameInput(Platform& p, int latch);

bool keyIsDown(const FrameInput& in, int key);
bool anyWatchedKeyDown(const FrameInput& in);
// Down and the latch free: the key may act in this frame.
bool keyReady(const FrameInput& in, int key);
// The key acts if it is ready; acting sets the latch. True when it acted.
bool takeKey(FrameInput& in, int key);
// KeyLatch as the next frame starts with it: free when no watched key is down.
int latchAfterFrame(const FrameInput& in);

// One row of a screen's key table: pressing `key` (while `heldWith` is down too,
// when it is not 0) does `action`.
template <class Action>
struct KeyBinding {
    int key;
    Action action;
    int heldWith = 0;
};

// The action of the first row whose keys act in this frame (that row's key takes
// the latch), or `none` when no row acts.
template <class Action, std::size_t N>
Action takeAction(FrameInput& in, const KeyBinding<Action> (&rows)[N], Action none) {
    for (const KeyBinding<Action>& row : rows) {
        if (row.heldWith != 0 && !keyIsDown(in, row.heldWith)) continue;
        if (takeKey(in, row.key)) return row.action;
    }
    return none;
}
