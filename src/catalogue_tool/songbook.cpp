/*
 * Builds a songbook in two steps: songbookEntries turns the catalogue's numbers into UTF-8
 * entries, and songbookHtml lays entries out as one page with a list by number and an index by
 * artist. Both lists hold pointers into the caller's vector, so it must stay unchanged while the
 * page is built. Text from the entries and the heading goes through escapeHtml on its way into the
 * page.
 */
#include "catalogue_tool/songbook.h"

#include <algorithm>
#include <map>

#include "catalogue_tool/findings.h"
#include "text/cp932_text.h"

namespace {

// Catalogue text is the venue's: escaped so that it can never become markup.
std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none of them matches a case.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\r': case '\n': case '\t': out += ' '; break;
            default: out += c;
        }
    }
    return out;
}

// Goes into the page unescaped. Its class names must match those songbookHtml writes, and the
// "section + section" rule is what starts the artist index on a new page.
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

}  // namespace

std::string songbookHtml(const std::string& heading, const std::vector<SongbookEntry>& entries) {
    const std::string title = escapeHtml(heading.empty() ? std::string("曲目一覧") : heading);
    std::string html = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                       "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";

    std::vector<const SongbookEntry*> byNumber;
    for (const SongbookEntry& e : entries) byNumber.push_back(&e);
    // Being stable, the sort leaves entries with equal numbers in the order the caller gave them.
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [](const SongbookEntry* a, const SongbookEntry* b) { return a->number < b->number; });

    html += "<section class=\"numbers\">\n<h2>番号順</h2>\n<ol>\n";
    for (const SongbookEntry* e : byNumber) {
        html += "<li><span class=\"number\">" + fourDigits(e->number) + "</span><span class=\"song\">" +
                escapeHtml(e->title);
        // An entry without an artist gets no second line here, while the index below puts it under
        // a heading of its own.
        if (!e->artist.empty()) html += "<br><span class=\"artist\">" + escapeHtml(e->artist) + "</span>";
        html += "</span><span class=\"length\">" + escapeHtml(e->length) + "</span></li>\n";
    }
    html += "</ol>\n</section>\n";

    // Artists in code point order, each artist's songs by number.
    std::map<std::string, std::vector<const SongbookEntry*>> byArtist;
    // Filling the groups from the sorted list puts each artist's songs in number order without a
    // second sort. The map compares bytes, which for UTF-8 gives the same order as code points.
    for (const SongbookEntry* e : byNumber) byArtist[e->artist].push_back(e);
    html += "<section class=\"artists\">\n<h2>歌手別さくいん</h2>\n";
    for (const auto& [artist, songs] : byArtist) {
        // The empty name sorts before all others, so songs without an artist form the first group.
        // The key stays empty, and only the printed heading is replaced.
        html += "<div class=\"artist-group\">\n<h3>" + escapeHtml(artist.empty() ? std::string("（歌手名なし）") : artist) +
                "</h3>\n<ol>\n";
        for (const SongbookEntry* e : songs) {
            html += "<li><span class=\"number\">" + fourDigits(e->number) + "</span><span class=\"song\">" +
                    escapeHtml(e->title) + "</span><span class=\"length\">" + escapeHtml(e->length) + "</span></li>\n";
        }
        html += "</ol>\n</div>\n";
    }
    html += "</section>\n</body>\n</html>\n";
    return html;
}

std::vector<SongbookEntry> songbookEntries(const CatalogueView& view, const VideoChecks& videos) {
    std::vector<SongbookEntry> entries;
    for (const NumberView& n : view.numbers) {
        if (!anyFieldFilled(n.record)) continue;  // the waiting screen refuses it
        SongbookEntry e;
        e.number = n.number;
        // The result of the conversion is not looked at, so text with bytes that do not convert
        // does not keep a song out of the book.
        cp932ToUtf8(n.record.Title, e.title);
        cp932ToUtf8(n.record.Artist, e.artist);
        // Stays -1 both when the survey has no entry for the path and when the video could not be
        // opened; the song is listed either way.
        long long length = -1;
        // The lookup uses the path exactly as the record holds it, so the survey has to be keyed
        // by the same text.
        if (auto it = videos.find(n.record.VideoPath); it != videos.end() && it->second.facts.opened) {
            length = it->second.facts.length100ns;
        }
        e.length = nextCardLength(length);
        entries.push_back(std::move(e));
    }
    return entries;
}
