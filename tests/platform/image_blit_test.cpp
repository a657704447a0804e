// The platform's own image loops against a plain per-pixel reference: every blend,
// opacity and brightness, rows whose lengths are not a multiple of four, pixels of
// every alpha, and a mask screen that blocks some pixels of a group and not others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/draw/software/rotated_blit.h"

namespace {

uint32_t div255(uint32_t v) {
    return v / 255;
}

uint32_t reference(uint32_t d, uint32_t s, const BlitModulation& m) {
    const uint32_t sr = div255((s >> 16 & 0xFF) * m.r), sg = div255((s >> 8 & 0xFF) * m.g),
                   sb = div255((s & 0xFF) * m.b);
    if (m.blend == BlitBlend::Copy) return 0xFF000000u | sr << 16 | sg << 8 | sb;
    const uint32_t a = div255((s >> 24) * m.a);
    if (a == 0) return d;
    const uint32_t dr = d >> 16 & 0xFF, dg = d >> 8 & 0xFF, db = d & 0xFF;
    auto mix = [&](uint32_t sc, uint32_t dc) {
        return m.blend == BlitBlend::Add ? std::min(255u, dc + div255(sc * a))
                                         : div255(sc * a + dc * (255 - a));
    };
    return 0xFF000000u | mix(sr, dr) << 16 | mix(sg, dg) << 8 | mix(sb, db);
}

struct BlitCase {
    const char* name;
    BlitBlend blend;
    uint8_t r, g, b, a;
    bool masked;
};

class ImageBlit : public testing::TestWithParam<BlitCase> {};

// Straight and turned by a right angle (which maps pixels one to one), onto a
// destination of random opaque pixels.
TEST_P(ImageBlit, MatchesThePerPixelReference) {
    const BlitCase& c = GetParam();
    std::mt19937 rng(7);
    constexpr int kW = 23, kH = 9;  // odd sizes: groups of four and a tail on every row
    std::vector<uint32_t> src(size_t(kW) * kH), start(size_t(kW + 6) * (kH + 6));
    for (uint32_t& p : src) {
        p = rng();
        const uint32_t pick = rng() % 4;  // transparent, opaque and in-between alphas all occur
        if (pick == 0) p &= 0x00FFFFFFu;
        if (pick == 1) p |= 0xFF000000u;
    }
    for (uint32_t& p : start) p = rng() | 0xFF000000u;
    const int dw = kW + 6, dh = kH + 6;
    std::vector<uint8_t> blocked(size_t(dw) * dh, 0);
    if (c.masked)
        for (size_t i = 0; i < blocked.size(); ++i) blocked[i] = (i % 7 == 0 || i % 11 < 3) ? 255 : 0;
    BlitModulation mod;
    mod.blend = c.blend;
    mod.r = c.r, mod.g = c.g, mod.b = c.b, mod.a = c.a;
    mod.skip = c.masked ? blocked.data() : nullptr;
    // Premultiplied colours added must give what plain adding gives.
    std::vector<uint32_t> drawn = src;
    if (c.blend == BlitBlend::AddPremultiplied)
        for (uint32_t& p : drawn) {
            const uint32_t a = p >> 24;
            p = a << 24 | ((p >> 16 & 0xFF) * a / 255) << 16 | ((p >> 8 & 0xFF) * a / 255) << 8 |
                (p & 0xFF) * a / 255;
        }
    const ConstPixelBuffer from{drawn.data(), kW, kH, kW};
    BlitModulation plain = mod;
    if (c.blend == BlitBlend::AddPremultiplied) plain.blend = BlitBlend::Add;

    // Straight, at (3, 2).
    std::vector<uint32_t> out = start;
    blitStraight(PixelBuffer{out.data(), dw, dh, dw}, from, 3, 2, mod);
    int wrong = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const size_t i = size_t(y) * dw + x;
            const bool inside = x >= 3 && x < 3 + kW && y >= 2 && y < 2 + kH;
            const uint32_t want = inside && blocked[i] == 0
                                      ? reference(start[i], src[size_t(y - 2) * kW + (x - 3)], plain)
                                      : start[i];
            if (out[i] != want && ++wrong <= 3) ADD_FAILURE() << "straight (" << x << ", " << y << ")";
        }

