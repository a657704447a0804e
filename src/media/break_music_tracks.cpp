/*
 * Gathers the audio files under a folder tree and deals out their indices in shuffled rounds. The
 * list is sorted because directory order is unspecified, so a seed gives a repeatable order for
 * the same list. TrackShuffle knows only a count, and its caller maps each index back to a path.
 */
#include "media/break_music_tracks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTrackExtensions[] = {".mp3", ".m4a", ".aac", ".ogg", ".opus", ".flac", ".wav"};

void listInto(const fs::path& folder, std::set<std::pair<dev_t, ino_t>>& seen, std::vector<std::string>& out,
              std::size_t limit) {
    struct stat st {};
    // A folder reached twice (a link back up the tree) is listed once.
    if (::stat(folder.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) return;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The limit covers the whole tree, as the recursion shares out. An error while advancing ends
    // this folder only and keeps what was found.
    for (; !ec && it != fs::directory_iterator() && out.size() < limit; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code statEc;
        const fs::file_status status = fs::status(entry, statEc);  // through links
        if (statEc) continue;
        if (fs::is_directory(status)) {
            listInto(entry, seen, out, limit);
        } else if (fs::is_regular_file(status) && isBreakTrackName(entry.filename().string())) {
            out.push_back(entry.string());
        }
    }
}

}  // namespace

bool isBreakTrackName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* ext : kTrackExtensions) {
        const std::string e = ext;
        // The name must be longer than the extension, so a file called just ".mp3" is refused.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

std::vector<std::string> listBreakTracks(const char* folder, std::size_t limit) {
    std::vector<std::string> tracks;
    std::set<std::pair<dev_t, ino_t>> seen;
    if (folder) listInto(fs::path(folder), seen, tracks, limit);
    std::sort(tracks.begin(), tracks.end());
    return tracks;
}

TrackShuffle::TrackShuffle(std::size_t count, std::uint32_t seed) : order_(count), random_(seed) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    shuffleRound();
}

void TrackShuffle::shuffleRound() {
    // Taken before the shuffle reorders it: next() starts a new round only when the old one is
    // used up, so back() is the index dealt last. If that was 2 and the new order is 2, 0, 1, the
    // swap makes it 1, 0, 2.
    const std::size_t last = order_.empty() ? 0 : order_.back();
    std::shuffle(order_.begin(), order_.end(), random_);
    // The round's first track is not the one the last round ended on.
    if (at_ > 0 && order_.size() > 1 && order_.front() == last) std::swap(order_.front(), order_.back());
    at_ = 0;
}

std::size_t TrackShuffle::next() {
    // This 0 is not a usable index, so callers check for an empty list first.
    if (order_.empty()) return 0;
    if (at_ == order_.size()) shuffleRound();
    return order_[at_++];
}
