// A data file as its author wrote it: the lines an editor shows, split at every LF.
// The player reads the same bytes differently (255-byte reads ending at CR LF); the
// checker compares the two to say which number lands on which row.
#pragma once

#include <string>
#include <vector>

// The longest line, before its CR LF, that one of the player's 255-byte line reads
// takes whole.
constexpr std::size_t kLongestLine = 253;

struct SourceLine {
    long long start = 0;     // offset of its first byte
    std::size_t length = 0;  // its text, without the line end
    bool endsWithLf = false;
    bool endsWithCrLf = false;
};

// Whole file into bytes; false (with errno's text in error) when it cannot be read.
bool readWholeFile(const char* path, std::string& bytes, std::string& error);

// Split at every LF; a CR right before the LF belongs to the line end. A last line
// without a line end counts only when it holds bytes.
std::vector<SourceLine> splitSourceLines(const std::string& bytes);

struct LineEnds {
    bool anyCrLf = false;
    bool anyLfOnly = false;  // an LF without a CR before it
};
LineEnds lineEndsOf(const std::vector<SourceLine>& lines);

// Index of the line whose text or line end holds offset; -1 past the last line.
int sourceLineAt(const std::vector<SourceLine>& lines, long long offset);

// True when the line's text is empty or only spaces (the field scan skips it whole).
bool isBlankLine(const std::string& bytes, const SourceLine& line);

// Offset of the line's first byte that the field scan does not skip as leading.
long long lineTextStart(const std::string& bytes, const SourceLine& line);
