// melorica-catalogue scan: the video files in a folder that no row names yet, added
// after the highest number in use; rows already there keep their numbers and bytes.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/catalogue_rows.h"
#include "catalogue_tool/video_survey.h"

struct SkippedFile {
    std::string path;    // as on disk, relative to the venue folder
    std::string reason;  // UTF-8
};

struct FolderFiles {
    // The files no row names yet, by their paths as the catalogue holds them (code
    // page 932 bytes), in byte order.
    std::vector<std::string> candidates;
    // Names the catalogue cannot hold, and folders that cannot be read.
    std::vector<SkippedFile> skipped;
    int alreadyNamed = 0;
};

// Every regular file under dir (recursively, links to folders followed, each real
// folder once), by its path relative to the working directory (the venue folder),
// through the links it was found by. A UTF-8 name (the system's) is written in code
// page 932 and found again by the player's rule (mediaPathToOpen); a name that is not
// UTF-8 but is CP932 is taken as its bytes stand. A file counts as named by a row
// whose path is its CP932 name, or whose path read as UTF-8 is its name.
FolderFiles findNewFiles(const CatalogueView& view, const std::string& dir);

struct ScanPlan {
    std::vector<CatalogueSong> added;     // in number order
    std::vector<std::string> addedNotes;  // for each added song, what plays unusually (UTF-8); "" for none
    std::vector<SkippedFile> skipped;     // in path order
    std::string refusal;                  // why nothing can be added (UTF-8); empty when fine
    std::string bytes;                    // the new catalogue; empty when nothing is added
};

// A path for the report: quoted, as UTF-8 when its bytes are UTF-8, else read as
// code page 932.
std::string pathForReport(const std::string& bytes);

// Title and artist from a file's name (CP932 bytes): "Artist - Title.ext", or the
// whole name without its extension as the title.
void titleAndArtistFromName(const std::string& fileName, std::string& title, std::string& artist);

// The catalogue with the playable candidates added at the next free numbers. view is
// the catalogue now (empty bytes when there is none yet).
ScanPlan planScan(const CatalogueView& view, const FolderFiles& files, const VideoChecks& videos);
