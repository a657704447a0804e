// Reading of the two data files, by line and by the scanf-like field scan they are
// written for. Both files are CP932 text with CR LF line ends; bytes are kept as
// they are. Every text read lands in a 256-byte buffer: at most 255 bytes, cut
// safely when a column is longer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

constexpr std::size_t kTextBufferSize = 256;
using TextBuffer = char[kTextBufferSize];

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file being read. Small enough for the stack: the read-ahead window lives on
// the heap, allocated by the first open and kept for later opens of the same reader.
struct TextFile {
    static constexpr std::size_t kReadAhead = 1 << 16;
    std::unique_ptr<std::FILE, FileCloser> file;
    std::unique_ptr<unsigned char[]> data;  // read-ahead window of kReadAhead bytes
    std::size_t pos = 0;
    std::size_t len = 0;
    long long dataOffset = 0;  // where data[0] lies in the file
    bool eof = false;          // nothing more to read from the file itself
    bool failed = false;       // a read failed (a directory, an I/O error): what was read is not the file
};

// Where a scanned column lies in the file: its first byte (after the skipped
// leading bytes) and its whole length, also when it was longer than the buffer.
struct ColumnSpan {
    long long start = -1;
    std::size_t length = 0;
};

// Opens by relative path; false when the file cannot be opened. A reader that is
// still open is closed first.
bool openTextFile(TextFile& f, const char* path);
// Reads bytes already in memory (which must outlive the reading) exactly as the
// same bytes in a file would be read.
bool openTextBytes(TextFile& f, const char* data, std::size_t size);
void closeTextFile(TextFile& f);

// Offset of the next byte to be read; moving there (seekTextFile) and reading on
// gives exactly what reading on from that point would have given.
long long textFileOffset(const TextFile& f);
bool seekTextFile(TextFile& f, long long offset);
bool textFileAtEnd(TextFile& f);
// True once a read has failed: the file opened but its bytes could not be read (a
// directory, a disk error). The reading then looks like an early end of the file,
// so a caller must not take what it read for the file's content.
bool textFileFailed(const TextFile& f);

// Takes at most 255 bytes; the line ends at the first CR LF pair that lies within
// them (the pair is consumed, not stored). Without such a pair the bytes taken are
// the line and the next read goes on right after them. At the end of the file it
// reads nothing and leaves the buffer as it was.
void readLine(TextFile& f, TextBuffer& line);

// Field scan directives, as the data files use them:
//  - scanColumn ("%[^,]"): skips leading spaces, CRs and LFs, then takes bytes up to
//    the next comma (not consumed) or the end of the file;
//  - scanWord ("%s"): skips the same, then takes bytes up to a space, CR, LF or the
//    end of the file;
//  - scanComma (","): consumes one comma if it is there.
// Each returns false when the scan has stopped: the end of the file was reached
// before the directive, or the conversion met it before its first byte (in which
// case nothing is stored).
// A span, when given, tells where the stored column lay in the file.
bool scanColumn(TextFile& f, TextBuffer& out, ColumnSpan* span = nullptr);
bool scanWord(TextFile& f, TextBuffer& out, ColumnSpan* span = nullptr);
bool scanComma(TextFile& f);

// Decimal conversion of a value column: leading white space, one optional sign,
// then digits up to the first non-digit; no digits gives 0. Clamped to int.
int textToInt(const char* text);
