/*
 * Sorts paths by their spelling and by what stat reports, without opening the files they name, and
 * works out which files make up a song. A catalogue path is first turned into the bytes that name
 * it on disk; the kind found there then selects a refusal text. For songs, the extension decides
 * the route: a zip is taken by name alone, while a graphics or sound file sends songFilesAt to
 * findBeside for its partner. No results are kept between calls, so the disk is looked at afresh.
 */
#include "media/media_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "text/cp932_text.h"

bool namesProtocol(const char* path) {
    // The path must not be null. Without a slash, a colon anywhere counts: "a:b.mp4" is a
    // protocol, "./a:b.mp4" is not.
    const char* colon = std::strchr(path, ':');
    const char* slash = std::strchr(path, '/');
    return colon && (!slash || colon < slash);
}

MediaPathKind classifyMediaPath(const char* path) {
    if (!path || !*path) return MediaPathKind::Missing;
    if (namesProtocol(path)) return MediaPathKind::Protocol;
    struct stat st {};
    // stat follows links, so a dangling link ends here as Missing, as does a path whose folder may
    // not be searched.
    if (::stat(path, &st) != 0) return MediaPathKind::Missing;
    if (S_ISREG(st.st_mode)) return MediaPathKind::RegularFile;
    if (S_ISDIR(st.st_mode)) return MediaPathKind::Directory;
    if (S_ISFIFO(st.st_mode)) return MediaPathKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return MediaPathKind::Device;
    return MediaPathKind::OtherKind;
}

const char* mediaPathRefusal(MediaPathKind kind) {
    switch (kind) {
        case MediaPathKind::RegularFile:
            return "";
        case MediaPathKind::Missing:
            return "it is not there";
        case MediaPathKind::Protocol:
            return "it names a URL or a protocol, not a local file";
        case MediaPathKind::Directory:
            return "it is a directory";
        case MediaPathKind::Fifo:
            return "it is a FIFO";
        case MediaPathKind::Device:
            return "it is a device";
        case MediaPathKind::OtherKind:
            return "it is not a regular file";
    }
    // Reached just for a value outside the enumerators.
    return "it is not a regular file";
}

std::string mediaPathToOpen(const char* cataloguePath) {
    if (!cataloguePath) return std::string();
    const std::string bytes = cataloguePath;
    if (namesProtocol(cataloguePath)) return bytes;
    std::string utf8;
    // A result of zero or more means the bytes did not convert. Unchanged text, such as pure
    // ASCII, needs no look at the disk.
    if (cp932ToUtf8(bytes, utf8) >= 0 || utf8 == bytes) return bytes;
    // lstat: a dangling link by the UTF-8 name is something there too, refused
    // under that name rather than passed over.
    struct stat st {};
    return ::lstat(utf8.c_str(), &st) == 0 ? utf8 : bytes;
}

MediaPathKind classifyCataloguePath(const char* cataloguePath) {
    return classifyMediaPath(mediaPathToOpen(cataloguePath).c_str());
}

// ---- CD+G songs ------------------------------------------------------------------------

namespace {

// The order is the preference: findBeside ranks by index, so an mp3 wins over an ogg of the same
// name.
constexpr const char* kCdgSoundExtensions[] = {"mp3", "ogg", "wav", "flac", "m4a"};
constexpr const char* kCdgExtension[] = {"cdg"};

bool sameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The extension after the last dot of the file name, "" when there is none.
std::string extensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

}  // namespace

bool isCdgName(const std::string& name) {
    return sameLetters(extensionOf(name), "cdg");
}
bool isZipName(const std::string& name) {
    return sameLetters(extensionOf(name), "zip");
}

bool isCdgSoundName(const std::string& name) {
    const std::string ext = extensionOf(name);
    for (const char* e : kCdgSoundExtensions) {
        if (sameLetters(ext, e)) return true;
    }
    return false;
}

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string notRegularFileReason(const std::string& path) {
    struct stat st {};
    // lstat sees the link itself and stat its target, so a link to a folder falls through and is
    // reported as a directory.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        return "it is a symbolic link to nothing";
    }
    return mediaPathRefusal(classifyMediaPath(path.c_str()));
}

// Only stat is asked, so a FIFO by that name is never opened and never blocks.
std::string findBeside(const std::string& dir, const std::string& stem, const char* const* exts, int count,
                       std::string* passedOver) {
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    std::string skipped;
    // count is one worse than the last index, so whichever extension matches first improves on it.
    int skippedRank = count;
    for (int i = 0; i < count; i++) {  // as named, the common case, without listing the folder
        const std::string exact = prefix + stem + "." + exts[i];
        struct stat st {};
        if (isRegularFile(exact)) return exact;
        if (skipped.empty() && ::lstat(exact.c_str(), &st) == 0) {
            skipped = exact;
            skippedRank = i;
        }
    }
    std::string found;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d) {
        int foundRank = count;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // Only a better extension can replace a find: after an ogg (1), just mp3 (0) is still
            // tried. Among names of equal rank, the first that readdir gives stays.
            for (int i = 0; i < foundRank; i++) {
                if (!sameLetters(name, stem + "." + exts[i])) continue;
                if (isRegularFile(prefix + name)) {
                    found = prefix + name;
                    foundRank = i;
                } else if (i < skippedRank) {
                    skipped = prefix + name;
                    skippedRank = i;
                }
                break;
            }
        }
        ::closedir(d);
    }
    if (passedOver) *passedOver = found.empty() ? skipped : std::string();
    return found;
}

SongFiles songFilesAt(const std::string& path) {
    SongFiles files;
    if (path.empty() || namesProtocol(path.c_str())) return files;
    if (isZipName(path)) {
        files.kind = SongFileKind::CdgZip;
        return files;
    }
    const bool cdg = isCdgName(path);
    if (!cdg && !isCdgSoundName(path)) return files;
    const size_t slash = path.rfind('/');
    // For "/a.cdg" the slash is at 0 and dir must stay "/", since an empty dir would mean the
    // working directory.
    const std::string dir =
        slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // The extension checks above ensure a dot after the last slash. "songs/x.y.cdg" has nameAt 6
    // and its last dot at 9, giving "x.y".
    const std::string stem = path.substr(nameAt, path.rfind('.') - nameAt);
    if (cdg) {
        files.kind = SongFileKind::CdgPair;
        files.graphics = path;
        // The 5 must match the length of kCdgSoundExtensions, as findBeside indexes up to it.
        files.sound = findBeside(dir, stem, kCdgSoundExtensions, 5);
        return files;
    }
    const std::string graphics = findBeside(dir, stem, kCdgExtension, 1, &files.passedOverGraphics);
    if (graphics.empty()) return files;  // a sound file alone plays as it stands
    files.kind = SongFileKind::CdgPair;
    files.graphics = graphics;
    files.sound = path;
    return files;
}
