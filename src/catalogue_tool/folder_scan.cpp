#include "catalogue_tool/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <utility>

#include "catalogue_tool/catalogue_import.h"
#include "catalogue_tool/findings.h"
#include "catalogue_tool/lyrics_check.h"
#include "catalogue_tool/name_spelling.h"
#include "media/media_path.h"
#include "text/cp932_text.h"

namespace fs = std::filesystem;

namespace {

std::string normalPath(const std::string& path) {
    return fs::path(path).lexically_normal().generic_string();
}

// Strict UTF-8: a name in CP932 bytes can look like UTF-8 only by the forms UTF-8
// allows (no overlong forms, no surrogates).
bool validUtf8WithMoreThanAscii(const std::string& s) {
    static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    bool beyondAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        unsigned codePoint = 0;
        const std::size_t n = decodeUtf8(s, i, codePoint);
        if (n == 0 || codePoint < kLeast[n] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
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

// The files under a folder, each path relative to the working directory (the venue
// folder) as it is found. Links to folders are followed; every real folder is walked
// once, so a link loop ends, and folders reached without a link come first, so a
// file seen both ways keeps its own path. A folder that cannot be read is reported
// and the walk goes on.
class FolderWalk {
public:
    explicit FolderWalk(FolderFiles& files) : files_(files), here_(fs::current_path(hereError_)) {}

    void run(const std::string& top) {
        std::deque<fs::path> linked{fs::path(top)};
        while (!linked.empty()) {
            walk(linked.front(), linked);
            linked.pop_front();
        }
    }

    std::vector<std::string> found;  // in walk order

private:
    std::string shown(const fs::path& p) const {
        fs::path path = p.lexically_normal();
        if (path.is_absolute() && !hereError_) {
            const fs::path relative = path.lexically_relative(here_);
            if (!relative.empty()) path = relative;
        }
        return path.generic_string();
    }

    void walk(const fs::path& folder, std::deque<fs::path>& linked) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && !seen_.insert({st.st_dev, st.st_ino}).second) return;
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        if (ec) {
            files_.skipped.push_back(
                {shown(folder), entries.empty() ? "the folder cannot be read (" + ec.message() + ")"
                                                : "the folder could not be read to its end (" + ec.message() +
                                                      "); the rest of it was not scanned"});
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& e : entries) {
            std::error_code statusError;
            if (e.is_directory(statusError)) {
                if (e.is_symlink(statusError)) {
                    linked.push_back(e.path());
                } else {
                    walk(e.path(), linked);
                }
            } else if (e.is_regular_file(statusError)) {
                found.push_back(shown(e.path()));
            }
        }
    }

    FolderFiles& files_;
    std::error_code hereError_;
    fs::path here_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// A CD+G pair is one song, named by its .cdg: its sound file is no song of its own,
// and a .cdg whose sound file a row already names is that row's song.
void oneSongPerCdgPair(FolderFiles& files, const std::set<std::string>& named) {
    std::vector<std::string> kept;
    for (const std::string& path : files.candidates) {
        const SongFiles song = songFilesAt(mediaPathToOpen(path.c_str()));
        const bool pair = song.kind == SongFileKind::CdgPair && !song.sound.empty();
        if (pair && !isCdgName(path)) {
            if (named.count(normalPath(song.graphics))) ++files.alreadyNamed;  // else added by its .cdg
            continue;
        }
        if (pair && named.count(normalPath(song.sound))) {
            ++files.alreadyNamed;
            continue;
        }
        kept.push_back(path);
    }
    files.candidates = std::move(kept);
}

}  // namespace

FolderFiles findNewFiles(const CatalogueView& view, const std::string& dir) {
    // A row names a file by its CP932 bytes as they stand or, as the player opens it,
    // by those bytes read as UTF-8.
    std::set<std::string> named;
    auto name = [&named](const char* path) {
        named.insert(normalPath(path));
        std::string utf8;
        if (cp932ToUtf8(path, utf8) < 0) named.insert(normalPath(utf8));
    };
    for (const NumberView& n : view.numbers) name(n.record.VideoPath);
    for (const SongRecord& r : view.rowRecords) name(r.VideoPath);

    FolderFiles files;
    FolderWalk walk(files);
    walk.run(dir);
    const std::set<std::string> sideCars = lyricsSideCarsAmong(walk.found);  // part of their videos
    for (const std::string& bytes : walk.found) {
        if (sideCars.count(bytes)) continue;
        if (named.count(bytes)) {
            ++files.alreadyNamed;
            continue;
        }
        std::string cataloguePath, reason;
        if (validUtf8WithMoreThanAscii(bytes)) {
            reason = cp932NameTrouble(bytes, cataloguePath);
        } else if (std::string utf8; cp932ToUtf8(bytes, utf8) >= 0) {
            reason = "the name is neither UTF-8 nor code page 932 text";
        } else {
            cataloguePath = bytes;  // renamed into CP932 bytes: the row holds them as they are
        }
        if (reason.empty() && named.count(cataloguePath)) {
            ++files.alreadyNamed;
            continue;
        }
        // The catalogue's path must lead the player back to this very file: a CP932
        // name is passed over when the same name in UTF-8 is there too.
        const std::string opened = reason.empty() ? mediaPathToOpen(cataloguePath.c_str()) : bytes;
        if (opened != bytes) {
            reason = "its path in the catalogue would open " + pathForReport(opened) +
                     " (the same name in UTF-8) instead";
        }
        if (reason.empty()) {
            files.candidates.push_back(cataloguePath);
        } else {
            files.skipped.push_back({bytes, reason});
        }
    }
    oneSongPerCdgPair(files, named);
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
        if (next > kLastSongNumber)
            problems.insert(problems.begin(), "no free number is left (9999 is the last)");
        if (!problems.empty()) {
            std::string reason;
            for (const std::string& p : problems) reason += (reason.empty() ? "" : "; ") + p;
            plan.skipped.push_back({path, reason});
            continue;
        }
        std::string note = soundOnly(probed->second) ? kSoundOnlyNote : "";
        if (const std::string passedOver = passedOverCdgNote(probed->second); !passedOver.empty()) {
            note += (note.empty() ? "" : "; ") + passedOver;
        }
        plan.added.push_back(std::move(song));
        plan.addedNotes.push_back(std::move(note));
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
    for (int n = 1; same && n <= highest; ++n)
        same = sameRecord(after.numbers[n - 1].record, view.numbers[n - 1].record);
    for (const CatalogueSong& song : plan.added) {
        same = same && sameRecord(after.numbers[song.number - 1].record, recordOf(song));
    }
    if (!same) {
        plan.refusal = "adding rows after number " + fourDigits(highest) +
                       " would change what numbers read: the catalogue has rows that move numbers (run "
                       "melorica-catalogue check and mend what it reports first)";
        plan.added.clear();
        plan.addedNotes.clear();
        return plan;
    }
    plan.bytes = std::move(bytes);
    return plan;
}
