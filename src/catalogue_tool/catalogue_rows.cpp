/*
 * Builds the CP932 lines of the catalogue and checks that they survive being read back.
 * rowProblems examines a song before it is written, catalogueFileBytes joins header, rows and
 * fillers, and numbersReadOtherwise compares what was read from the result with the songs that
 * went in. The last two walk the songs alongside a running number, so both need them in increasing
 * order without duplicates.
 */
#include "catalogue_tool/catalogue_rows.h"

#include <cstdio>

#include "text/cp932_text.h"

namespace {

// UTF-8 source of the header; the player never looks at it.
constexpr const char* kHeaderUtf8 = "番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,";
// Follows kHeaderUtf8 directly, whose final comma separates the two.
constexpr const char* kReadingsHeaderUtf8 = "よみ,歌手よみ";

// text points into the song being checked, so an entry is valid only as long as that song;
// rowProblems also tells the reading fields apart by this address.
struct NamedField {
    const char* name;
    const std::string* text;
};

std::string fourDigitNumber(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", number);
    return text;
}

// Keeps at most kTextBufferSize - 1 bytes to leave room for the NUL, which std::string::copy does
// not write.
void copyField(TextBuffer& to, const std::string& from) {
    const std::size_t n = from.size() < kTextBufferSize - 1 ? from.size() : kTextBufferSize - 1;
    from.copy(to, n);
    to[n] = '\0';
}

}  // namespace

std::string catalogueHeader(bool withReadings) {
    std::string cp932;
    utf8ToCp932(std::string(kHeaderUtf8) + (withReadings ? kReadingsHeaderUtf8 : ""), cp932);
    return cp932;
}

std::string catalogueRow(const CatalogueSong& s) {
    // The comma after the video is always written, the one before the artist's reading only when
    // there is such a reading. An artist reading alone therefore gives "video,,artist reading",
    // which keeps it in its own column.
    std::string row = fourDigitNumber(s.number) + "," + s.genre + "," + s.opening + "," + s.title + "," +
                      s.artist + "," + s.video + "," + s.reading;
    if (!s.artistReading.empty()) {
        row += ',';
        row += s.artistReading;
    }
    return row;
}

std::vector<std::string> rowProblems(const CatalogueSong& s) {
    std::vector<std::string> problems;
    const NamedField fields[] = {{"genre", &s.genre},
                                 {"opening", &s.opening},
                                 {"title", &s.title},
                                 {"artist", &s.artist},
                                 {"video", &s.video},
                                 {"reading", &s.reading},
                                 {"artist reading", &s.artistReading}};
    for (const NamedField& f : fields) {
        const std::string& text = *f.text;
        if (text.find(',') != std::string::npos) {
            problems.push_back(std::string("a comma in the ") + f.name +
                               ", which the catalogue cannot hold (write the full-width \"，\" instead)");
        }
        if (text.find_first_of("\r\n") != std::string::npos) {
            problems.push_back(std::string("a line break in the ") + f.name +
                               ", which the catalogue cannot hold");
        }
        const bool read = f.text != &s.reading && f.text != &s.artistReading;  // the player never reads these
        if (read && !text.empty() && text[0] == ' ') {
            problems.push_back(std::string("the ") + f.name + " starts with a blank, which the player drops");
        }
    }
    if (s.title.empty()) {
        problems.push_back("no title");
    } else if (s.title.size() < 2) {
        problems.push_back("the title is one byte long, which the player counts as no title");
    }
    // Measured on the finished row, so the number and the commas count as well, but not the CR LF.
    // On a tie for the longest field, the one listed first is named.
    const std::size_t length = catalogueRow(s).size();
    if (length > kLongestLine) {
        const NamedField* longest = &fields[0];
        for (const NamedField& f : fields) {
            if (f.text->size() > longest->text->size()) longest = &f;
        }
        problems.push_back("the row is " + std::to_string(length) +
                           " bytes in code page 932 and the player reads lines of at most " +
                           std::to_string(kLongestLine) + ": shorten it by " +
                           std::to_string(length - kLongestLine) + " bytes (the " + longest->name +
                           " is the longest field, " + std::to_string(longest->text->size()) + " bytes)");
    }
    return problems;
}

std::string catalogueFileBytes(const std::vector<CatalogueSong>& songs) {
    bool withReadings = false;
    for (const CatalogueSong& s : songs) withReadings |= !s.reading.empty() || !s.artistReading.empty();
    std::string bytes = catalogueHeader(withReadings) + "\r\n";
    bytes.reserve(bytes.size() + songs.size() * 96);
    // The lowest number that has no line yet. Songs 1 and 4 give row 0001, fillers 0002 and 0003,
    // then row 0004. A song out of order would get no filler and land on the line of another
    // number.
    int next = 1;
    for (const CatalogueSong& s : songs) {
        for (; next < s.number; ++next) bytes += fourDigitNumber(next) + ",,,,,,\r\n";
        bytes += catalogueRow(s);
        bytes += "\r\n";
        next = s.number + 1;
    }
    return bytes;
}

SongRecord recordOf(const CatalogueSong& s) {
    SongRecord r;
    copyField(r.OpeningLine, s.opening);
    copyField(r.Title, s.title);
    copyField(r.Artist, s.artist);
    copyField(r.VideoPath, s.video);
    return r;
}

std::vector<int> numbersReadOtherwise(const CatalogueView& view, const std::vector<CatalogueSong>& songs) {
    std::vector<int> wrong;
    const SongRecord empty;
    std::size_t k = 0;
    const int last = songs.empty() ? 0 : songs.back().number;
    // k rests on the first song numbered n or higher. With songs 2 and 5, k points at song 5 while
    // n is 3 and 4, so those numbers are expected to be empty. Numbers after the last song are not
    // looked at.
    for (int n = 1; n <= last; ++n) {
        while (k < songs.size() && songs[k].number < n) ++k;
        const SongRecord expected = k < songs.size() && songs[k].number == n ? recordOf(songs[k]) : empty;
        // A number beyond the end of the view counts as an empty record, so a song lost from the
        // end of the file is reported.
        const SongRecord& read =
            n <= static_cast<int>(view.numbers.size()) ? view.numbers[n - 1].record : empty;
        if (!sameRecord(read, expected)) wrong.push_back(n);
    }
    return wrong;
}
