// The venue's song table: UTF-8 text that a spreadsheet or any editor writes, one
// song a row, comma-separated (tab-separated for .tsv), fields in double quotes
// when they need them. import reads it; export writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TableRow {
    int line = 0;  // line of the text where the row starts (1 is the first)
    std::vector<std::string> fields;
};

struct TableProblem {
    int line = 0;
    std::string text;  // UTF-8
};

struct SongTable {
    std::vector<TableRow> rows;  // the header first; rows with only empty fields are left out
    std::vector<TableProblem> problems;
};

// '\t' for a name ending in .tsv (any case), else ','.
char separatorFor(std::string_view fileName);

// A byte-order mark at the start is dropped; lines end with LF, CR LF or CR; a field that
// starts with a double quote runs to the closing quote ("" inside stands for one)
// and may hold separators and line ends.
SongTable parseSongTable(std::string_view text, char separator);

// One field as parseSongTable reads it back: quoted when it holds the separator,
// a double quote or a line end.
std::string tableField(const std::string& text, char separator);