    // Turned a quarter clockwise about the source's corner, which lands on (dw - 2, 1):
    // source (u, v) covers destination (dw - 3 - v, 1 + u).
    out = start;
    blitRotated(PixelBuffer{out.data(), dw, dh, dw}, from, dw - 2, 1, 0, 0, 1.0, 3.14159265358979 / 2, mod);
    for (int v = 0; v < kH; ++v)
        for (int u = 0; u < kW && 1 + u < dh; ++u) {
            const int x = dw - 3 - v, y = 1 + u;
            const size_t i = size_t(y) * dw + x;
            const uint32_t want =
                blocked[i] == 0 ? reference(start[i], src[size_t(v) * kW + u], plain) : start[i];
            if (out[i] != want && ++wrong <= 6) ADD_FAILURE() << "turned (" << x << ", " << y << ")";
        }
    EXPECT_EQ(wrong, 0);

    // The mask given as its open runs leaves exactly the pixels its bytes leave, at any
    // turn and scale, the turned image partly off the destination.
    if (!c.masked) return;
    std::vector<int32_t> first, runs;
    findOpenRuns(blocked.data(), dw, dh, first, runs);
    BlitModulation byRuns = mod;
    byRuns.skip = nullptr;
    byRuns.openFirst = first.data(), byRuns.openRuns = runs.data();
    for (const double angle : {0.0, 0.7, 2.0, -1.3})
        for (const double scale : {1.0, 1.3, 0.6}) {
            std::vector<uint32_t> bytes = start, spans = start;
            blitRotated(PixelBuffer{bytes.data(), dw, dh, dw}, from, 12.5, 6, 11, 4, scale, angle, mod);
            blitRotated(PixelBuffer{spans.data(), dw, dh, dw}, from, 12.5, 6, 11, 4, scale, angle, byRuns);
            EXPECT_TRUE(bytes == spans) << "angle " << angle << ", scale " << scale;
            EXPECT_FALSE(bytes == start) << "angle " << angle << ", scale " << scale;  // something was drawn
        }
}

