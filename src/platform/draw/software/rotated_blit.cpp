#include "platform/draw/software/rotated_blit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint32_t div255(uint32_t v) {
    return (v + 1 + (v >> 8)) >> 8;
}  // exact for v <= 255 * 255

// The range of t for which lo <= start + t * step < hi, as [first, last]; empty when
// first > last.
void slab(double start, double step, double lo, double hi, double& first, double& last) {
    if (step == 0.0) {
        if (start >= lo && start < hi) return;  // every t
        first = 1.0;
        last = 0.0;
        return;
    }
    double a = (lo - start) / step, b = (hi - start) / step;
    if (a > b) std::swap(a, b);
    first = std::max(first, a);
    last = std::min(last, b);
}

// Source positions step in 32.32 fixed point along a row: exact enough for any
// picture this side of 2^31 pixels, and no floating point per pixel.
constexpr double kFixedOne = 4294967296.0;
constexpr double kInside = 1e-3;
inline int64_t toFixed(double v) {
    return int64_t(std::llround(v * kFixedOne));
}

// Clamped before the conversion to int: a huge scale must not overflow it.
inline int toInt(double v) {
    return int(std::clamp(v, -1e9, 1e9));
}

// One source pixel onto d.
template <BlitBlend kBlend, bool kModulated>
inline void blendPixel(uint32_t& d, uint32_t s, const BlitModulation& mod) {
    if constexpr (kBlend == BlitBlend::AddPremultiplied) {
        const uint32_t r = std::min(255u, (d >> 16 & 0xFF) + (s >> 16 & 0xFF));
        const uint32_t g = std::min(255u, (d >> 8 & 0xFF) + (s >> 8 & 0xFF));
        const uint32_t b = std::min(255u, (d & 0xFF) + (s & 0xFF));
        if (s >> 24 != 0) d = 0xFF000000u | r << 16 | g << 8 | b;
        return;
    }
    uint32_t a = 255;
    if constexpr (kBlend != BlitBlend::Copy) {
        a = div255((s >> 24) * mod.a);
        if (a == 0) return;
    }
    uint32_t sr = s >> 16 & 0xFF, sg = s >> 8 & 0xFF, sb = s & 0xFF;
    if constexpr (kModulated) sr = div255(sr * mod.r), sg = div255(sg * mod.g), sb = div255(sb * mod.b);
    if constexpr (kBlend == BlitBlend::Copy) {
        d = 0xFF000000u | sr << 16 | sg << 8 | sb;
    } else {
        const uint32_t dr = d >> 16 & 0xFF, dg = d >> 8 & 0xFF, db = d & 0xFF;
        uint32_t r, g, b;
        if constexpr (kBlend == BlitBlend::Add) {
            r = std::min(255u, dr + div255(sr * a));
            g = std::min(255u, dg + div255(sg * a));
            b = std::min(255u, db + div255(sb * a));
        } else {
            r = div255(sr * a + dr * (255 - a));
            g = div255(sg * a + dg * (255 - a));
            b = div255(sb * a + db * (255 - a));
        }
        d = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

#if defined(__SSE2__)
// Four pixels at once, two per 128-bit half in 16-bit lanes, with blendPixel's own
// arithmetic (the results are the same to the bit). A source pixel of alpha 0 leaves
// its destination pixel as it was.
struct Lanes {
    __m128i alpha;   // the opacity, in every lane
    __m128i colour;  // b, g, r, 255 twice: the brightness
    explicit Lanes(const BlitModulation& mod)
        : alpha(_mm_set1_epi16(short(mod.a))),
          colour(_mm_setr_epi16(mod.b, mod.g, mod.r, 255, mod.b, mod.g, mod.r, 255)) {}
};

inline __m128i div255x8(__m128i v) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_add_epi16(one, _mm_srli_epi16(v, 8))), 8);
}

template <BlitBlend kBlend, bool kModulated>
inline __m128i blendHalf(__m128i s, __m128i d, const Lanes& k) {
    if constexpr (kBlend == BlitBlend::Copy) {
        (void)d;
        return kModulated ? div255x8(_mm_mullo_epi16(s, k.colour)) : s;
    }
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    a = div255x8(_mm_mullo_epi16(a, k.alpha));
    if constexpr (kModulated) s = div255x8(_mm_mullo_epi16(s, k.colour));
    if constexpr (kBlend == BlitBlend::Add) return _mm_add_epi16(d, div255x8(_mm_mullo_epi16(s, a)));
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return div255x8(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, rest)));
}

