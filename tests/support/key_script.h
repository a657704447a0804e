// Keys down frame by frame: what a recorded evening replays, and what the scenario
// tests, the benchmarks and the soak type. One text format, one line per step:
//
//   # a comment; blank lines are skipped
//   idle 420          420 frames with no key down
//   tap Enter         one frame with Enter down, then one with nothing down
//   tap Ctrl+D        keys joined by '+' go down together
//   hold 5 Escape     five frames with Escape down (no free frame after them)
//   type 0001         tap Enter, tap each of the four digits, tap Enter
//
// Key names: Enter, Escape, Ctrl (left Ctrl), D, L, V, Up, Down, PageUp, PageDown, 0 to 9,
// or a scan code as a number (for keys the player does not handle).
#pragma once

#include <deque>
#include <initializer_list>
#include <set>
#include <string>

class KeyScript {
public:
    // One frame with these keys down, then one frame with nothing down, so the
    // latch opens again before the next press.
    void press(std::initializer_list<int> down);
    void press(const std::set<int>& down);
    void hold(const std::set<int>& down, int frames);
    void idle(int frames);
    // Enter, the four digits, Enter: a song chosen or reserved.
    void typeNumber(int number);
    void typeNumber(const char* fourDigits);

    // Appends the steps of a text in the format above. False, with the line and
    // why in *error, for a line it cannot read (nothing of that line is added).
    bool append(const std::string& text, std::string* error = nullptr);

    bool empty() const { return frames_.empty(); }
    std::size_t frames() const { return frames_.size(); }
    // The keys of the coming frame; nothing is down once the script has run out.
    std::set<int> next();

private:
    std::deque<std::set<int>> frames_;
};

// The scan code of a main-row digit 0..9.
int digitKey(int digit);
// The scan code of a key name of the format, or -1.
int keyByName(const std::string& name);
