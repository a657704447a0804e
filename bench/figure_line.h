// The one line scripts/figures reads from a benchmark: "figure KEY VALUE", KEY in
// lower_snake_case and kept stable (bench/goals.tsv names it). The human-readable
// lines around it are for the reader; only these lines are figures.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// A figure that was not measured (NaN, infinite) is left out: its row then says
// "not measured" rather than showing a number that is not one.
inline void printFigure(const std::string& key, double value, int decimals = 2) {
    if (!std::isfinite(value)) return;
    std::printf("figure %s %.*f\n", key.c_str(), decimals, value);
    std::fflush(stdout);
}