template <BlitBlend kBlend, bool kModulated>
inline void blend4(uint32_t* out, __m128i s, const Lanes& k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    if constexpr (kBlend == BlitBlend::AddPremultiplied) {
        // A transparent source pixel is all zero: the sum leaves its pixel as it was.
        (void)k, (void)zero;
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_adds_epu8(d, s), alpha));
        return;
    }
    const __m128i lo =
        blendHalf<kBlend, kModulated>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), k);
    const __m128i hi =
        blendHalf<kBlend, kModulated>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), k);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
}

// Four bytes of the mask screen: 0 none blocked, 1 all, 2 some.
inline int blockedFour(const uint8_t* blocked) {
    if (blocked == nullptr) return 0;
    uint32_t b = 0;
    std::memcpy(&b, blocked, 4);
    if (b == 0) return 0;
    return ((b - 0x01010101u) & ~b & 0x80808080u) == 0 ? 1 : 2;  // no zero byte: all blocked
}
#endif

// Pixels i..last of a row with every check: blocked, and inside the source. Moves
// (u, v) along.
template <BlitBlend kBlend, bool kModulated>
void checkedPixels(uint32_t* out, const uint8_t* blocked, int i, int last, int64_t& u, int64_t& v, int64_t du,
                   int64_t dv, const ConstPixelBuffer& src, const BlitModulation& mod) {
    for (; i <= last; ++i, u += du, v += dv) {
        if (blocked && blocked[i] != 0) continue;
        if (u < 0 || v < 0) continue;
        const int64_t su = u >> 32, sv = v >> 32;
        if (su >= src.width || sv >= src.height) continue;
        blendPixel<kBlend, kModulated>(out[i], src.pixels[size_t(sv) * size_t(src.pitch) + size_t(su)], mod);
    }
}

// One destination row, pixels i0..i1 of out; (u, v) the source position of pixel i0.
// Pixels inner0..inner1 lie inside the source for certain: there pixels are taken
// four at a time without the checks.
template <BlitBlend kBlend, bool kModulated>
void blitRow(uint32_t* out, const uint8_t* blocked, int i0, int i1, int inner0, int inner1, int64_t u,
             int64_t v, int64_t du, int64_t dv, const ConstPixelBuffer& src, const BlitModulation& mod) {
    int i = i0;
#if defined(__SSE2__)
    if constexpr (kBlend != BlitBlend::Copy) {
        if (inner0 <= inner1) {
            checkedPixels<kBlend, kModulated>(out, blocked, i, inner0 - 1, u, v, du, dv, src, mod);
            i = inner0;
            const Lanes k(mod);
            const __m128i zero = _mm_setzero_si128();
            const __m128i alphas = _mm_set1_epi32(int(0xFF000000u));
            auto at = [&](int64_t pu, int64_t pv) {
                return src.pixels[size_t(pv >> 32) * size_t(src.pitch) + size_t(pu >> 32)];
            };
            for (; i + 3 <= inner1; i += 4, u += 4 * du, v += 4 * dv) {
                int some = 0;  // 0 none blocked, 1 all, 2 some
                if (blocked) {
                    // Across the mask screen's blocked stretches sixteen pixels at a time.
                    while (i + 15 <= inner1 &&
                           _mm_movemask_epi8(_mm_cmpeq_epi8(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocked + i)), zero)) == 0) {
                        i += 16;
                        u += 16 * du, v += 16 * dv;
                    }
                    if (i + 3 > inner1) break;
                    some = blockedFour(blocked + i);
                    if (some == 1) continue;
                }
                __m128i s = _mm_setr_epi32(int(at(u, v)), int(at(u + du, v + dv)),
                                           int(at(u + 2 * du, v + 2 * dv)), int(at(u + 3 * du, v + 3 * dv)));
                if (some == 2) {
                    // Blocked pixels made transparent: blending them changes nothing.
                    const __m128i open = _mm_cmpeq_epi32(
                        _mm_setr_epi32(blocked[i], blocked[i + 1], blocked[i + 2], blocked[i + 3]), zero);
                    s = _mm_and_si128(s, open);
                }
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphas), zero)) == 0xFFFF) continue;
                blend4<kBlend, kModulated>(out + i, s, k);
            }
        }
    }
