/*
 * Turns a UTF-8 table into the bytes of a CP932 catalogue and, when nothing is refused, puts them
 * in place of the old file. planImport works in memory: it maps header names to field positions,
 * converts and checks the rows, sorts the songs, builds the file and reads it back to compare.
 * Faults gather as refusals in the plan rather than ending the run at the first one, so a single
 * run can report many. An empty refusal list is what lets importCatalogue go on to the video check
 * and the write.
 */
#include "catalogue_tool/catalogue_import.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "catalogue_tool/atomic_write.h"
#include "catalogue_tool/findings.h"
#include "catalogue_tool/folder_scan.h"
#include "catalogue_tool/name_spelling.h"
#include "catalogue_tool/song_table.h"
#include "media/media_path.h"
#include "text/cp932_text.h"

namespace {

// The values index both kTableColumns and fieldOf, so their order must match the names in
// kTableColumns: planImport casts a name's position there straight to a column.
enum Column { kNumber, kTitle, kArtist, kVideo, kOpening, kGenre, kReading, kArtistReading, kColumnCount };
// Holds while the required columns come first: kGenre is 5, so columns 0 to 4 are required, and a
// new optional column belongs after them.
constexpr int kRequiredColumns = kGenre;  // every column before genre must be there

// Drops spaces at both ends (not tabs) and lowers A to Z only. Bytes of multi-byte UTF-8
// characters pass unchanged, and a text of nothing but spaces becomes empty.
std::string lowered(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Trailing blanks stay. Fields pass through here before rowProblems, which would otherwise refuse
// a leading blank in the fields the player reads.
std::string withoutLeadingBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Where the first control character of a field lies (npos when none). A tab is
// kept: the player reads it as it is. CR and LF are named as line breaks instead.
std::size_t controlCharacterAt(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Every byte of a multi-byte UTF-8 character is 0x80 or above, so this bytewise test
        // cannot match inside one.
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return i;
    }
    return std::string::npos;
}

// The number column: digits only, blanks around them allowed. -1 when not a number.
long parseNumber(const std::string& text) {
    const std::string t = lowered(text);
    // At most nine digits, so that stol cannot overflow even a 32-bit long. Leading zeros are
    // fine: "0012" gives 12.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(t);
}

// Ties refusals to the table line of one row. It refers to the plan without owning it, so it must
// not outlive the plan; planImport makes a new one per row.
struct RowReader {
    ImportPlan& plan;
    int line = 0;

    void refuse(std::string text) { plan.refusals.push_back({line, std::move(text)}); }

    // UTF-8 to CP932, naming each character that code page 932 cannot hold.
    std::string toCp932(const std::string& utf8, const char* columnName) {
        std::string cp932, part;
        std::set<std::string> named;
        std::size_t at = 0;
        while (at <= utf8.size()) {
            // The result counts from the start of this piece, so the character at fault lies at at
            // + bad in the whole text, and a negative result ends the loop. With at 4, bad 2 and a
            // character of 3 bytes, the next piece starts at 9.
            const long bad = utf8ToCp932(std::string_view(utf8).substr(at), part);
            cp932 += part;
            if (bad < 0) break;
            // nameCharacter sets this to at least 1, even for a byte that is not UTF-8, so the
            // loop moves forward on every round.
            std::size_t length = 1;
            const std::string name = nameCharacter(utf8, at + static_cast<std::size_t>(bad), &length);
            // A character that occurs several times in the field is refused once.
            if (named.insert(name).second) {
                refuse(std::string("the ") + columnName + " holds " + name +
                       ", which code page 932 cannot hold" + decomposedFormHint(utf8, columnName));
            }
            at += static_cast<std::size_t>(bad) + length;
        }
        return cp932;
    }
};

}  // namespace

