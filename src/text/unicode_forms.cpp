/*
 * Normalises UTF-8 through utf8proc for comparing and sorting names. Both public functions go
 * through one mapping helper, and the sort key then rewrites the normalised text one code point at
 * a time.
 */
#include "text/unicode_forms.h"

#include <utf8proc.h>

#include <cstdlib>

namespace {

std::string mapped(std::string_view utf8, int options) {
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                                 static_cast<utf8proc_ssize_t>(utf8.size()), &result,
                                                 static_cast<utf8proc_option_t>(options));
    // Text that is not valid UTF-8 gives a negative length and comes back unchanged.
    if (length < 0) return std::string(utf8);
    std::string out(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
    // utf8proc_map allocates the result with malloc, so it is released here once copied.
    std::free(result);
    return out;
}

void appendUtf8(std::string& out, utf8proc_int32_t codePoint) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(codePoint, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

}  // namespace

std::string composedForm(std::string_view utf8) {
    return mapped(utf8, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string kanaSortKey(std::string_view utf8) {
    const std::string nfkc = mapped(utf8, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(nfkc.data());
    const auto size = static_cast<utf8proc_ssize_t>(nfkc.size());
    std::string key;
    key.reserve(nfkc.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &c);
        // Invalid UTF-8 passes through mapped unchanged and stops here; the whole text then serves
        // as its own key, not a half-built one.
        if (n <= 0) return nfkc;
        // The two blocks run parallel, 0x60 apart: カ U+30AB becomes か U+304B.
        if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;  // katakana ァ..ヶ to hiragana ぁ..ゖ
        appendUtf8(key, c);
        at += n;
    }
    return key;
}
