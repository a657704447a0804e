// Unicode normalisation of UTF-8 names: a Mac writes file names decomposed (NFD: "カ"
// then a combining voiced mark), code page 932 and most tables hold them composed.
#pragma once

#include <string>
#include <string_view>

// The composed form (NFC) of a UTF-8 text; the text as it is when it is not UTF-8.
std::string composedForm(std::string_view utf8);

// The key that orders kana texts in 五十音 order by code point: the compatibility
// composed form (NFKC: half-width katakana made full-width) with katakana turned into
// hiragana, so "カラオケ" and "からおけ" sort together.
std::string kanaSortKey(std::string_view utf8);
