// Everything about data/music list.csv that will go wrong or surprise on the night,
// by song number.
#pragma once

#include <string>
#include <vector>

#include "catalogue_tool/catalogue_view.h"
#include "catalogue_tool/findings.h"
#include "catalogue_tool/video_survey.h"

// The VideoPath of every number the waiting screen would play, for the survey.
std::vector<std::string> videoPathsToProbe(const CatalogueView& view);

// One Song line per playable number (what its NEXT card shows; with the loudness and
// the gain it will play at, for videos whose loudness was surveyed) and the findings.
// loudnessMatched: NormalizeLoudness is on, so the gains apply and songs that cannot
// reach the target get notes.
std::vector<Finding> checkCatalogue(const CatalogueView& view, const VideoChecks& videos,
                                    bool loudnessMatched = true);

// The report's last line: "8 songs, 3 problems, 0 notes", the numbers with no song
// counted apart.
std::string checkSummary(const std::vector<Finding>& findings);
