/*
 * Finds an output by part of its name and formats the list of names. The search returns a position
 * from 0, while the formatted list counts from 1.
 */
#include "platform/output_choice.h"

#include <algorithm>

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty part would be found in every name, which is why outputMatching turns it away first.
bool holds(std::string_view name, std::string_view part) {
    const auto at = std::search(name.begin(), name.end(), part.begin(), part.end(),
                                [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return at != name.end();
}

}  // namespace

int outputMatching(const std::vector<std::string>& outputs, std::string_view namePart) {
    if (namePart.empty()) return -1;
    // Goes in list order, so when several names match, the earliest wins.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (holds(outputs[i], namePart)) return static_cast<int>(i);
    }
    return -1;
}

std::string outputList(const std::vector<std::string>& outputs) {
    if (outputs.empty()) return "none";
    std::string list;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!list.empty()) list += ", ";
        list += std::to_string(i + 1) + " \"" + outputs[i] + "\"";
    }
    return list;
}