// at must be inside s. The leading one bits of the first byte give the length, and each following
// byte adds 6 bits: E3 81 82 is 3 bytes long and builds up 0x3, 0xC1, 0x3042. When the result is
// 0, codePoint may be untouched or hold a partial value.
std::size_t decodeUtf8(std::string_view s, std::size_t at, unsigned& codePoint) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A character cut off by the end of the text counts as not UTF-8, which also keeps the loop
    // below inside s.
    if (length == 0 || at + length > s.size()) return 0;
    codePoint = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char t = static_cast<unsigned char>(s[at + i]);
        if ((t & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (t & 0x3F);
    }
    return length;
}

// offset must be inside the text. For a byte that does not decode, length becomes 1, so a caller
// that scans on can resume at the next byte.
std::string nameCharacter(std::string_view utf8, std::size_t offset, std::size_t* length) {
    unsigned codePoint = 0;
    const std::size_t n = decodeUtf8(utf8, offset, codePoint);
    char text[64];
    if (n == 0) {
        if (length) *length = 1;
        std::snprintf(text, sizeof text, "the byte 0x%02X (not UTF-8)",
                      static_cast<unsigned char>(utf8[offset]));
        return text;
    }
    if (length) *length = n;
    std::snprintf(text, sizeof text, "U+%04X ", codePoint);
    // Put in words, because quoting it would place the raw control character in the message.
    if (codePoint < 0x20 || codePoint == 0x7F) return std::string(text) + "(a control character)";
    return std::string(text) + "\"" + std::string(utf8.substr(offset, n)) + "\"";
}

