// melorica-catalogue import: a UTF-8 song table becomes data/music list.csv. Every
// row is checked before anything is written; one refusal and nothing is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue_tool/catalogue_rows.h"

struct ImportMessage {
    int line = 0;      // line of the table (1 is the header)
    std::string text;  // UTF-8
};

struct ImportPlan {
    std::vector<CatalogueSong> songs;  // in number order
    std::vector<ImportMessage> refusals;
    std::vector<ImportMessage> warnings;
    std::string bytes;  // the catalogue to write; empty when anything was refused
};

// The table's columns by their header names, in any order; genre and the readings
// (kana of the title and of the artist, for the songbook's order) may be left out.
constexpr const char* kTableColumns[] = {"number",  "title", "artist",  "video",
                                         "opening", "genre", "reading", "artist reading"};

// Reads the table and builds the catalogue, without touching any file. Leading
// blanks of a field are dropped, as the player drops them.
ImportPlan planImport(std::string_view tableText, char separator);

// Adds a warning for every song whose video is not there (the path as the player
// opens it, from the working directory).
void warnMissingVideos(ImportPlan& plan);

// The whole import into a venue folder: plans, adds the missing-video warnings and,
// when nothing was refused, replaces the catalogue atomically, the old one kept as
// backupPath. written is false when refused or when the write failed (the reason
// then in writeError); in both cases the catalogue is as it was.
struct ImportOutcome {
    ImportPlan plan;
    bool written = false;
    std::string writeError;
};
ImportOutcome importCatalogue(std::string_view tableText, char separator, const std::string& cataloguePath,
                              const std::string& backupPath);

// "U+1F3A4 🎤" for the character at offset of a UTF-8 text; the byte in hex when
// it is not UTF-8.
std::string nameCharacter(std::string_view utf8, std::size_t offset, std::size_t* length = nullptr);
// Decodes the UTF-8 character at s[at] into codePoint and gives its length in bytes;
// 0 when the bytes there are not UTF-8 (overlong forms and surrogates are decoded).
std::size_t decodeUtf8(std::string_view s, std::size_t at, unsigned& codePoint);
