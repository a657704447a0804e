/*
 * Turns table text into rows of fields, and single fields back into table text with matching
 * quoting. The parser goes through the text once, with one position and one line counter that its
 * helpers move together, and gathers mistakes beside the good rows so that one read can report
 * several. The separator is passed in, and a field reads back unchanged only when tableField and
 * parseSongTable are given the same one.
 */
#include "catalogue_tool/song_table.h"

#include <algorithm>
#include <cctype>

char separatorFor(std::string_view fileName) {
    // Without this test size() - 4 would wrap round for a short name and substr would throw.
    if (fileName.size() < 4) return ',';
    std::string ext(fileName.substr(fileName.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".tsv" ? '\t' : ',';
}

SongTable parseSongTable(std::string_view text, char separator) {
    SongTable table;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::size_t p = 0;
    int line = 1;
    const std::size_t end = text.size();
    // LF, CR LF and a bare CR (as some spreadsheets save) each end a line.
    auto atLineEnd = [&](std::size_t at) { return at < end && (text[at] == '\n' || text[at] == '\r'); };
    auto crLfAt = [&](std::size_t at) { return at + 1 < end && text[at] == '\r' && text[at + 1] == '\n'; };
    auto skipLineEnd = [&] {
        p += crLfAt(p) ? 2 : 1;
        ++line;
    };

    while (p < end) {
        TableRow row;
        row.line = line;
        bool broken = false;
        for (;;) {  // one field per pass
            std::string field;
            if (p < end && text[p] == '"') {
                const int opened = line;
                ++p;
                bool closed = false;
                while (p < end) {
                    const char c = text[p++];
                    if (c == '"') {
                        // A doubled quote stands for one and keeps the field open: "a""b" in the
                        // text gives a"b.
                        if (p < end && text[p] == '"') {
                            field += '"';
                            ++p;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // The CR of a CR LF is counted with its LF.
                    if (c == '\n' || (c == '\r' && !crLfAt(p - 1))) ++line;
                    field += c;
                }
                if (!closed) {
                    table.problems.push_back({opened, "a double quote opened on this line is never closed"});
                    // The open field has swallowed the rest of the text, so there is nothing left
                    // to split. Rows read before it stay in the table.
                    return table;
                }
                // Blanks may follow the closing quote; anything else is a mistake.
                while (p < end && (text[p] == ' ' || (text[p] == '\t' && separator != '\t'))) ++p;
                // The broken flag limits this to one report a row, and the rest of the row is
                // still read so that the next one starts in the right place.
                if (p < end && text[p] != separator && !atLineEnd(p) && !broken) {
                    table.problems.push_back({line,
                                              "text after a closing double quote (write \"\" for a quote "
                                              "inside a quoted field)"});
                    broken = true;
                }
                while (p < end && text[p] != separator && !atLineEnd(p)) ++p;
            } else {
                while (p < end && text[p] != separator && !atLineEnd(p)) field += text[p++];
            }
            row.fields.push_back(std::move(field));
            if (p < end && text[p] == separator) {
                // A separator at the very end still opens one more field: "a," gives "a" and an
                // empty one.
                ++p;
                continue;
            }
            if (p < end) skipLineEnd();
            break;
        }
        const bool allEmpty = std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& f) {
            return f.find_first_not_of(' ') == std::string::npos;
        });
        // A blank line arrives here as one empty field and is dropped, but it has been counted, so
        // later rows keep their true line numbers.
        if (!broken && !allEmpty) table.rows.push_back(std::move(row));
    }
    return table;
}

std::string tableField(const std::string& text, char separator) {
    // Only the separator in use forces quotes: a tab in a comma-separated table is written bare.
    if (text.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