// Carries on while there is something left to check. An empty table or a header without a required
// column returns at once, since no song could be read; parser problems and row faults are gathered
// and decide after the row loop. Warnings hold nothing back. A refused plan may still contain
// songs, so callers must test refusals and not songs.
ImportPlan planImport(std::string_view tableText, char separator) {
    ImportPlan plan;
    const SongTable table = parseSongTable(tableText, separator);
    for (const TableProblem& p : table.problems) plan.refusals.push_back({p.line, p.text});
    if (table.rows.empty()) {
        // Added only when the parser gave no reason of its own for the lack of rows.
        if (plan.refusals.empty()) plan.refusals.push_back({1, "the table is empty: it needs a header row"});
        return plan;
    }

    // The header: which field holds which column.
    const TableRow& header = table.rows[0];
    // fieldOf[c] is the position of column c in a row, or -1 when the header lacks it. A header
    // that begins "title,number" gives fieldOf[kTitle] = 0 and fieldOf[kNumber] = 1.
    int fieldOf[kColumnCount];
    std::fill(std::begin(fieldOf), std::end(fieldOf), -1);
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = lowered(header.fields[i]);
        const auto* known = std::find_if(std::begin(kTableColumns), std::end(kTableColumns),
                                         [&](const char* c) { return name == c; });
        if (known == std::end(kTableColumns)) {
            // A header cell without a name is skipped silently; a named one is reported, as its
            // data will not reach the catalogue.
            if (!name.empty()) {
                plan.warnings.push_back(
                    {header.line, "the column \"" + header.fields[i] + "\" is not imported"});
            }
            continue;
        }
        const int column = static_cast<int>(known - std::begin(kTableColumns));
        // The later field takes over the column, but the refusal already rules the plan out; going
        // on lets the rows be checked in the same run.
        if (fieldOf[column] >= 0) {
            plan.refusals.push_back({header.line, "the header names the column " + name + " twice"});
        }
        fieldOf[column] = static_cast<int>(i);
    }
    std::string missing;
    for (int c = 0; c < kRequiredColumns; ++c) {
        if (fieldOf[c] < 0) missing += std::string(missing.empty() ? "" : ", ") + kTableColumns[c];
    }
    if (!missing.empty()) {
        plan.refusals.push_back({header.line, "the header does not name the column(s) " + missing +
                                                  " (it needs number, title, artist, video, opening; "
                                                  "genre may be added)"});
        return plan;
    }

    // The first table line that used each number. emplace leaves an existing entry alone, so a
    // repeated number is reported with the earlier line; the read-back below uses the map to find
    // the line of a number that fails.
    std::map<long, int> lineOfNumber;
    for (std::size_t r = 1; r < table.rows.size(); ++r) {
        const TableRow& row = table.rows[r];
        RowReader reader{plan, row.line};
        // A row shorter than the header gives empty text for the fields it lacks, just like a
        // column the header does not name.
        auto field = [&](Column c) -> std::string {
            const int i = fieldOf[c];
            return i >= 0 && i < static_cast<int>(row.fields.size()) ? row.fields[i] : std::string();
        };
        // Surplus fields holding nothing but spaces are let through, so extra separators at the
        // end of a row are accepted. One message per row is enough, hence the break.
        for (std::size_t i = header.fields.size(); i < row.fields.size(); ++i) {
            if (row.fields[i].find_first_not_of(' ') != std::string::npos) {
                reader.refuse("the row has " + std::to_string(row.fields.size()) +
                              " fields, the header names only " + std::to_string(header.fields.size()) +
                              (separator == ','
                                   ? " (a comma inside a field needs the field in double quotes, "
                                     "or the full-width \"，\")"
                                   : ""));
                break;
            }
        }

        // A NUL would end the field where the player reads it; other control
        // characters show as nothing a singer could read.
        for (int c = 0; c < kColumnCount; ++c) {
            const std::string text = field(static_cast<Column>(c));
            // Names the first control character of each field, not all of them.
            const std::size_t at = controlCharacterAt(text);
            if (at != std::string::npos) {
                reader.refuse(std::string("the ") + kTableColumns[c] + " holds " + nameCharacter(text, at) +
                              ", which the catalogue cannot hold");
            }
        }

        const long number = parseNumber(field(kNumber));
        if (number < 0) {
            if (controlCharacterAt(field(kNumber)) == std::string::npos) {  // else named above
                reader.refuse(field(kNumber).empty()
                                  ? std::string("no number")
                                  : "the number \"" + field(kNumber) + "\" is not a whole number");
            }
        } else if (number < 1 || number > kLastSongNumber) {
            reader.refuse("the number " + std::to_string(number) + " is outside 1 to 9999");
        } else if (auto [it, added] = lineOfNumber.emplace(number, row.line); !added) {
            reader.refuse("the number " + std::to_string(number) + " is already used on line " +
                          std::to_string(it->second));
        }

        // The song is built even when its number was refused, so that faults in its other fields
        // show in the same run. Its number may then be -1, but the refusal makes the plan return
        // before the file is built.
        CatalogueSong song;
        song.number = static_cast<int>(number);
        song.sourceLine = row.line;
        song.genre = reader.toCp932(withoutLeadingBlanks(field(kGenre)), "genre");
        song.opening = reader.toCp932(withoutLeadingBlanks(field(kOpening)), "opening");
        song.title = reader.toCp932(withoutLeadingBlanks(field(kTitle)), "title");
        song.artist = reader.toCp932(withoutLeadingBlanks(field(kArtist)), "artist");
        song.video = reader.toCp932(withoutLeadingBlanks(field(kVideo)), "video");
        song.reading = reader.toCp932(withoutLeadingBlanks(field(kReading)), "reading");
        song.artistReading = reader.toCp932(withoutLeadingBlanks(field(kArtistReading)), "artist reading");
        for (std::string& problem : rowProblems(song)) reader.refuse(std::move(problem));
        if (song.video.empty())
            plan.warnings.push_back({row.line, "no video: the song ends as soon as it starts"});
        plan.songs.push_back(std::move(song));
    }
    // A table read as nothing but its header (a wrong separator, a file cut short)
    // would empty the catalogue.
    if (plan.songs.empty()) {
        plan.refusals.push_back({header.line,
                                 "the table has no songs, only its header row: importing it would "
                                 "empty the catalogue"});
    }
    // Parser and header messages were added before those of the rows, so the list is put in line
    // order; the stable sort keeps messages of one line in the order they were found.
    if (!plan.refusals.empty()) {
        std::stable_sort(plan.refusals.begin(), plan.refusals.end(),
                         [](const ImportMessage& a, const ImportMessage& b) { return a.line < b.line; });
        return plan;
    }
    // catalogueFileBytes needs increasing numbers. With no refusals left, the numbers are distinct
    // and within 1 to kLastSongNumber.
    std::sort(plan.songs.begin(), plan.songs.end(),
              [](const CatalogueSong& a, const CatalogueSong& b) { return a.number < b.number; });
    std::string bytes = catalogueFileBytes(plan.songs);

    // The file is read back with the player's own reading before it is accepted.
    CatalogueView view;
    std::string error;
    if (!readCatalogueBytes(bytes, view, error)) {
        plan.refusals.push_back({0, "the new catalogue cannot be read back: " + error});
        return plan;
    }
    // Gaps are compared too: with songs 1 and 3, number 2 must read as an empty record. recordOf
    // carries no readings, so the loop below compares those separately.
    std::vector<int> wrong = numbersReadOtherwise(view, plan.songs);
    for (const CatalogueSong& s : plan.songs) {  // the readings, as the songbook reads them back
        if (s.number > static_cast<int>(view.numbers.size())) continue;  // named just above
        const NumberView& n = view.numbers[s.number - 1];
        if (n.reading != s.reading || n.artistReading != s.artistReading) wrong.push_back(s.number);
    }
    // A number can fail both comparisons. unique drops only neighbouring duplicates, so the list
    // is sorted first and each number is refused once.
    std::sort(wrong.begin(), wrong.end());
    wrong.erase(std::unique(wrong.begin(), wrong.end()), wrong.end());
    for (int n : wrong) {
        const auto it = lineOfNumber.find(n);
        plan.refusals.push_back({it == lineOfNumber.end() ? 0 : it->second,
                                 "the player would not read number " + fourDigits(n) + " as written"});
    }
    if (plan.refusals.empty()) plan.bytes = std::move(bytes);
    return plan;
}