#else
    (void)inner0, (void)inner1;
#endif
    checkedPixels<kBlend, kModulated>(out, blocked, i, i1, u, v, du, dv, src, mod);
}

// n pixels of a source row onto a destination row, pixel for pixel.
template <BlitBlend kBlend, bool kModulated>
void straightRow(uint32_t* out, const uint8_t* blocked, const uint32_t* in, int n,
                 const BlitModulation& mod) {
    int i = 0;
#if defined(__SSE2__)
    {
        const Lanes k(mod);
        for (; i + 4 <= n; i += 4) {
            const int b = blockedFour(blocked ? blocked + i : nullptr);
            if (b == 1) continue;
            if (b == 2) {
                for (int j = i; j < i + 4; ++j)
                    if (blocked[j] == 0) blendPixel<kBlend, kModulated>(out[j], in[j], mod);
                continue;
            }
            blend4<kBlend, kModulated>(out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), k);
        }
    }
#endif
    for (; i < n; ++i) {
        if (blocked && blocked[i] != 0) continue;
        blendPixel<kBlend, kModulated>(out[i], in[i], mod);
    }
}

// The row function made for mod's blend and brightness: pick gets the blend and
// whether colours are modulated as compile-time constants.
template <class Pick>
auto forModulation(const BlitModulation& mod, Pick pick) {
    auto withBlend = [&](auto modulated) {
        switch (mod.blend) {
            case BlitBlend::Copy:
                return pick(std::integral_constant<BlitBlend, BlitBlend::Copy>{}, modulated);
            case BlitBlend::Add:
                return pick(std::integral_constant<BlitBlend, BlitBlend::Add>{}, modulated);
            case BlitBlend::AddPremultiplied:
                return pick(std::integral_constant<BlitBlend, BlitBlend::AddPremultiplied>{},
                            std::false_type{});
            default:
                return pick(std::integral_constant<BlitBlend, BlitBlend::Alpha>{}, modulated);
        }
    };
    const bool modulated = mod.r != 255 || mod.g != 255 || mod.b != 255;
    return modulated ? withBlend(std::true_type{}) : withBlend(std::false_type{});
}

// The part of a source put pixel for pixel with its corner at (x, y) that lies on the
// destination: row(out, in, n, py) for each of its rows.
template <class Row>
void forEachStraightRow(const PixelBuffer& dst, const ConstPixelBuffer& src, int x, int y, Row row) {
    if (dst.pixels == nullptr || src.pixels == nullptr || src.width <= 0 || src.height <= 0) return;
    const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(dst.width, int64_t(x) + src.width);
    const int64_t bottom = std::min<int64_t>(dst.height, int64_t(y) + src.height);
    if (left >= right || top >= bottom) return;
    for (int64_t py = top; py < bottom; ++py)
        row(dst.pixels + size_t(py) * size_t(dst.pitch) + size_t(left),
            src.pixels + size_t(py - y) * size_t(src.pitch) + size_t(left - x), int(right - left), size_t(py),
            size_t(left));
}

