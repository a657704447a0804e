// Unicode normalisation of UTF-8 names: a Mac writes file names decomposed (NFD: "カ"
// then a combining voiced mark), code page 932 and most tables hold them composed.
#pragma once

#include <string>
#include <string_view>

// The composed form (NFC) of a UTF-8 text; the text as it is when it is not UTF-8.
std::string composedForm(std::string_view utf8);
