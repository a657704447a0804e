#include "media/media_path.h"

#include <sys/stat.h>

#include <cstring>

#include "text/cp932_text.h"

bool namesProtocol(const char* path) {
    const char* colon = std::strchr(path, ':');
    const char* slash = std::strchr(path, '/');
    return colon && (!slash || colon < slash);
}

MediaPathKind classifyMediaPath(const char* path) {
    if (!path || !*path) return MediaPathKind::Missing;
    if (namesProtocol(path)) return MediaPathKind::Protocol;
    struct stat st {};
    if (::stat(path, &st) != 0) return MediaPathKind::Missing;
    if (S_ISREG(st.st_mode)) return MediaPathKind::RegularFile;
    if (S_ISDIR(st.st_mode)) return MediaPathKind::Directory;
    if (S_ISFIFO(st.st_mode)) return MediaPathKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return MediaPathKind::Device;
    return MediaPathKind::OtherKind;
}

const char* mediaPathRefusal(MediaPathKind kind) {
    switch (kind) {
        case MediaPathKind::RegularFile: return "";
        case MediaPathKind::Missing: return "it is not there";
        case MediaPathKind::Protocol: return "it names a URL or a protocol, not a local file";
        case MediaPathKind::Directory: return "it is a directory";
        case MediaPathKind::Fifo: return "it is a FIFO";
        case MediaPathKind::Device: return "it is a device";
        case MediaPathKind::OtherKind: return "it is not a regular file";
    }
    return "it is not a regular file";
}

std::string mediaPathToOpen(const char* cataloguePath) {
    if (!cataloguePath) return std::string();
    const std::string bytes = cataloguePath;
    if (namesProtocol(cataloguePath)) return bytes;
    std::string utf8;
    if (cp932ToUtf8(bytes, utf8) >= 0 || utf8 == bytes) return bytes;
    // lstat: a dangling link by the UTF-8 name is something there too, refused
    // under that name rather than passed over.
    struct stat st {};
    return ::lstat(utf8.c_str(), &st) == 0 ? utf8 : bytes;
}

MediaPathKind classifyCataloguePath(const char* cataloguePath) {
    return classifyMediaPath(mediaPathToOpen(cataloguePath).c_str());
}
