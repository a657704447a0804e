/*
 * Reads a data file whole and maps its bytes to the lines an editor shows. A SourceLine holds only
 * offsets, so the text helpers need the same unchanged bytes that were split. Line starts rise
 * through the vector, which is what lets sourceLineAt search it by halves.
 */
#include "catalogue_tool/source_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

bool readWholeFile(const char* path, std::string& bytes, std::string& error) {
    bytes.clear();
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. errno is
    // read before fclose, which may change it. After a failure bytes keeps what was read so far.
    const bool failed = std::ferror(f) != 0;
    if (failed) error = std::strerror(errno);
    std::fclose(f);
    return !failed;
}

std::vector<SourceLine> splitSourceLines(const std::string& bytes) {
    std::vector<SourceLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        SourceLine line;
        line.start = static_cast<long long>(start);
        if (lf == std::string::npos) {
            line.length = bytes.size() - start;
            lines.push_back(line);
            break;
        }
        line.endsWithLf = true;
        // The test lf > start keeps an empty line from looking at the byte before it, which at
        // offset 0 would lie outside the file.
        line.endsWithCrLf = lf > start && bytes[lf - 1] == '\r';
        line.length = lf - start - (line.endsWithCrLf ? 1 : 0);
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

LineEnds lineEndsOf(const std::vector<SourceLine>& lines) {
    LineEnds ends;
    for (const SourceLine& line : lines) {
        ends.anyCrLf |= line.endsWithCrLf;
        // A file with mixed line ends sets both flags, and a last line without a line end sets
        // neither.
        ends.anyLfOnly |= line.endsWithLf && !line.endsWithCrLf;
    }
    return ends;
}

int sourceLineAt(const std::vector<SourceLine>& lines, long long offset) {
    // The first line that starts after offset; the one before it holds offset.
    auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                  [](long long o, const SourceLine& l) { return o < l.start; });
    if (after == lines.begin()) return -1;
    const SourceLine& line = *(after - 1);
    const long long end = line.start + static_cast<long long>(line.length) +
                          (line.endsWithCrLf ? 2
                           : line.endsWithLf ? 1
                                             : 0);
    if (offset >= end) return -1;
    return static_cast<int>(after - lines.begin()) - 1;
}

bool isBlankLine(const std::string& bytes, const SourceLine& line) {
    return lineTextStart(bytes, line) >= line.start + static_cast<long long>(line.length);
}

// A CR left inside the text is skipped like a space, so a line holding only those two also counts
// as blank.
long long lineTextStart(const std::string& bytes, const SourceLine& line) {
    long long p = line.start;
    const long long end = line.start + static_cast<long long>(line.length);
    while (p < end && (bytes[p] == ' ' || bytes[p] == '\r')) ++p;
    return p;
}