// Where a turned source lands on a destination: its bounding box, and row by row the
// pixels whose centres can map inside the source.
class TurnedPlace {
public:
    TurnedPlace(int dstWidth, int dstHeight, int srcWidth, int srcHeight, double x, double y, double cx,
                double cy, double scale, double angle)
        : srcW_(srcWidth), srcH_(srcHeight), x_(x), y_(y), cx_(cx), cy_(cy) {
        if (srcWidth <= 0 || srcHeight <= 0 || !(scale > 0.0)) return;
        const double cosA = std::cos(angle), sinA = std::sin(angle);
        double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
        const double cornersU[4] = {0.0, double(srcWidth), double(srcWidth), 0.0};
        const double cornersV[4] = {0.0, 0.0, double(srcHeight), double(srcHeight)};
        for (int i = 0; i < 4; ++i) {
            const double du = (cornersU[i] - cx) * scale, dv = (cornersV[i] - cy) * scale;
            const double px = x + du * cosA - dv * sinA, py = y + du * sinA + dv * cosA;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        if (std::isnan(minX) || std::isnan(minY) || std::isnan(maxX) || std::isnan(maxY))
            return;  // infinite scale
        x0 = std::max(0, toInt(std::floor(minX))), x1 = std::min(dstWidth, toInt(std::ceil(maxX)));
        y0 = std::max(0, toInt(std::floor(minY))), y1 = std::min(dstHeight, toInt(std::ceil(maxY)));
        // Inverse map: a destination step of one pixel in x or y moves this far in the source.
        uPerX = cosA / scale, vPerX = -sinA / scale;
        uPerY = sinA / scale, vPerY = cosA / scale;
        // A picture turned to less than a millionth of its size covers no pixel centre
        // worth drawing, and its steps would not fit the fixed point.
        if (std::fabs(uPerX) > 1e6 || std::fabs(vPerX) > 1e6) x1 = x0;
    }

    bool empty() const { return x0 >= x1 || y0 >= y1; }

    struct Row {
        int i0 = 0, i1 = -1;          // pixels x0 + i0 .. x0 + i1 may land inside the source
        int inner0 = 0, inner1 = -1;  // of them, these do for certain
        double u0 = 0, v0 = 0;        // the source position of pixel x0's centre
    };
    // Row py of the box; false when no pixel of it lands inside the source.
    bool row(int py, Row& r) const {
        const double dx = x0 + 0.5 - x_, dy = py + 0.5 - y_;
        r.u0 = cx_ + dx * uPerX + dy * uPerY;
        r.v0 = cy_ + dx * vPerX + dy * vPerY;
        double first = 0.0, last = double(x1 - x0 - 1);
        slab(r.u0, uPerX, 0.0, double(srcW_), first, last);
        slab(r.v0, vPerX, 0.0, double(srcH_), first, last);
        if (first > last) return false;
        r.i0 = std::max(0, toInt(std::ceil(first)) - 1);
        r.i1 = std::min(x1 - x0 - 1, toInt(std::floor(last)) + 1);
        // Pixels a thousandth of a pixel or more inside the source: far beyond the
        // fixed point's drift, so they need no checks.
        double innerFirst = 0.0, innerLast = double(x1 - x0 - 1);
        slab(r.u0, uPerX, kInside, double(srcW_) - kInside, innerFirst, innerLast);
        slab(r.v0, vPerX, kInside, double(srcH_) - kInside, innerFirst, innerLast);
        r.inner0 = std::max(r.i0, toInt(std::ceil(innerFirst)));
        r.inner1 = std::min(r.i1, toInt(std::floor(innerLast)));
        return true;
    }

    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the bounding box on the destination, [x0, x1) x [y0, y1)
    double uPerX = 0, vPerX = 0, uPerY = 0, vPerY = 0;

private:
    int srcW_, srcH_;
    double x_, y_, cx_, cy_;
};

}  // namespace

bool turnedBox(int dstWidth, int dstHeight, int srcWidth, int srcHeight, double x, double y, double cx,
               double cy, double scale, double angle, int& x0, int& y0, int& x1, int& y1) {
    const TurnedPlace place(dstWidth, dstHeight, srcWidth, srcHeight, x, y, cx, cy, scale, angle);
    x0 = place.x0, y0 = place.y0, x1 = place.x1, y1 = place.y1;
    return !place.empty();
}

void turnedSpans(int dstWidth, int dstHeight, int srcWidth, int srcHeight, double x, double y, double cx,
                 double cy, double scale, double angle, const std::function<void(int, int, int)>& span) {
    const TurnedPlace place(dstWidth, dstHeight, srcWidth, srcHeight, x, y, cx, cy, scale, angle);
    if (place.empty()) return;
    TurnedPlace::Row r;
    for (int py = place.y0; py < place.y1; ++py)
        if (place.row(py, r)) span(py, place.x0 + r.i0, place.x0 + r.i1 + 1);
}

