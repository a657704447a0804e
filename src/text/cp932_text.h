// Code page 932 text, decoded in one place: the text drawing turns it into code
// points for its glyphs, and the checker, the songbook and the catalogue import turn
// it into UTF-8 (and back) with the same decoder, so a byte the player cannot draw
// is exactly a byte the checker reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code page 932 to Unicode code points with one reused iconv descriptor ("CP932",
// where 81 60 is U+FF5E, not the wave dash of plain Shift_JIS).
class Cp932Decoder {
public:
    // Stands for a byte that is not code page 932; fonts draw their replacement glyph.
    static constexpr uint32_t kReplacement = 0xFFFD;

    Cp932Decoder();
    ~Cp932Decoder();
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    bool ok() const;
    // Decodes up to capacity code points from text (left bytes), advancing both.
    // An invalid byte gives one kReplacement and decoding goes on with the next
    // byte; an incomplete character at the end gives one kReplacement and ends.
    // firstInvalid, when given and still null, is set to the first invalid byte met.
    int decode(const char*& text, std::size_t& left, uint32_t* out, int capacity,
               const char** firstInvalid = nullptr);

private:
    static constexpr int kChunk = 256;  // code points converted per iconv call
    void* descriptor_;                  // iconv_t
    char bytes_[kChunk * 4];
};

// Converts CP932 bytes to UTF-8 with the drawing's decoder. A byte that is not
// CP932 becomes the replacement (U+FFFD unless told otherwise; empty drops it) and
// conversion goes on with the next byte. Returns the offset of the first such byte,
// or -1 when every byte is CP932; a character cut off at the end counts as not CP932.
long cp932ToUtf8(std::string_view cp932, std::string& utf8, std::string_view replacement = "\xEF\xBF\xBD");

// Converts UTF-8 to CP932 bytes, for data files written from UTF-8 tables. Returns
// -1 when every character converted; otherwise the offset in utf8 of the first
// character that CP932 cannot hold (or of the first byte that is not UTF-8), and
// cp932 holds the conversion of everything before it.
long utf8ToCp932(std::string_view utf8, std::string& cp932);
