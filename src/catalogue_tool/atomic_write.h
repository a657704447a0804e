// Replacing a file that the player may be reading at that very moment: the new bytes
// go to a temporary file beside it, are flushed to the disk and renamed over it, so a
// lookup opens either the old file or the new one, never part of one.
#pragma once

#include <string>

// Keeps the file's previous bytes as backupPath (when it existed; itself replaced
// atomically), then puts bytes in its place. False, with the reason in error, when
// anything fails; the file is then as it was.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, const std::string& backupPath,
                           std::string& error);