INSTANTIATE_TEST_SUITE_P(
    Blends, ImageBlit,
    testing::Values(BlitCase{"Alpha", BlitBlend::Alpha, 255, 255, 255, 255, false},
                    BlitCase{"HalfOpacity", BlitBlend::Alpha, 255, 255, 255, 128, false},
                    BlitCase{"Dimmed", BlitBlend::Alpha, 200, 90, 10, 255, false},
                    BlitCase{"Add", BlitBlend::Add, 255, 255, 255, 255, false},
                    BlitCase{"AddDimmedHalf", BlitBlend::Add, 128, 255, 64, 100, false},
                    BlitCase{"Copy", BlitBlend::Copy, 255, 255, 255, 255, false},
                    BlitCase{"AddPremultiplied", BlitBlend::AddPremultiplied, 255, 255, 255, 255, false},
                    BlitCase{"AddPremultipliedMasked", BlitBlend::AddPremultiplied, 255, 255, 255, 255, true},
                    BlitCase{"AlphaMasked", BlitBlend::Alpha, 255, 255, 255, 255, true},
                    BlitCase{"AddMasked", BlitBlend::Add, 255, 255, 255, 200, true},
                    BlitCase{"CopyMasked", BlitBlend::Copy, 255, 255, 255, 255, true}),
    [](const testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

// Two draws adding light about the picture's centre, half a turn apart, against one
// draw of the folded picture; and the rows' spans turnedSpans gives hold every pixel
// a turned draw changes.
TEST(TurnedPair, HalfATurnApartIsOneDrawOfTheFoldedPicture) {
    std::mt19937 rng(11);
    constexpr int kW = 61, kH = 23, kDw = 150, kDh = 110;
    std::vector<uint32_t> src(size_t(kW) * kH), start(size_t(kDw) * kDh);
    for (uint32_t& p : src) {
        const uint32_t a = rng() % 3 == 0 ? 0 : rng() % 256;  // a third transparent
        auto c = [&] { return uint32_t(rng() % 256) * a / 255; };
        p = a << 24 | c() << 16 | c() << 8 | c();
    }
    for (uint32_t& p : start) p = rng() | 0xFF000000u;
    std::vector<uint8_t> blocked(size_t(kDw) * kDh, 0);
    for (size_t i = 0; i < blocked.size(); ++i) blocked[i] = (i / kDw) % 9 < 3 || i % 13 == 0 ? 255 : 0;
    std::vector<int32_t> first, runs;
    findOpenRuns(blocked.data(), kDw, kDh, first, runs);
    const ConstPixelBuffer from{src.data(), kW, kH, kW};
    std::vector<uint32_t> folded;
    foldHalfTurn(from, folded);
    const ConstPixelBuffer fromFolded{folded.data(), kW, kH, kW};
    for (const bool masked : {false, true})
        for (const double angle : {0.3, 1.1, 2.0, -0.7, 4.0, 0.02617994})
            for (const double scale : {1.0, 2.25, 0.8}) {
                SCOPED_TRACE(testing::Message()
                             << "angle " << angle << " scale " << scale << " masked " << masked);
                BlitModulation mod;
                mod.blend = BlitBlend::AddPremultiplied;
                if (masked) mod.openFirst = first.data(), mod.openRuns = runs.data();
                const double x = 75.3, y = 54.8, cx = kW / 2.0, cy = kH / 2.0;
                std::vector<uint32_t> twice = start, once = start;
                blitRotated(PixelBuffer{twice.data(), kDw, kDh, kDw}, from, x, y, cx, cy, scale, angle, mod);
                blitRotated(PixelBuffer{twice.data(), kDw, kDh, kDw}, from, x, y, cx, cy, scale,
                            angle + 3.14159265358979, mod);
                blitRotated(PixelBuffer{once.data(), kDw, kDh, kDw}, fromFolded, x, y, cx, cy, scale, angle,
                            mod);
                EXPECT_TRUE(once == twice);
                EXPECT_FALSE(once == start);
                std::vector<uint8_t> inSpan(size_t(kDw) * kDh, 0);
                turnedSpans(kDw, kDh, kW, kH, x, y, cx, cy, scale, angle, [&](int row, int x0, int x1) {
                    for (int i = x0; i < x1; ++i) inSpan[size_t(row) * kDw + size_t(i)] = 1;
                });
                int outside = 0;
                for (size_t i = 0; i < once.size(); ++i) outside += once[i] != start[i] && inSpan[i] == 0;
                EXPECT_EQ(outside, 0);
            }
}

TEST(TurnedPair, WhatCountsAsHalfATurnApart) {
    const double pi = 3.14159265358979;
    struct Case {
        double a, b, radius;
        bool apart;
    };
    const Case cases[] = {
        {0.3, 0.3 + pi, 900, true},
        {0.3, 0.3 - pi, 900, true},
        {0.3, 0.3 + 3 * pi, 900, true},
        {0.02617994f, (1 - 120) * 0.02617994f, 900, true},  // the float angles of the NEXT card's pair
        {0.3, 0.3 + pi + 1e-3, 900, false},                 // a pixel out at the rim
        {0.3, 0.3 + pi + 1e-3, 10, true},                   // a hundredth of a pixel on a small one
        {0.3, 0.3 + 2 * pi, 900, false},
        {0.0, pi, 900, false},  // along an axis: pixel centres fall on source edges
        {0.3, 0.3 + pi, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(halfTurnApart(c.a, c.b, c.radius), c.apart) << c.a << " " << c.b;
}

}  // namespace
