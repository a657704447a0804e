// Replacing a file that the player may be reading at that very moment: the new bytes
// go to a temporary file beside it, are flushed to the disk and renamed over it, so a
// lookup opens either the old file or the new one, never part of one.
#pragma once

#include <string>

// Puts bytes in the file's place and keeps its previous bytes as backupPath (when it
// existed; itself replaced atomically). The backup is replaced only once the new
// bytes are written and flushed. False, with the reason in error, when anything
// fails; the file is then as it was, and so is the backup unless only the last
// rename failed.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, const std::string& backupPath,
                           std::string& error);
