#include "datafiles/settings.h"

#include <cstring>

bool ReadSettings(Settings& settings, Color& textColor, const char* path) {
    static TextFile file;  // the read-ahead window is large: keep it off the stack
    if (!openTextFile(file, path)) return false;

    TextBuffer scratch{};
    readLine(file, scratch);  // lines 1 and 2 are skipped whatever they hold
    readLine(file, scratch);

    TextBuffer values[8] = {};
    scanSettingValues(file, values);
    const bool failed = textFileFailed(file);
    closeTextFile(file);
    if (failed) return false;  // opened but unreadable: nothing of it is used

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

int scanSettingValues(TextFile& file, TextBuffer (&values)[8], SettingSpans (*spans)[8]) {
    TextBuffer scratch{};
    for (int i = 0; i < 8; ++i) {
        SettingSpans* at = spans ? &(*spans)[i] : nullptr;
        if (!scanColumn(file, scratch, at ? &at->firstColumn : nullptr) || !scanComma(file) ||
            !scanColumn(file, scratch) || !scanComma(file) || !scanColumn(file, scratch) ||
            !scanComma(file) || !scanWord(file, values[i], at ? &at->value : nullptr)) {
            return i;  // the file ended: later settings stay unwritten
        }
    }
    return 8;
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
