// libFuzzer target: any bytes as the UTF-8 table import reads, comma- and then
// tab-separated. Nothing may crash or read out of bounds, and when the table is
// accepted, every row's fields, converted to code page 932 as the table gives them,
// are what the player's lookup reads from the catalogue written for it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_tool/catalogue_import.h"
#include "catalogue_tool/song_table.h"
#include "datafiles/catalogue.h"
#include "support/fake_platform.h"
#include "text/cp932_text.h"

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A field as the player should read it: leading blanks dropped, in code page 932.
std::string expectedField(const std::string& utf8) {
    const std::size_t first = utf8.find_first_not_of(' ');
    std::string cp932;
    if (first != std::string::npos && utf8ToCp932(std::string_view(utf8).substr(first), cp932) >= 0) {
        std::abort();  // an accepted table held a character code page 932 cannot hold
    }
    return cp932;
}

int columnOf(const std::string& headerName) {
    std::string name = trimmed(headerName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (int c = 0; c < 6; ++c) {
        if (name == kTableColumns[c]) return c;
    }
    return -1;
}

SongRecord lookup(const std::string& path, int number) {
    static FakePlatform platform;
    SongRecord record;
    if (LookupSong(presentAndPump(platform), number, &record, path.c_str()) != LookupResult::Done)
        std::abort();
    platform.clearCalls();
    return record;
}

void checkTable(std::string_view text, char separator, const std::string& path) {
    const ImportPlan plan = planImport(text, separator);
    if (!plan.refusals.empty()) {
        if (!plan.bytes.empty()) std::abort();  // refused, yet something to write
        return;
    }
    if (plan.songs.empty()) std::abort();  // an accepted table always has songs

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(plan.bytes.data(), 1, plan.bytes.size(), f);
    std::fclose(f);

    // The table read again on its own: which field holds which column.
    const SongTable table = parseSongTable(text, separator);
    if (table.rows.size() != plan.songs.size() + 1) std::abort();
    int fieldOf[6] = {-1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < table.rows[0].fields.size(); ++i) {
        const int c = columnOf(table.rows[0].fields[i]);
        if (c >= 0) fieldOf[c] = static_cast<int>(i);
    }
    std::vector<bool> used(10000, false);
    int last = 0;
    for (std::size_t r = 1; r < table.rows.size(); ++r) {
        const std::vector<std::string>& fields = table.rows[r].fields;
        auto field = [&](int c) {
            return fieldOf[c] >= 0 && fieldOf[c] < static_cast<int>(fields.size()) ? fields[fieldOf[c]]
                                                                                   : std::string();
        };
        const int number = std::atoi(trimmed(field(0)).c_str());
        if (number < 1 || number > 9999) std::abort();
        used[number] = true;
        last = std::max(last, number);
        const SongRecord read = lookup(path, number);
        if (std::string(read.Title) != expectedField(field(1)) ||
            std::string(read.Artist) != expectedField(field(2)) ||
            std::string(read.VideoPath) != expectedField(field(3)) ||
            std::string(read.OpeningLine) != expectedField(field(4))) {
            std::abort();  // the player would play another song than the table says
        }
    }
    // A number the table skips is not registered.
    for (int n = 1; n < last; ++n) {
        if (used[n]) continue;
        if (anyFieldFilled(lookup(path, n))) std::abort();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/melorica-fuzz-import-" + std::to_string(getpid()) + ".csv";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkTable(text, ',', path);
    checkTable(text, '\t', path);
    return 0;
}
