/*
 * Writes the new bytes to a temporary file beside the target, flushes them, and renames that file
 * over the target. Between those two steps the previous bytes go through the same write and rename
 * to the backup path. A helper that fails fills error and removes the temporary file it was
 * working on, so replaceFileAtomically cleans up just the other one. The folder is flushed last,
 * once both renames are done.
 */
#include "catalogue_tool/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue_tool/source_lines.h"

namespace {

// "a/b.csv" gives "a", "/b.csv" gives "/" and "b.csv" gives ".", so a name can be appended after a
// slash in each case.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failure(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Writes bytes to a new temporary file beside target and flushes it to the disk;
// its name in temp. The file gets mode.
bool writeTemporary(const std::string& target, const std::string& bytes, mode_t mode, std::string& temp,
                    std::string& error) {
    // The temporary file shares the target's folder because rename works only within one file
    // system.
    std::string pattern = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable copy with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = failure("cannot make a temporary file in", folderOf(target));
        return false;
    }
    temp = name.data();
    // mkstemp creates the file with mode 0600; fchmod sets the wanted mode without the umask being
    // applied again.
    bool ok = ::fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A short write continues from done; a result of 0 counts as a failure, so the loop cannot
        // spin without progress.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = failure("cannot write", temp);
    // close can report a late write error, which must stop the rename; an earlier error keeps its
    // own message.
    if (::close(fd) != 0 && ok) {
        error = failure("cannot write", temp);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool renameInto(const std::string& temp, const std::string& target, std::string& error) {
    if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
    // The message is built before unlink, which may change errno.
    error = failure("cannot rename the new file to", target);
    ::unlink(temp.c_str());
    return false;
}

void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already visible to every reader
    ::close(fd);
}

}  // namespace

bool replaceFileAtomically(const std::string& path, const std::string& bytes, const std::string& backupPath,
                           std::string& error) {
    // umask can only be read by setting it, so the old mask goes back at once. With a mask of 022
    // a new file gets 0644.
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    mode_t mode = 0666 & ~umaskNow;

    struct stat old {};
    bool hadFile = false;
    std::string previous;
    // An existing file passes its mode on; a missing one (ENOENT) just means there is nothing to
    // back up.
    if (::stat(path.c_str(), &old) == 0) {
        hadFile = true;
        mode = old.st_mode & 07777;
        if (!readWholeFile(path.c_str(), previous, error)) {
            error = "cannot read " + path + " to keep it: " + error;
            return false;
        }
    } else if (errno != ENOENT) {
        error = failure("cannot look at", path);
        return false;
    }

    // The new bytes are on the disk before the backup is touched: a write that
    // fails (a full disk) leaves both the file and its backup as they were.
    std::string temp;
    if (!writeTemporary(path, bytes, mode, temp, error)) return false;
    if (hadFile) {
        std::string backupTemp;
        if (!writeTemporary(backupPath, previous, mode, backupTemp, error) ||
            !renameInto(backupTemp, backupPath, error)) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    // When this fails after a backup was made, the backup holds the same bytes as the untouched
    // file.
    if (!renameInto(temp, path, error)) return false;
    syncFolder(path);
    return true;
}
