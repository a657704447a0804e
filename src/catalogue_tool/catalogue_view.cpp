#include "catalogue_tool/catalogue_view.h"

#include "datafiles/catalogue.h"

bool readCatalogue(const char* path, CatalogueView& view, std::string& error) {
    view = CatalogueView{};
    if (!readWholeFile(path, view.bytes, error)) return false;
    view.lines = splitSourceLines(view.bytes);

    static TextFile file;  // the read-ahead window is large: keep it off the stack
    if (!openTextFile(file, path)) {
        error = "cannot be opened";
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
        seekTextFile(file, scanStarts[i]);
        scanSongRow(file, n.record, &n.columns);
        if (n.columns[0].start >= 0) {
            n.row = sourceLineAt(view.lines, n.columns[0].start);
            n.atRowStart = n.row >= 0 && n.columns[0].start == lineTextStart(view.bytes, view.lines[n.row]);
        }
        view.numbers.push_back(n);
    }
    closeTextFile(file);
    return true;
}