// Adds warnings and no refusals, so a missing video does not block the import. Songs with an empty
// path are passed over, as planImport has already warned about them.
void warnMissingVideos(ImportPlan& plan) {
    for (const CatalogueSong& s : plan.songs) {
        if (s.video.empty()) continue;
        // Looked for as the player opens it: by its UTF-8 name, else by its bytes.
        if (classifyCataloguePath(s.video.c_str()) != MediaPathKind::Missing) continue;
        std::string text = "video not found: " + quoteCp932(s.video);
        // Named as scan names it: the file that is there under another spelling, and why
        // the player would not find it.
        if (const std::string there = fileUnderAnotherSpelling(s.video); !there.empty()) {
            std::string cp932;
            // The result is the reason in words; when it is empty, the message falls back to
            // saying that the name is spelt otherwise.
            const std::string trouble = cp932NameTrouble(there, cp932);
            text += "; " + pathForReport(there) + " is there, but " +
                    (trouble.empty() ? std::string("it is spelt otherwise") : trouble) +
                    " (rename the file to " + quoteCp932(s.video) + ")";
        }
        plan.warnings.push_back({s.sourceLine, text + "; the row is written all the same"});
    }
    std::stable_sort(plan.warnings.begin(), plan.warnings.end(),
                     [](const ImportMessage& a, const ImportMessage& b) { return a.line < b.line; });
}

// The refusal check must come before the write: a refused plan has empty bytes, and writing those
// would wipe the catalogue. Warnings stay in the returned plan and do not affect written.
ImportOutcome importCatalogue(std::string_view tableText, char separator, const std::string& cataloguePath,
                              const std::string& backupPath) {
    ImportOutcome outcome;
    outcome.plan = planImport(tableText, separator);
    if (!outcome.plan.refusals.empty()) return outcome;
    warnMissingVideos(outcome.plan);
    outcome.written =
        replaceFileAtomically(cataloguePath, outcome.plan.bytes, backupPath, outcome.writeError);
    return outcome;
}
