#include "catalogue_tool/catalogue_view.h"

#include <algorithm>

#include "datafiles/catalogue.h"

namespace {

// The column of bytes starting at from, up to a comma or a line end; from moves past
// the comma that ends it (to the end when none does).
std::string columnAt(const std::string& bytes, std::size_t& from) {
    if (from >= bytes.size()) return std::string();
    const std::size_t end = std::min(bytes.find_first_of(",\r\n", from), bytes.size());
    std::string column = bytes.substr(from, end - from);
    from = end < bytes.size() && bytes[end] == ',' ? end + 1 : bytes.size();
    return column;
}

// The readings after the video path's comma, where the player's scan of the number ended.
void readReadings(const std::string& bytes, NumberView& n) {
    const ColumnSpan& path = n.columns[5];
    if (path.start < 0) return;
    std::size_t at = static_cast<std::size_t>(path.start) + path.length;
    if (at >= bytes.size() || bytes[at] != ',') return;
    ++at;
    n.reading = columnAt(bytes, at);
    n.artistReading = columnAt(bytes, at);
}

}  // namespace

bool readCatalogue(const char* path, CatalogueView& view, std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    return readCatalogueBytes(std::move(bytes), view, error);
}

bool readCatalogueBytes(std::string bytes, CatalogueView& view, std::string& error) {
    view = CatalogueView{};
    view.bytes = std::move(bytes);
    view.lines = splitSourceLines(view.bytes);

    // The player's reader runs over the bytes just read, so both views are of one file.
    TextFile file;
    if (!openTextBytes(file, view.bytes.data(), view.bytes.size())) {
        error = "cannot be read";
        return false;
    }
    // The lookup of N reads the header and then N - 1 lines, one after another
    // whatever the block sizes, so one walk gives where every lookup starts its scan.
    TextBuffer scratch{};
    readLine(file, scratch);
    std::vector<long long> scanStarts;
    for (int n = 1; n <= kLastSongNumber && !textFileAtEnd(file); ++n) {
        scanStarts.push_back(textFileOffset(file));
        readLine(file, scratch);
    }

    view.numbers.reserve(scanStarts.size());
    for (std::size_t i = 0; i < scanStarts.size(); ++i) {
        NumberView n;
        n.number = static_cast<int>(i) + 1;
        n.scanStart = scanStarts[i];
        seekTextFile(file, scanStarts[i]);
        scanSongRow(file, n.record, &n.columns);
        if (n.columns[0].start >= 0) n.row = sourceLineAt(view.lines, n.columns[0].start);
        if (n.columns[3].start >= 0) n.titleRow = sourceLineAt(view.lines, n.columns[3].start);
        readReadings(view.bytes, n);
        view.numbers.push_back(n);
    }

    const std::size_t rows = std::min<std::size_t>(view.lines.size(), kLastSongNumber + 1);
    view.rowRecords.resize(rows);
    for (std::size_t r = 1; r < rows; ++r) {
        seekTextFile(file, view.lines[r].start);
        scanSongRow(file, view.rowRecords[r]);
    }
    closeTextFile(file);
    return true;
}
