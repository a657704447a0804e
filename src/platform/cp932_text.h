// Code page 932 text for people outside the player: the checker's report and the
// printed songbook are UTF-8.
#pragma once

#include <string>
#include <string_view>

// Converts CP932 bytes to UTF-8 (as the player's text drawing decodes them). A byte
// that is not CP932 becomes the replacement (U+FFFD unless told otherwise; empty
// drops it) and conversion goes on with the next byte. Returns the offset of the
// first such byte, or -1 when every byte is CP932; a character cut off at the end
// counts as not CP932.
long cp932ToUtf8(std::string_view cp932, std::string& utf8, std::string_view replacement = "\xEF\xBF\xBD");

// Converts UTF-8 to CP932 bytes, for data files written from UTF-8 tables. Returns
// -1 when every character converted; otherwise the offset in utf8 of the first
// character that CP932 cannot hold (or of the first byte that is not UTF-8), and
// cp932 holds the conversion of everything before it.
long utf8ToCp932(std::string_view utf8, std::string& cp932);
