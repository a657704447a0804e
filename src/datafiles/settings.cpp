/*
 * Loads the settings in two stages: the value columns are first scanned into a local array, then
 * copied through the member pointers of kSettingRows, so a file that fails to open or read leaves
 * settings and textColor as they were.
 */
#include "datafiles/settings.h"

#include <cstring>

#include "datafiles/settings_table.h"

bool ReadSettings(Settings& settings, Color& textColor, const char* path) {
    TextFile file;
    if (!openTextFile(file, path)) return false;

    TextBuffer scratch{};
    for (int i = 0; i < kSkippedSettingLines; ++i) readLine(file, scratch);  // skipped whatever they hold

    // Zeroed so that a Text row the scan never reached is copied as an empty string. Number rows
    // need the check against read: converting an empty value gives 0, while NormalizeLoudness has
    // 1 when absent.
    TextBuffer values[kSettingCount] = {};
    const int read = scanSettingValues(file, values);
    const bool failed = textFileFailed(file);
    closeTextFile(file);
    if (failed) return false;  // opened but unreadable: nothing of it is used

    for (int i = 0; i < kSettingCount; ++i) {
        const SettingRow& row = kSettingRows[i];
        switch (row.form) {
            case SettingForm::Number:
                settings.*row.number = i < read ? textToInt(values[i]) : row.whenAbsent;
                break;
            case SettingForm::Text:
                std::memcpy(settings.*row.text, values[i], sizeof(TextBuffer));
                break;
        }
    }
    textColor = textColorFor(settings.TextColorCode, textColor);
    return true;
}

Color textColorFor(int textColorCode, Color current) {
    switch (textColorCode) {
        case 0:
            return {255, 255, 255};
        case 1:
            return {255, 0, 0};
        case 2:
            return {0, 0, 255};
        case 3:
            return {0, 255, 0};
        default:
            return current;
    }
}
