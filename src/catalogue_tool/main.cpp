// melorica-catalogue: run in a venue folder (the one holding data/) before an
// evening. "check" reports what will go wrong or surprise on the night, by song
// number; "songbook" writes the book of numbers to hand round.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/settings_check.h"
#include "catalogue_tool/songbook.h"
#include "datafiles/catalogue.h"
#include "datafiles/settings.h"
#include "platform/cp932_text.h"

namespace {

constexpr int kClean = 0, kProblems = 1, kCannotRun = 2;

int usage(std::FILE* to) {
    std::fputs("usage: melorica-catalogue check\n"
               "       melorica-catalogue songbook [-o FILE]\n"
               "Run it in the venue folder, the one holding data/.\n"
               "  check     reports, by song number, everything about data/music list.csv,\n"
               "            data/config.csv and the songs' videos that will go wrong or\n"
               "            surprise on the night; status 0 when nothing is wrong, 1 when\n"
               "            something is\n"
               "  songbook  writes an HTML songbook (UTF-8, for A4) to standard output, or\n"
               "            to FILE with -o\n",
               to);
    return kCannotRun;
}

bool inVenueFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("data", ec)) return true;
    std::fprintf(stderr,
                 "melorica-catalogue: there is no data/ folder here; run it in the venue folder, the one "
                 "holding data/ and image/\n");
    return false;
}

int runCheck() {
    std::vector<Finding> findings = checkSettingsFile(kSettingsPath);
    CatalogueView view;
    std::string error;
    if (!readCatalogue(kCataloguePath, view, error)) {
        findings.push_back(fileProblem("catalogue", "catalogue-missing",
                                       std::string(kCataloguePath) + " cannot be read (" + error +
                                           "): the player ends with its data-file error at the first number "
                                           "entered"));
    } else {
        const VideoChecks videos = surveyVideos(videoPathsToProbe(view), true);
        std::vector<Finding> songs = checkCatalogue(view, videos);
        findings.insert(findings.end(), songs.begin(), songs.end());
    }
    sortFindings(findings);

    int problems = 0, notes = 0, songs = 0;
    for (const Finding& f : findings) {
        std::printf("%s\n", formatFinding(f).c_str());
        problems += f.severity == Severity::Problem;
        notes += f.severity == Severity::Note;
        songs += f.severity == Severity::Song;
    }
    std::printf("%d songs, %d problems, %d notes%s\n", songs, problems, notes,
                problems == 0 ? ": every registered number will play" : "");
    return problems == 0 ? kClean : kProblems;
}

int runSongbook(const char* outPath) {
    CatalogueView view;
    std::string error;
    if (!readCatalogue(kCataloguePath, view, error)) {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: %s\n", kCataloguePath, error.c_str());
        return kCannotRun;
    }
    Settings settings;
    Color textColor;
    std::string heading;
    if (ReadSettings(settings, textColor, kSettingsPath)) {
        cp932ToUtf8(settings.HeaderText, heading);
    } else {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: the songbook has no venue heading\n",
                     kSettingsPath);
    }
    const VideoChecks videos = surveyVideos(videoPathsToProbe(view), true);
    const std::string html = songbookHtml(heading, songbookEntries(view, videos));

    std::FILE* out = stdout;
    if (outPath) {
        out = std::fopen(outPath, "wb");
        if (!out) {
            std::fprintf(stderr, "melorica-catalogue: cannot write %s: %s\n", outPath, std::strerror(errno));
            return kCannotRun;
        }
    }
    const bool written = std::fwrite(html.data(), 1, html.size(), out) == html.size() && std::fflush(out) == 0;
    if (outPath && std::fclose(out) != 0) {
        std::fprintf(stderr, "melorica-catalogue: cannot write %s\n", outPath);
        return kCannotRun;
    }
    if (!written) {
        std::fprintf(stderr, "melorica-catalogue: writing the songbook failed\n");
        return kCannotRun;
    }
    if (outPath) std::fprintf(stderr, "songbook written to %s\n", outPath);
    return kClean;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        usage(stdout);
        return kClean;
    }
    if (command == "check" && argc == 2) return inVenueFolder() ? runCheck() : kCannotRun;
    if (command == "songbook") {
        const char* outPath = nullptr;
        if (argc == 4 && std::strcmp(argv[2], "-o") == 0) {
            outPath = argv[3];
        } else if (argc != 2) {
            return usage(stderr);
        }
        return inVenueFolder() ? runSongbook(outPath) : kCannotRun;
    }
    return usage(stderr);
}
