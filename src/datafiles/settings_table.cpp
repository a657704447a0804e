/*
 * Turns the rows of kSettingRows into a scan of the value columns and into a Markdown table.
 */
#include "datafiles/settings_table.h"

int scanSettingValues(TextFile& file, TextBuffer (&values)[kSettingCount],
                      SettingSpans (*spans)[kSettingCount]) {
    TextBuffer scratch{};
    for (int i = 0; i < kSettingCount; ++i) {
        SettingSpans* at = spans ? &(*spans)[i] : nullptr;
        // The line end is never consumed on its own: the first column's scan skips it. After
        // "a,b,c,5 x" the value is "5", and "x" runs into the next row's ignored first column.
        if (!scanColumn(file, scratch, at ? &at->firstColumn : nullptr) || !scanComma(file) ||
            !scanColumn(file, scratch) || !scanComma(file) || !scanColumn(file, scratch) ||
            !scanComma(file) || !scanWord(file, values[i], at ? &at->value : nullptr)) {
            return i;  // the file ended: later settings stay unwritten
        }
    }
    return kSettingCount;
}

std::string settingsMarkdownTable() {
    std::string table = "| line | setting | values |\n|---|---|---|\n";
    for (const SettingRow& row : kSettingRows) {
        table += "| " + std::to_string(row.line) + " | " + row.name + " | " + row.values + " |\n";
    }
    return table;
}
