// How a file's UTF-8 name fares in the catalogue, for scan and import alike: a
// character code page 932 cannot hold, one it reads back as another (〜 U+301C comes
// back as ～ U+FF5E, so the player looks for another name), and names a Mac wrote
// decomposed (NFD); and, for a catalogue path that finds nothing, the file that is
// there under one of those other spellings.
#pragma once

#include <string>

// Why a UTF-8 name cannot be written into the catalogue so that the player finds it
// again, naming the first character at fault (and that the name is decomposed, with
// its composed form, when it is); empty when it can, with cp932 holding the name.
std::string cp932NameTrouble(const std::string& utf8, std::string& cp932);

// For a UTF-8 text in decomposed form whose composed form code page 932 holds: the
// hint that says so ("the name is in decomposed form (NFD), as a Mac writes names:
// composed, ..."); empty otherwise.
std::string decomposedFormHint(const std::string& utf8, const char* what = "name");

// The file on disk (its path as found, each folder listed as needed) that a catalogue
// path (CP932 bytes) finds nothing for but names under another spelling: its UTF-8
// read back from code page 932 (～ for 〜) or its composed form; empty when none is.
std::string fileUnderAnotherSpelling(const std::string& cataloguePath);