void blitRotated(PixelBuffer dst, ConstPixelBuffer src, double x, double y, double cx, double cy,
                 double scale, double angle, BlitModulation mod) {
    if (dst.pixels == nullptr || src.pixels == nullptr) return;
    const TurnedPlace place(dst.width, dst.height, src.width, src.height, x, y, cx, cy, scale, angle);
    if (place.empty()) return;
    const auto blitRowNow = forModulation(mod, [](auto blend, auto modulated) {
        return &blitRow<decltype(blend)::value, decltype(modulated)::value>;
    });
    const int64_t du = toFixed(place.uPerX), dv = toFixed(place.vPerX);
    const int x0 = place.x0;
    TurnedPlace::Row r;
    for (int py = place.y0; py < place.y1; ++py) {
        if (!place.row(py, r)) continue;
        const int i0 = r.i0, i1 = r.i1, inner0 = r.inner0, inner1 = r.inner1;
        uint32_t* out = dst.pixels + size_t(py) * dst.pitch + x0;
        const int64_t u = toFixed(r.u0 + i0 * place.uPerX), v = toFixed(r.v0 + i0 * place.vPerX);
        if (mod.openFirst) {
            // Each open run's part of the row, at the very source positions the row's
            // own stepping reaches there.
            const int32_t* run = mod.openRuns + 2 * ptrdiff_t(mod.openFirst[py]);
            const int32_t* end = mod.openRuns + 2 * ptrdiff_t(mod.openFirst[py + 1]);
            for (; run < end; run += 2) {
                const int a = std::max(i0, run[0] - x0), b = std::min(i1, run[1] - 1 - x0);
                if (a > b) continue;
                blitRowNow(out, nullptr, a, b, std::max(inner0, a), std::min(inner1, b), u + (a - i0) * du,
                           v + (a - i0) * dv, du, dv, src, mod);
            }
            continue;
        }
        const uint8_t* blocked = mod.skip ? mod.skip + size_t(py) * dst.width + x0 : nullptr;
        blitRowNow(out, blocked, i0, i1, inner0, inner1, u, v, du, dv, src, mod);
    }
}

void foldHalfTurn(ConstPixelBuffer src, std::vector<uint32_t>& folded) {
    folded.resize(size_t(std::max(0, src.width)) * size_t(std::max(0, src.height)));
    for (int y = 0; y < src.height; ++y) {
        const uint32_t* row = src.pixels + ptrdiff_t(y) * src.pitch;
        const uint32_t* opposite = src.pixels + ptrdiff_t(src.height - 1 - y) * src.pitch + (src.width - 1);
        uint32_t* out = folded.data() + ptrdiff_t(y) * src.width;
        for (int x = 0; x < src.width; ++x) {
            const uint32_t a = row[x], b = *(opposite - x);
            const uint32_t r = std::min(255u, (a >> 16 & 0xFF) + (b >> 16 & 0xFF));
            const uint32_t g = std::min(255u, (a >> 8 & 0xFF) + (b >> 8 & 0xFF));
            const uint32_t bl = std::min(255u, (a & 0xFF) + (b & 0xFF));
            out[x] = std::max(a >> 24, b >> 24) << 24 | r << 16 | g << 8 | bl;
        }
    }
}

bool halfTurnApart(double a, double b, double radius) {
    if (!std::isfinite(a) || !std::isfinite(b) || !(radius > 0.0)) return false;
    const double turn = 2.0 * std::numbers::pi;
    const double apart = std::fmod(std::fabs(b - a), turn);  // in [0, a turn)
    if (std::fabs(apart - std::numbers::pi) * radius > 0.05) return false;
    auto alongAnAxis = [](double angle) {
        const double s = std::sin(angle), c = std::cos(angle);
        return s == 0.0 || c == 0.0 || std::fabs(s) == 1.0 || std::fabs(c) == 1.0;
    };
    return !alongAnAxis(a) && !alongAnAxis(b);
}

void findOpenRuns(const uint8_t* mask, int width, int height, std::vector<int32_t>& first,
                  std::vector<int32_t>& runs) {
    first.assign(size_t(std::max(0, height)) + 1, 0);
    runs.clear();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = mask + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (row[x] != 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x] == 0) ++x;
            runs.push_back(start);
            runs.push_back(x);
        }
        first[size_t(y) + 1] = int32_t(runs.size() / 2);
    }
}

void blitStraight(PixelBuffer dst, ConstPixelBuffer src, int x, int y, BlitModulation mod) {
    const auto straight = forModulation(mod, [](auto blend, auto modulated) {
        return &straightRow<decltype(blend)::value, decltype(modulated)::value>;
    });
    forEachStraightRow(dst, src, x, y, [&](uint32_t* out, const uint32_t* in, int n, size_t py, size_t left) {
        straight(out, mod.skip ? mod.skip + py * size_t(dst.width) + left : nullptr, in, n, mod);
    });
}

void copyStraight(PixelBuffer dst, ConstPixelBuffer src, int x, int y) {
    forEachStraightRow(dst, src, x, y, [](uint32_t* out, const uint32_t* in, int n, size_t, size_t) {
        std::memcpy(out, in, size_t(n) * 4);
    });
}
