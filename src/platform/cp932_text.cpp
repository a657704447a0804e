#include "platform/cp932_text.h"

#include <iconv.h>

#include <cerrno>

long cp932ToUtf8(std::string_view cp932, std::string& utf8, std::string_view replacement) {
    utf8.clear();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // no converter: keep ASCII, mark the rest
        long firstBad = -1;
        for (std::size_t i = 0; i < cp932.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(cp932[i]);
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                if (firstBad < 0) firstBad = static_cast<long>(i);
                utf8 += replacement;
            }
        }
        return firstBad;
    }
    long firstBad = -1;
    char* in = const_cast<char*>(cp932.data());
    std::size_t inLeft = cp932.size();
    char chunk[1024];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;  // the chunk is full: go on with the next one
        // EILSEQ: a byte that is not CP932; EINVAL: a character cut off at the end.
        if (firstBad < 0) firstBad = static_cast<long>(cp932.size() - inLeft);
        utf8 += replacement;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return firstBad;
}

long utf8ToCp932(std::string_view utf8, std::string& cp932) {
    cp932.clear();
    // One descriptor per thread, kept: an import converts tens of thousands of fields.
    struct Converter {
        iconv_t cd = iconv_open("CP932", "UTF-8");
        ~Converter() {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    thread_local Converter converter;
    const iconv_t cd = converter.cd;
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // no converter: ASCII only
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (static_cast<unsigned char>(utf8[i]) >= 0x80) return static_cast<long>(i);
            cp932 += utf8[i];
        }
        return -1;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char chunk[1024];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        cp932.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ: no CP932 form or not UTF-8; EINVAL: a character cut off at the end.
        return static_cast<long>(utf8.size() - inLeft);
    }
    return -1;
}
