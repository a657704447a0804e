/*
 * Builds the songbook as one HTML string from the entries that songbookEntries picks out of the
 * catalogue and the video survey. The entries are listed three times, and the number order is made
 * first because the title and artist lists are filled from it and keep it where their keys are
 * equal. Whether the book has readings is settled once for all entries, and that answer chooses
 * the sort keys of both indexes and the remark to the host. Titles, artists, lengths and the
 * heading pass through escapeHtml before they join the page.
 */
#include "catalogue_tool/songbook.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "catalogue_tool/findings.h"
#include "text/cp932_text.h"
#include "text/unicode_forms.h"

namespace {

// Catalogue text is the venue's: escaped so that it can never become markup.
std::string escapeHtml(const std::string& text) {
    // Each byte is looked at once, so the & of an entity just written is not escaped again. The
    // bytes of a multi-byte UTF-8 character are all 0x80 or above and pass through unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '\r':
            case '\n':
            case '\t':
                out += ' ';
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The class names here must match those written by entryRow and songbookHtml. Each section after
// the first starts a new page, and its h2 spans both columns.
const char* const kStyle = R"(
@page { size: A4; margin: 14mm 12mm; }
body { font-family: "IPAGothic", "IPAexGothic", "Noto Sans CJK JP", sans-serif; font-size: 10pt; margin: 0; }
h1 { font-size: 20pt; text-align: center; margin: 0 0 4mm; }
h2 { font-size: 13pt; border-bottom: 1.5pt solid #000; margin: 0 0 3mm; column-span: all; }
section { column-count: 2; column-gap: 8mm; }
section + section { break-before: page; page-break-before: always; }
ol { list-style: none; margin: 0; padding: 0; }
li { display: flex; gap: 2mm; padding: 0.6mm 0; border-bottom: 0.3pt solid #bbb; break-inside: avoid; page-break-inside: avoid; }
.number { font-family: "DejaVu Sans Mono", monospace; font-weight: bold; flex: none; }
.song { flex: 1; }
.artist { color: #444; font-size: 8.5pt; }
.length { flex: none; color: #444; font-size: 8.5pt; }
h3 { font-size: 10.5pt; margin: 2.5mm 0 1mm; break-after: avoid; page-break-after: avoid; }
.artist-group { break-inside: avoid-column; }
)";

// One row of a list: number, title (and artist under it), running time.
std::string entryRow(const SongbookEntry& e, bool withArtist) {
    std::string row = "<li><span class=\"number\">" + fourDigits(e.number) + "</span><span class=\"song\">" +
                      escapeHtml(e.title);
    // The song span is still open here, so the artist lands under the title in the same column. It
    // is closed on the return line in both cases.
    if (withArtist && !e.artist.empty())
        row += "<br><span class=\"artist\">" + escapeHtml(e.artist) + "</span>";
    return row + "</span><span class=\"length\">" + escapeHtml(e.length) + "</span></li>\n";
}

// How a text sorts: by its reading folded to hiragana when the book has readings,
// else by its code points as they stand.
struct SortKeys {
    // One setting for the whole book, so that folded keys and plain ones are never compared within
    // an index.
    bool withReadings;
    std::string of(const std::string& reading, const std::string& text) const {
        if (!withReadings) return text;
        // A text without a reading is folded itself, so a title already in kana still falls among
        // the readings.
        return kanaSortKey(reading.empty() ? text : reading);
    }
};

}  // namespace

bool songbookHasReadings(const std::vector<SongbookEntry>& entries) {
    // A single reading, of a title or an artist, is enough to switch both indexes to folded keys.
    return std::any_of(entries.begin(), entries.end(),
                       [](const SongbookEntry& e) { return !e.reading.empty() || !e.artistReading.empty(); });
}

std::string songbookHtml(const std::string& heading, const std::vector<SongbookEntry>& entries) {
    const std::string title = escapeHtml(heading.empty() ? std::string("曲目一覧") : heading);
    std::string html = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title +
                       "</h1>\n";
    const SortKeys keys{songbookHasReadings(entries)};

    // These point into the caller's vector, which must stay unchanged until the page is built.
    // Sorting pointers leaves the entries where they are.
    std::vector<const SongbookEntry*> byNumber;
    for (const SongbookEntry& e : entries) byNumber.push_back(&e);
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [](const SongbookEntry* a, const SongbookEntry* b) { return a->number < b->number; });

    html += "<section class=\"numbers\">\n<h2>番号順</h2>\n<ol>\n";
    for (const SongbookEntry* e : byNumber) html += entryRow(*e, true);
    html += "</ol>\n</section>\n";

    // Titles by their reading, then by number.
    std::vector<std::pair<std::string, const SongbookEntry*>> byTitle;
    // The key is made once for each song here rather than at every comparison of the sort.
    for (const SongbookEntry* e : byNumber) byTitle.emplace_back(keys.of(e->reading, e->title), e);
    // The sort must be stable and start from byNumber: two songs with the same key, numbers 12 and
    // 340, then stay in that order.
    std::stable_sort(byTitle.begin(), byTitle.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    html += "<section class=\"titles\">\n<h2>曲名さくいん</h2>\n<ol>\n";
    for (const auto& [key, e] : byTitle) html += entryRow(*e, true);
    html += "</ol>\n</section>\n";

    // Artists by their reading (the first one a song of theirs gives), each artist's
    // songs by number.
    std::map<std::string, std::vector<const SongbookEntry*>> byArtist;
    std::map<std::string, std::string> artistReading;
    for (const SongbookEntry* e : byNumber) {
        // Songs are grouped by the exact artist text, so two spellings of one name make two
        // groups. Songs without an artist share the group of the empty name.
        byArtist[e->artist].push_back(e);
        // emplace leaves an existing reading alone, so the lowest-numbered song that gives one
        // decides where the artist sorts.
        if (!e->artistReading.empty()) artistReading.emplace(e->artist, e->artistReading);
    }
    std::vector<std::pair<std::string, const std::string*>> artists;
    // The address of the map's key is kept for the page. That holds because a std::map does not
    // move its elements, and no artist is added after this loop.
    for (const auto& [artist, songs] : byArtist) {
        const auto reading = artistReading.find(artist);
        artists.emplace_back(
            keys.of(reading == artistReading.end() ? std::string() : reading->second, artist), &artist);
    }
    std::stable_sort(artists.begin(), artists.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    html += "<section class=\"artists\">\n<h2>歌手別さくいん</h2>\n";
    for (const auto& [key, artist] : artists) {
        html += "<div class=\"artist-group\">\n<h3>" +
                escapeHtml(artist->empty() ? std::string("（歌手名なし）") : *artist) + "</h3>\n<ol>\n";
        // The artist is left off these rows because the heading above them already names it.
        for (const SongbookEntry* e : byArtist[*artist]) html += entryRow(*e, false);
        html += "</ol>\n</div>\n";
    }
    html += "</section>\n</body>\n</html>\n";
    return html;
}

std::vector<SongbookEntry> songbookEntries(const CatalogueView& view, const VideoChecks& videos,
                                           int* leftOut) {
    std::vector<SongbookEntry> entries;
    int unplayable = 0;
    for (const NumberView& n : view.numbers) {
        if (!anyFieldFilled(n.record)) continue;  // the waiting screen refuses it
        const auto video = videos.find(n.record.VideoPath);
        // The order of the tests matters: the iterator may be read only once it is known not to be
        // the end. A path that was not surveyed is counted as unplayable, so the survey must cover
        // the catalogue's paths before this is called.
        if (!isFilled(n.record.VideoPath) || video == videos.end() ||
            !unplayableReason(video->second).empty()) {
            ++unplayable;  // a guest who chose it would get 0分0秒 and no song
            continue;
        }
        SongbookEntry e;
        e.number = n.number;
        cp932ToUtf8(n.record.Title, e.title);
        cp932ToUtf8(n.record.Artist, e.artist);
        cp932ToUtf8(n.reading, e.reading);
        cp932ToUtf8(n.artistReading, e.artistReading);
        // Taken from the length the probe measured, through the card's own formatting, so that
        // paper and screen agree.
        e.length = nextCardLength(video->second.facts.length100ns);
        entries.push_back(std::move(e));
    }
    // Numbers with no field filled were skipped before the count and are not part of it.
    if (leftOut) *leftOut = unplayable;
    return entries;
}

void songbookRemarks(const std::vector<SongbookEntry>& entries, int leftOut) {
    if (leftOut > 0) {
        std::fprintf(
            stderr,
            "songbook: %d %s left out: %s video cannot be played (melorica-catalogue check says why)\n",
            leftOut, leftOut == 1 ? "number" : "numbers", leftOut == 1 ? "its" : "their");
    }
    if (!songbookHasReadings(entries)) {
        std::fprintf(
            stderr,
            "songbook: the catalogue has no readings, so the indexes are in code point order, not 五十音 "
            "order (import a table with a reading column to give them)\n");
    }
}
