#include "text/cp932_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

Cp932Decoder::Cp932Decoder() : descriptor_(iconv_open("UTF-32LE", "CP932")) {}

Cp932Decoder::~Cp932Decoder() {
    if (ok()) iconv_close(static_cast<iconv_t>(descriptor_));
}

bool Cp932Decoder::ok() const {
    return static_cast<iconv_t>(descriptor_) != kNoDescriptor;
}

int Cp932Decoder::decode(const char*& text, std::size_t& left, uint32_t* out, int capacity,
                         const char** firstInvalid) {
    if (!ok()) return 0;
    iconv_t cd = static_cast<iconv_t>(descriptor_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // code page 932 is stateless; reset anyway
    int count = 0;
    while (left > 0 && count < capacity) {
        char* in = const_cast<char*>(text);
        char* o = bytes_;
        const int room = std::min(capacity - count, kChunk);
        std::size_t outLeft = size_t(room) * 4;
        const std::size_t result = iconv(cd, &in, &left, &o, &outLeft);
        const int err = errno;
        text = in;
        const int produced = int(o - bytes_) / 4;
        for (int i = 0; i < produced; ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes_ + i * 4);
            out[count++] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        }
        if (result != std::size_t(-1)) break;
        if (err == E2BIG) continue;
        if (count >= capacity) break;  // the bad byte is handled by the next call
        if (firstInvalid && *firstInvalid == nullptr) *firstInvalid = text;
        out[count++] = kReplacement;
        if (err == EILSEQ) {
            ++text;
            --left;
        } else {  // EINVAL: a lead byte with nothing after it
            text += left;
            left = 0;
        }
    }
    return count;
}

long cp932ToUtf8(std::string_view cp932, std::string& utf8, std::string_view replacement) {
    utf8.clear();
    // One decoder per thread, kept: the checker and the import convert every field.
    thread_local Cp932Decoder decoder;
    const char* text = cp932.data();
    std::size_t left = cp932.size();
    const char* firstInvalid = nullptr;
    if (!decoder.ok()) {  // no converter: keep ASCII, mark the rest
        for (std::size_t i = 0; i < cp932.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(cp932[i]);
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                if (firstInvalid == nullptr) firstInvalid = cp932.data() + i;
                utf8 += replacement;
            }
        }
    }
    uint32_t points[256];
    while (decoder.ok() && left > 0) {
        const int n = decoder.decode(text, left, points, 256, &firstInvalid);
        if (n == 0) break;
        for (int i = 0; i < n; ++i) {
            // No CP932 character decodes to U+FFFD: it only ever stands for a bad byte.
            if (points[i] == Cp932Decoder::kReplacement) {
                utf8 += replacement;
            } else {
                appendUtf8(utf8, points[i]);
            }
        }
    }
    return firstInvalid ? static_cast<long>(firstInvalid - cp932.data()) : -1;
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
