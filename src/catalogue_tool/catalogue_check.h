// Everything about data/music list.csv that will go wrong or surprise on the night,
// by song number.
#pragma once

#include <vector>

#include "catalogue_tool/catalogue_view.h"
#include "catalogue_tool/findings.h"
#include "catalogue_tool/video_survey.h"

// The VideoPath of every number the waiting screen would play, for the survey.
std::vector<std::string> videoPathsToProbe(const CatalogueView& view);

// One Song line per playable number (what its NEXT card shows) and the findings.
std::vector<Finding> checkCatalogue(const CatalogueView& view, const VideoChecks& videos);
