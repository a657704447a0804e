// melorica-catalogue export: the catalogue as the UTF-8 table that import reads, one
// row per number the waiting screen plays, with what the player's lookup reads.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/catalogue_view.h"

struct ExportedTable {
    std::string text;          // UTF-8, LF line ends, header first
    std::vector<int> numbers;  // the song number of each row after the header
};

// The number of a row is the song number the player uses (its position), whatever
// column 1 holds; the genre is column 2 of the row as written.
ExportedTable exportTable(const CatalogueView& view, char separator);
