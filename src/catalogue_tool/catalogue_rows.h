// Rows of data/music list.csv as the tool writes them, for import and scan:
//
//     番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,      (header)
//     0001,genre,opening line,title,artist,video path,
//
// and, for songs with readings (kana, for the songbook's order), the title's reading
// in the column after the path's comma and the artist's after that, which the player
// never reads (its field scan ends at the path's comma):
//
//     番号,ジャンル,歌いだし,曲名,アーティスト,動画ファイル,よみ,歌手よみ
//     0001,genre,opening line,title,artist,video path,reading,artist reading
//
// in CP932 with CR LF, song N on line N + 1, a comma after the path. The field scan
// reads a column with nothing before its comma as the empty text, so an empty field
// is written as nothing and the columns after it stay in place. A number the table
// skips gets "0005,,,,,,": four empty fields, which the player refuses as not
// registered.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/catalogue_view.h"

struct CatalogueSong {
    int number = 0;
    std::string genre, opening, title, artist, video;  // CP932 bytes
    std::string reading, artistReading;                // CP932 bytes; empty when not given
    int sourceLine = 0;  // where it came from (a table line), 0 when not from a table
};

// The header line, without its CR LF; withReadings names the two reading columns.
std::string catalogueHeader(bool withReadings = false);

// The row of one song, without its CR LF.
std::string catalogueRow(const CatalogueSong& song);

// Why the row of this song would not read back as written, one text (UTF-8) per
// fault: a comma or a line end in a field, a leading blank the scan drops, a line
// longer than the player's reads, no title. Empty when it reads back exactly.
std::vector<std::string> rowProblems(const CatalogueSong& song);

// The whole file for songs in increasing number order: header, then every number
// from 1 to the last, a skipped number as an empty row. The header names the reading
// columns only when some song has a reading, so a catalogue without them is as before.
std::string catalogueFileBytes(const std::vector<CatalogueSong>& songs);

// What the player's lookup reads for this song.
SongRecord recordOf(const CatalogueSong& song);

// The numbers (1 to the last song's) whose lookup in view does not read the song
// given for it, or an empty record for a number without one.
std::vector<int> numbersReadOtherwise(const CatalogueView& view, const std::vector<CatalogueSong>& songs);
