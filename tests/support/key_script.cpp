/*
 * Builds a queue with one set of held keys per frame and hands it out from the front. Steps come
 * from direct calls or from text that append parses line by line into those same calls, so both
 * give identical frames. keyByName and parseKeys turn words into scan codes and fail on unknown
 * names.
 */
#include "support/key_script.h"

#include <cctype>
#include <sstream>

#include "platform/platform.h"

namespace {

bool allDigits(const std::string& s) {
    // An empty word is not a number, which is how append notices a missing count.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "Ctrl+D" -> {29, 32}; false for an unknown name.
bool parseKeys(const std::string& text, std::set<int>& keys) {
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, '+')) {
        const int key = keyByName(name);
        if (key < 0) return false;
        keys.insert(key);
    }
    return !keys.empty();
}

}  // namespace

int digitKey(int digit) {
    // Counts on Key1 to Key9 being consecutive, with Key0 apart: digit 3 is Key1 + 2.
    return digit == 0 ? Key0 : Key1 + digit - 1;
}

int keyByName(const std::string& name) {
    if (name == "Enter") return KeyEnter;
    if (name == "Escape") return KeyEscape;
    if (name == "Ctrl") return KeyLeftCtrl;
    if (name == "D") return KeyD;
    if (name == "L") return KeyL;
    if (name == "V") return KeyV;
    if (name == "Up") return KeyUp;
    if (name == "Down") return KeyDown;
    if (name == "PageUp") return KeyPageUp;
    if (name == "PageDown") return KeyPageDown;
    if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) return digitKey(name[0] - '0');
    // A single digit was taken above as the key with that digit, so scan code 5 is written 05.
    // Three digits at most keep stoi in range.
    if (allDigits(name) && name.size() <= 3) return std::stoi(name);
    return -1;
}

void KeyScript::press(std::initializer_list<int> down) {
    press(std::set<int>(down));
}

void KeyScript::press(const std::set<int>& down) {
    frames_.push_back(down);
    frames_.emplace_back();
}

void KeyScript::hold(const std::set<int>& down, int frames) {
    for (int i = 0; i < frames; ++i) frames_.push_back(down);
}

void KeyScript::idle(int frames) {
    hold({}, frames);
}

void KeyScript::typeNumber(int number) {
    press({KeyEnter});
    // Leading zeros are typed and digits above the thousands dropped: 42 gives 0, 0, 4, 2 and
    // 12345 gives 2, 3, 4, 5.
    for (int div = 1000; div >= 1; div /= 10) press({digitKey(number / div % 10)});
    press({KeyEnter});
}

void KeyScript::typeNumber(const char* fourDigits) {
    press({KeyEnter});
    for (const char* d = fourDigits; *d; ++d) press({digitKey(*d - '0')});
    press({KeyEnter});
}

bool KeyScript::append(const std::string& text, std::string* error) {
    std::stringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const char* why) {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why + ": " + line;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::stringstream words(line);
        std::string verb, a, b, extra;
        // Missing words stay empty and a fourth lands in extra, so the checks below can tell how
        // many there were.
        words >> verb >> a >> b >> extra;
        if (verb.empty() || verb[0] == '#') continue;
        if (!extra.empty()) return fail("too many words");
        std::set<int> keys;
        if (verb == "idle" && allDigits(a) && b.empty()) {
            idle(std::stoi(a));
        } else if (verb == "tap" && b.empty() && parseKeys(a, keys)) {
            press(keys);
        } else if (verb == "hold" && allDigits(a) && parseKeys(b, keys)) {
            hold(keys, std::stoi(a));
        } else if (verb == "type" && a.size() == 4 && allDigits(a) && b.empty()) {
            typeNumber(a.c_str());
        } else {
            // Frames from earlier lines stay queued when a line fails.
            return fail("not a step");
        }
    }
    return true;
}

std::set<int> KeyScript::next() {
    if (frames_.empty()) return {};
    std::set<int> keys;
    keys.swap(frames_.front());
    frames_.pop_front();
    return keys;
}
