#include "catalogue_tool/folder_scan.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "catalogue_tool/findings.h"
#include "platform/cp932_text.h"

namespace fs = std::filesystem;

namespace {

std::string normalPath(const std::string& path) { return fs::path(path).lexically_normal().generic_string(); }

bool validUtf8WithMoreThanAscii(const std::string& s) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        beyondAscii |= n > 1;
        i += n;
    }
    return beyondAscii;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

int highestNumberInUse(const CatalogueView& view) {
    for (int n = static_cast<int>(view.numbers.size()); n >= 1; --n) {
        if (anyFieldFilled(view.numbers[n - 1].record)) return n;
    }
    return 0;
}

}  // namespace

FolderFiles findNewFiles(const CatalogueView& view, const std::string& dir) {
    std::set<std::string> named;
    for (const NumberView& n : view.numbers) named.insert(normalPath(n.record.VideoPath));
    for (const SongRecord& r : view.rowRecords) named.insert(normalPath(r.VideoPath));

    FolderFiles files;
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        fs::path path = it->path().lexically_normal();
        if (path.is_absolute()) {
            const fs::path relative = path.lexically_relative(here);
            if (!relative.empty()) path = relative;
        }
        const std::string bytes = path.generic_string();
        if (named.count(bytes)) {
            ++files.alreadyNamed;
            continue;
        }
        std::string utf8;
        if (validUtf8WithMoreThanAscii(bytes)) {
            files.skipped.push_back({bytes, "the name is UTF-8; the player opens the catalogue's paths as code page "
                                            "932 bytes, so rename the file in code page 932 (convmv -f utf8 -t cp932)"});
        } else if (cp932ToUtf8(bytes, utf8) >= 0) {
            files.skipped.push_back({bytes, "the name is not code page 932 text"});
        } else {
            files.candidates.push_back(bytes);
        }
    }
    std::sort(files.candidates.begin(), files.candidates.end());
    return files;
}

std::string pathForReport(const std::string& bytes) {
    return validUtf8WithMoreThanAscii(bytes) ? "\"" + bytes + "\"" : quoteCp932(bytes);
}

void titleAndArtistFromName(const std::string& fileName, std::string& title, std::string& artist) {
    std::string stem = fileName;
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    // " - " cannot be part of a double-byte character: no CP932 trail byte is a blank or '-'.
    const std::size_t dash = stem.find(" - ");
    artist.clear();
    title = trimmed(stem);
    if (dash == std::string::npos) return;
    const std::string left = trimmed(stem.substr(0, dash)), right = trimmed(stem.substr(dash + 3));
    if (left.empty() || right.empty()) return;
    artist = left;
    title = right;
}

ScanPlan planScan(const CatalogueView& view, const FolderFiles& files, const VideoChecks& videos) {
    ScanPlan plan;
    plan.skipped = files.skipped;
    const int highest = highestNumberInUse(view);
    int next = highest + 1;

    for (const std::string& path : files.candidates) {
        const auto probed = videos.find(path);
        const std::string unplayable =
            probed == videos.end() ? std::string("it was not probed") : unplayableReason(probed->second);
        if (!unplayable.empty()) {
            plan.skipped.push_back({path, "not a playable video: " + unplayable});
            continue;
        }
        CatalogueSong song;
        song.video = path;
        titleAndArtistFromName(fs::path(path).filename().string(), song.title, song.artist);
        song.number = next;
        std::vector<std::string> problems = rowProblems(song);
        if (next > kLastSongNumber) problems.insert(problems.begin(), "no free number is left (9999 is the last)");
        if (!problems.empty()) {
            std::string reason;
            for (const std::string& p : problems) reason += (reason.empty() ? "" : "; ") + p;
            plan.skipped.push_back({path, reason});
            continue;
        }
        plan.added.push_back(std::move(song));
        ++next;
    }
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    if (plan.added.empty()) return plan;

    // Everything up to where the lookup of the first new number starts stays as it is.
    std::string bytes;
    if (view.bytes.empty()) {
        bytes = catalogueHeader() + "\r\n";
    } else if (highest < static_cast<int>(view.numbers.size())) {
        bytes = view.bytes.substr(0, static_cast<std::size_t>(view.numbers[highest].scanStart));
    } else {
        bytes = view.bytes;
    }
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) bytes += "\r\n";
    for (const CatalogueSong& song : plan.added) bytes += catalogueRow(song) + "\r\n";

    // Read back with the player's reading: old numbers as before, new ones as added.
    CatalogueView after;
    std::string error;
    bool same = readCatalogueBytes(bytes, after, error) &&
                after.numbers.size() >= static_cast<std::size_t>(plan.added.back().number);
    for (int n = 1; same && n <= highest; ++n) same = sameRecord(after.numbers[n - 1].record, view.numbers[n - 1].record);
    for (const CatalogueSong& song : plan.added) {
        same = same && sameRecord(after.numbers[song.number - 1].record, recordOf(song));
    }
    if (!same) {
        plan.refusal = "adding rows after number " + fourDigits(highest) +
                       " would change what numbers read: the catalogue has rows that move numbers (run "
                       "melorica-catalogue check and mend what it reports first)";
        plan.added.clear();
        return plan;
    }
    plan.bytes = std::move(bytes);
    return plan;
}
