// Code page 932 decoding as the text drawing uses it: the CP932 table (not plain
// Shift_JIS), invalid and cut-off bytes, and texts longer than one output buffer;
// the UTF-8 conversion on the same decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/cp932_text.h"

namespace {

// Decodes a whole text by calling decode until no bytes are left, appending what each call
// returns. decode moves text and left forward itself, so the loop never adjusts them. strlen sets
// the length, so a case cannot hold a zero byte.
std::vector<uint32_t> decodeAll(const char* text, int capacity = 64) {
    Cp932Decoder decoder;
    EXPECT_TRUE(decoder.ok());
    std::vector<uint32_t> out;
    std::vector<uint32_t> buf(size_t(capacity), 0);
    size_t left = std::strlen(text);
    // The guard bounds the loop, so a decoder that returns code points without consuming bytes
    // fails the comparison instead of hanging the test.
    for (int guard = 0; left > 0 && guard < 10000; ++guard) {
        const int n = decoder.decode(text, left, buf.data(), capacity);
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

constexpr uint32_t R = Cp932Decoder::kReplacement;

struct DecodeCase {
    const char* name;
    const char* bytes;
    std::vector<uint32_t> expected;
};

TEST(Cp932Decoder, DecodesTheCp932Table) {
    const DecodeCase cases[] = {
        {"ascii", "Az 09", {'A', 'z', ' ', '0', '9'}},
        {"full-width tilde, not the wave dash", "\x81\x60", {0xFF5E}},
        {"full-width minus", "\x81\x7c", {0xFF0D}},
        {"kanji", "\x93\xfa\x96\x7b", {0x65E5, 0x672C}},
        {"half-width katakana", "\xb1\xdd", {0xFF71, 0xFF9D}},
        {"full-width colon and ideographic space", "\x81\x46\x81\x40", {0xFF1A, 0x3000}},
        {"NEC special row", "\x87\x40", {0x2460}},
        {"percent stays a character", "100%", {'1', '0', '0', '%'}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.expected) << c.name;
}

TEST(Cp932Decoder, InvalidBytesBecomeOneReplacementEachAndDecodingGoesOn) {
    // The literals are split after \x80 and \xff because a hex escape takes in every hex digit
    // that follows, and b is one. A bad trail byte is not swallowed with its lead: 81 20 gives R
    // and then a space.
    const DecodeCase cases[] = {
        {"undefined single byte",
         "a\x80"
         "b",
         {'a', R, 'b'}},
        {"0xFF",
         "\xff"
         "b",
         {R, 'b'}},
        {"lead byte with a bad trail", "\x81\x20x", {R, ' ', 'x'}},
        {"two bad bytes", "\xfd\xfe", {R, R}},
        {"cut-off lead byte at the end", "ab\x81", {'a', 'b', R}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.expected) << c.name;
}

TEST(Cp932Decoder, LongTextsSpanSeveralCalls) {
    std::string text;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 300; ++i) {
        text += "\x83\x65";  // テ
        // Rounds 0, 50, 100, 150, 200 and 250 carry the bad byte. Each round adds three bytes and
        // expects two code points, 600 in all.
        text += (i % 50 == 0) ? "\x80" : "x";
        expected.push_back(0x30C6);
        expected.push_back((i % 50 == 0) ? R : 'x');
    }
    // With two code points a round, an odd capacity lets a full buffer end inside a round as well
    // as between rounds. The capacity of 1000 has room for all 600 at once.
    EXPECT_EQ(decodeAll(text.c_str(), 7), expected);
    EXPECT_EQ(decodeAll(text.c_str(), 1000), expected);
}

TEST(Cp932Decoder, Utf8ConversionUsesTheSameDecoder) {
    const struct {
        const char* name;
        std::string bytes;
        std::string replacement;
        std::string utf8;
        // A byte offset, not a character index, and -1 when all bytes are valid: 93 FA 96 gives 2,
        // though only one character precedes the bad byte. It is reported even when an empty
        // replacement drops that byte.
        long firstInvalid;
    } cases[] = {
        {"a face name", "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "", "ＭＳ ゴシック", -1},
        {"a bad byte dropped",
         "a\x80"
         "b",
         "", "ab", 1},
        {"a bad byte replaced",
         "a\x80"
         "b",
         "?", "a?b", 1},
        {"a cut-off lead byte", "\x93\xfa\x96", "\xEF\xBF\xBD", "日\xEF\xBF\xBD", 2},
        {"four-byte output and NEC row", "\x87\x40\x81\x60", "", "①～", -1},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(cp932ToUtf8(c.bytes, out, c.replacement), c.firstInvalid) << c.name;
        EXPECT_EQ(out, c.utf8) << c.name;
    }
    // Longer than the decoder's buffer: nothing lost at the seams.
    std::string text, expected;
    for (int i = 0; i < 600; ++i) {
        text += "\x83\x65";
        expected += "テ";
    }
    std::string out;
    EXPECT_EQ(cp932ToUtf8(text, out), -1);
    EXPECT_EQ(out, expected);
}

}  // namespace
