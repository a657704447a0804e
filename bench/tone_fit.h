// Figures the sound benchmarks read off the samples a device would have played.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The p-quantile of v (p in 0..1), NAN for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// A tone of hz in x[from, to), by least squares on a sine and a cosine:
// x[i] ~ a sin(w i) + b cos(w i).
struct Tone {
    double a = 0.0, b = 0.0;
    double level() const { return std::sqrt(a * a + b * b); }
};
inline Tone fitTone(const std::vector<float>& x, size_t from, size_t to, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i));
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return {(xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det};
}
