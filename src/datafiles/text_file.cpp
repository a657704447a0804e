/*
 * Feeds line reads and field scans from one sliding window over a file or a block of memory. Every
 * read goes through fill, which moves the unread bytes to the front and tops the window up; the
 * scans look at one byte at a time through peek. The file position is always dataOffset + pos, so
 * whatever moves the window must keep that sum right.
 */
#include "datafiles/text_file.h"

#include <climits>
#include <cstring>

namespace {

// Makes at least `want` bytes available from pos, unless the file ends first.
void fill(TextFile& f, std::size_t want) {
    // want must not exceed kReadAhead, or the loop below would ask for zero bytes and take that
    // for the end of the file. Callers want 1 or 255.
    if (f.len - f.pos >= want || f.eof) return;
    std::memmove(f.data.get(), f.data.get() + f.pos, f.len - f.pos);
    f.dataOffset += static_cast<long long>(f.pos);
    f.len -= f.pos;
    f.pos = 0;
    while (f.len < want && !f.eof) {
        std::size_t got = std::fread(f.data.get() + f.len, 1, TextFile::kReadAhead - f.len, f.file.get());
        if (got == 0) {
            // A failed read also ends the input, so the scans stop as at a normal end and only
            // failed tells the two apart.
            f.eof = true;
            if (std::ferror(f.file.get())) f.failed = true;
        }
        f.len += got;
    }
}

// Next byte without consuming it; -1 at the end of the file.
int peek(TextFile& f) {
    fill(f, 1);
    return f.pos < f.len ? f.data[f.pos] : -1;
}

bool isSkippedBeforeField(int c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// Skips leading spaces, CRs and LFs; false when the file ends first.
bool skipLeading(TextFile& f) {
    for (;;) {
        int c = peek(f);
        if (c < 0) return false;
        if (!isSkippedBeforeField(c)) return true;
        ++f.pos;
    }
}

template <typename EndsField>
bool scanField(TextFile& f, TextBuffer& out, ColumnSpan* span, EndsField endsField) {
    // An empty column is not a failure: when the first byte already ends the field, as in ",,", an
    // empty string is stored and the scan goes on.
    if (!skipLeading(f)) return false;  // meets the end before its first byte: stores nothing
    const long long start = textFileOffset(f);
    std::size_t n = 0;
    for (;;) {
        int c = peek(f);
        if (c < 0 || endsField(c)) break;
        // Bytes beyond 255 are still consumed, so the next directive starts at the delimiter and
        // the span covers the whole column.
        if (n < kTextBufferSize - 1) out[n++] = static_cast<char>(c);  // longer columns are cut
        ++f.pos;
    }
    out[n] = '\0';
    if (span) *span = {start, static_cast<std::size_t>(textFileOffset(f) - start)};
    return true;
}

// Takes the newly opened file (null when the open failed) and starts reading it.
bool beginReading(TextFile& f, std::FILE* file) {
    f.file.reset(file);
    if (file && !f.data) f.data = std::make_unique_for_overwrite<unsigned char[]>(TextFile::kReadAhead);
    f.pos = f.len = 0;
    f.dataOffset = 0;
    f.eof = false;
    f.failed = false;
    return file != nullptr;
}

}  // namespace

bool openTextFile(TextFile& f, const char* path) {
    f.file.reset();
    return beginReading(f, std::fopen(path, "rb"));
}

long long textFileOffset(const TextFile& f) {
    return f.dataOffset + static_cast<long long>(f.pos);
}

bool seekTextFile(TextFile& f, long long offset) {
    if (!f.file || offset < 0 || std::fseek(f.file.get(), static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    // Emptying the window forces the next read to start at the new offset. failed is kept, so an
    // earlier read error still shows after a seek.
    f.pos = f.len = 0;
    f.dataOffset = offset;
    f.eof = false;
    return true;
}

bool textFileAtEnd(TextFile& f) {
    return peek(f) < 0;
}

bool textFileFailed(const TextFile& f) {
    return f.failed;
}

bool openTextBytes(TextFile& f, const char* data, std::size_t size) {
    f.file.reset();
    // Mode "r" never writes to the buffer, which is what allows the const to be cast away.
    return beginReading(f, fmemopen(const_cast<char*>(data), size, "r"));
}

void closeTextFile(TextFile& f) {
    f.file.reset();
}

void readLine(TextFile& f, TextBuffer& line) {
    constexpr std::size_t kTake = kTextBufferSize - 1;
    fill(f, kTake);
    std::size_t avail = f.len - f.pos;
    if (avail == 0) return;  // end of file: the buffer keeps what it held
    std::size_t take = avail < kTake ? avail : kTake;
    const unsigned char* start = f.data.get() + f.pos;
    std::size_t lineLen = take;
    std::size_t consumed = take;
    for (const unsigned char* p = start;
         (p = static_cast<const unsigned char*>(std::memchr(p, '\r', take - (p - start)))) != nullptr; ++p) {
        // The LF must lie within the bytes taken too. With a CR as the 255th byte, the CR stays in
        // the line and the next read starts at the LF. A CR without an LF is ordinary text.
        if (static_cast<std::size_t>(p - start) + 1 < take && p[1] == '\n') {
            lineLen = p - start;
            consumed = lineLen + 2;
            break;
        }
    }
    std::memcpy(line, start, lineLen);
    line[lineLen] = '\0';
    f.pos += consumed;
}

bool scanColumn(TextFile& f, TextBuffer& out, ColumnSpan* span) {
    return scanField(f, out, span, [](int c) { return c == ','; });
}

bool scanWord(TextFile& f, TextBuffer& out, ColumnSpan* span) {
    return scanField(f, out, span, [](int c) { return c == ' ' || c == '\r' || c == '\n'; });
}

bool scanComma(TextFile& f) {
    int c = peek(f);
    if (c < 0) return false;
    // Any other byte stays for the next directive and the scan continues; only the end of the file
    // stops it.
    if (c == ',') ++f.pos;
    return true;
}

int textToInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once value passes INT_MAX + 1, so it cannot overflow, yet
        // "-2147483648" still converts exactly.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
