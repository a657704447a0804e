// Which paths the video engine opens: only local regular files. The player and the
// checker's probe judge a path by this one rule, so the checker can tell why a song
// will not play.
#pragma once

#include <string>

enum class MediaPathKind {
    RegularFile,
    Missing,    // nothing by that name (or it cannot be looked at)
    Protocol,   // a URL or one of FFmpeg's pseudo-protocols: http:, pipe:, concat:, subfile,,...:
    Directory,
    Fifo,
    Device,     // character or block device
    OtherKind,  // a socket
};
// A colon before the first slash names a protocol ("http://...", "pipe:0",
// "subfile,,start,0,end,9,,:a.mp4"); "video/a:b.mp4" and "/x/a:b.mp4" are file paths.
bool namesProtocol(const char* path);
// The protocol rule first, then stat (which follows symbolic links).
MediaPathKind classifyMediaPath(const char* path);
// Why a path of this kind is not opened ("it is a FIFO"); empty for a regular file.
const char* mediaPathRefusal(MediaPathKind kind);


// The file a catalogue path (code page 932 bytes) stands for on this system, whose
// file names are UTF-8: the path converted to UTF-8 when anything at all is there by
// that name (a FIFO too, which the rule above then refuses); else the bytes as they
// stand, for venues that renamed their files into code page 932. A path that is not
// CP932 text, is pure ASCII or names a protocol comes back as it is.
std::string mediaPathToOpen(const char* cataloguePath);
// What is at a catalogue path as the player would open it: classifyMediaPath of
// mediaPathToOpen.
MediaPathKind classifyCataloguePath(const char* cataloguePath);
