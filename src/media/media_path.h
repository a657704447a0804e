// Which paths the video engine opens: only local regular files. The player and the
// checker's probe judge a path by this one rule, so the checker can tell why a song
// will not play.
#pragma once

#include <string>

enum class MediaPathKind {
    RegularFile,
    Missing,   // nothing by that name (or it cannot be looked at)
    Protocol,  // a URL or one of FFmpeg's pseudo-protocols: http:, pipe:, concat:, subfile,,...:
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

// ---- CD+G songs ------------------------------------------------------------------------
// A CD+G song is a .cdg graphics file and its sound: a file beside it of the same name
// (extension mp3, ogg, wav, flac or m4a), or both inside one .zip. Extensions match in
// any letter case.
enum class SongFileKind {
    Plain,    // a video or sound file played as it stands
    CdgPair,  // a .cdg beside its sound file (named by either)
    CdgZip,   // a .zip holding a .cdg and its sound
};
struct SongFiles {
    SongFileKind kind = SongFileKind::Plain;
    std::string graphics;  // CdgPair: the .cdg
    std::string sound;     // CdgPair: the sound file; empty when a .cdg has none beside it
    // Plain sound file: a .cdg of its name beside it that is not a regular file (a
    // dangling link, a folder, a FIFO, a device), so the sound plays alone; else empty.
    std::string passedOverGraphics;
};
// What a path on disk (as mediaPathToOpen gives it) names: a .cdg, a sound file with a
// .cdg of the same name beside it, a .zip, or else a plain file.
SongFiles songFilesAt(const std::string& path);
// The extension checks, in any letter case.
bool isCdgName(const std::string& name);
bool isZipName(const std::string& name);
bool isCdgSoundName(const std::string& name);  // mp3, ogg, wav, flac, m4a
// The regular file (links followed) in dir whose name equals stem + "." + one of exts,
// in any letter case (an exact match first); empty when there is none. dir "" is the
// working directory. A name that matches but is not a regular file never counts; when
// nothing is found, passedOver (if given) gets the first such name, else "".
std::string findBeside(const std::string& dir, const std::string& stem, const char* const* exts, int count,
                       std::string* passedOver = nullptr);
// Why a path is not a regular file: "it is a symbolic link to nothing", "it is a FIFO", ...
std::string notRegularFileReason(const std::string& path);
