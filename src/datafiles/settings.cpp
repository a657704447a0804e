#include "datafiles/settings.h"

#include <cstring>

bool ReadSettings(Settings& settings, Color& textColor, const char* path) {
    static TextFile file;  // the read-ahead window is large: keep it off the stack
    if (!openTextFile(file, path)) return false;

    TextBuffer scratch{};
    readLine(file, scratch);  // lines 1 and 2 are skipped whatever they hold
    readLine(file, scratch);

    // Lines 3 to 10, one setting each: three ignored columns, then the value.
    TextBuffer values[8] = {};
    for (TextBuffer& value : values) {
        if (!scanColumn(file, scratch) || !scanComma(file) || !scanColumn(file, scratch) ||
            !scanComma(file) || !scanColumn(file, scratch) || !scanComma(file) ||
            !scanWord(file, value)) {
            break;  // the file ended: later settings stay unwritten
        }
    }
    closeTextFile(file);

    settings.WindowMode = textToInt(values[0]);
    std::memcpy(settings.HeaderText, values[1], sizeof settings.HeaderText);
    settings.ShowClock = textToInt(values[2]);
    settings.ShowProgress = textToInt(values[3]);
    settings.ShowOpeningLine = textToInt(values[4]);
    settings.TextColorCode = textToInt(values[5]);
    settings.VideoLayout = textToInt(values[6]);
    settings.ShowComments = textToInt(values[7]);
    textColor = textColorFor(settings.TextColorCode, textColor);
    return true;
}

Color textColorFor(int textColorCode, Color current) {
    switch (textColorCode) {
        case 0: return {255, 255, 255};
        case 1: return {255, 0, 0};
        case 2: return {0, 0, 255};
        case 3: return {0, 255, 0};
        default: return current;
    }
}
