/*
 * Builds the whole table in memory from a catalogue view, converting the CP932 fields to UTF-8 as
 * it goes. A first pass over the numbers settles whether the two reading columns exist, since the
 * header and the rows must agree on their width. The second pass writes the rows in view order,
 * passes the texts through tableField with the separator, and adds the number to the list in step
 * with its row.
 */
#include "catalogue_tool/catalogue_export.h"

#include "catalogue_tool/song_table.h"
#include "text/cp932_text.h"

namespace {

std::string utf8(std::string_view cp932) {
    std::string text;
    cp932ToUtf8(cp932, text);  // a byte that is not CP932 becomes U+FFFD, which import refuses
    return text;
}

}  // namespace

ExportedTable exportTable(const CatalogueView& view, char separator) {
    ExportedTable table;
    const char sep[2] = {separator, '\0'};
    // The reading columns only for a catalogue that has readings: one without them
    // exports as it always has.
    bool withReadings = false;
    for (const NumberView& n : view.numbers) {
        // Uses the same anyFieldFilled test as the row loop, so a reading on a number that is not
        // exported adds no columns.
        withReadings |= anyFieldFilled(n.record) && (!n.reading.empty() || !n.artistReading.empty());
    }
    table.text = std::string("number") + sep + "title" + sep + "artist" + sep + "video" + sep + "opening" +
                 sep + "genre" +
                 (withReadings ? std::string(sep) + "reading" + sep + "artist reading" : std::string()) +
                 "\n";
    table.text.reserve(view.numbers.size() * 96);
    for (const NumberView& n : view.numbers) {
        if (!anyFieldFilled(n.record)) continue;  // refused as not registered
        // Index 1 is column 2 of the row. A negative start means there is no such column; cast to
        // size_t it would make substr throw.
        const ColumnSpan& genre = n.columns[1];
        const std::string genreBytes =
            genre.start >= 0 ? view.bytes.substr(static_cast<std::size_t>(genre.start), genre.length)
                             : std::string();
        table.text += std::to_string(n.number) + sep + tableField(utf8(n.record.Title), separator) + sep +
                      tableField(utf8(n.record.Artist), separator) + sep +
                      tableField(utf8(n.record.VideoPath), separator) + sep +
                      tableField(utf8(n.record.OpeningLine), separator) + sep +
                      tableField(utf8(genreBytes), separator);
        if (withReadings) {
            table.text += separator;
            table.text += tableField(utf8(n.reading), separator);
            table.text += separator;
            table.text += tableField(utf8(n.artistReading), separator);
        }
        table.text += "\n";
        table.numbers.push_back(n.number);
    }
    return table;
}
