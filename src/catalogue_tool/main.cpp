// melorica-catalogue: run in a venue folder (the one holding data/) before an
// evening. "check" reports what will go wrong or surprise on the night, by song
// number; "songbook" writes the book of numbers to hand round; "import", "export"
// and "scan" write the catalogue from a UTF-8 table or a folder of videos;
// "settings" prints and writes data/config.csv from UTF-8; "settings-table" prints
// the README's table of the settings.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalogue_tool/atomic_write.h"
#include "catalogue_tool/break_music_check.h"
#include "catalogue_tool/catalogue_check.h"
#include "catalogue_tool/catalogue_export.h"
#include "catalogue_tool/catalogue_import.h"
#include "catalogue_tool/folder_scan.h"
#include "catalogue_tool/settings_check.h"
#include "catalogue_tool/settings_command.h"
#include "catalogue_tool/song_table.h"
#include "catalogue_tool/songbook.h"
#include "datafiles/catalogue.h"
#include "datafiles/settings.h"
#include "datafiles/settings_table.h"
#include "media/break_music_tracks.h"
#include "text/cp932_text.h"

namespace {

// The exit statuses. Besides what check finds, kProblems covers rows refused by import, rows
// export wrote that import would refuse, and files scan skipped; kCannotRun covers bad arguments
// and files that cannot be read or written.
constexpr int kClean = 0, kProblems = 1, kCannotRun = 2;

// The result is kCannotRun whichever stream is used, so a bad command line can return this call
// directly; the help branch in main drops it and returns kClean.
int usage(std::FILE* to) {
    std::fputs(
        "usage: melorica-catalogue check\n"
        "       melorica-catalogue songbook [-o FILE]\n"
        "       melorica-catalogue import FILE\n"
        "       melorica-catalogue export [-o FILE]\n"
        "       melorica-catalogue scan DIR [--dry-run]\n"
        "       melorica-catalogue settings [set NAME VALUE]\n"
        "       melorica-catalogue settings-table\n"
        "Run it in the venue folder, the one holding data/.\n"
        "  check     reports, by song number, everything about data/music list.csv,\n"
        "            data/config.csv and the songs' videos that will go wrong or\n"
        "            surprise on the night, and each song's loudness with the gain it\n"
        "            will play at, and the break music in bgm/ (its tracks, their length,\n"
        "            those it cannot play); status 0 when nothing is wrong, 1 when\n"
        "            something is\n"
        "  songbook  writes an HTML songbook (UTF-8, for A4) to standard output, or\n"
        "            to FILE with -o\n"
        "  import    writes data/music list.csv from a UTF-8 table (FILE: .csv, or .tsv\n"
        "            tab-separated) with the columns number, title, artist, video,\n"
        "            opening and optionally genre, reading and artist reading (kana,\n"
        "            for the songbook's order); nothing is written when a row is\n"
        "            refused (status 1); the previous file is kept as .bak\n"
        "  export    writes the catalogue as that table (UTF-8) to standard output,\n"
        "            or to FILE with -o\n"
        "  scan      adds the playable videos under DIR that no row names yet, at the\n"
        "            next numbers after the highest in use (\"Artist - Title.mp4\" gives\n"
        "            both); rows already there never change; --dry-run only lists them\n"
        "  settings  prints the settings of data/config.csv (UTF-8), name and value;\n"
        "            set NAME VALUE writes one (code page 932, the previous file kept as\n"
        "            .bak), refusing a value the check would report\n"
        "  settings-table  prints the table of the data/config.csv settings (Markdown),\n"
        "            as the README shows it\n",
        to);
    return kCannotRun;
}

// The test is relative to the working directory, as the data paths are. With the error_code
// overload a failed lookup counts as no folder instead of throwing.
bool inVenueFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("data", ec)) return true;
    std::fprintf(stderr,
                 "melorica-catalogue: there is no data/ folder here; run it in the venue folder, the one "
                 "holding data/ and image/\n");
    return false;
}

// A catalogue that cannot be read becomes one more finding instead of ending the run, so the
// settings and the break music are still reported.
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
        // The gains apply unless the settings switch them off (a file the player
        // cannot read has its own finding above).
        Settings settings;
        Color textColor;
        // A failed read counts as matched. The || leaves NormalizeLoudness unread in that case;
        // after a good read, 1 gives true and 0 gives false.
        const bool loudnessMatched =
            !ReadSettings(settings, textColor, kSettingsPath) || settings.NormalizeLoudness == 1;
        const VideoChecks videos = surveyVideos(videoPathsToProbe(view), true, true);
        std::vector<Finding> songs = checkCatalogue(view, videos, loudnessMatched);
        findings.insert(findings.end(), songs.begin(), songs.end());
    }
    {
        // Read again in a block of its own because the settings above exist only when the
        // catalogue could be read, while break music is checked either way. The result is ignored,
        // as the defaults serve when the read fails.
        Settings settings;  // BreakMusic 1 when the file ends before line 13, or cannot be read
        Color textColor;
        ReadSettings(settings, textColor, kSettingsPath);
        const std::vector<Finding> music = checkBreakMusic(kBreakMusicFolder, settings.BreakMusic);
        findings.insert(findings.end(), music.begin(), music.end());
    }
    // Findings were gathered as settings, catalogue, break music. The sort is stable, so those
    // without a number keep that order at the top.
    sortFindings(findings);

    for (const Finding& f : findings) std::printf("%s\n", formatFinding(f).c_str());
    std::printf("%s\n", checkSummary(findings).c_str());
    // Notes and numbers without a song leave the status at 0; a single finding of severity Problem
    // makes it 1.
    return anyProblem(findings) ? kProblems : kClean;
}

// The whole page is built in memory before the output is opened, so a catalogue that cannot be
// read leaves an earlier FILE untouched. Messages go to stderr because stdout may be carrying the
// HTML.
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
    // Not fatal, unlike a missing catalogue: heading stays empty and the book is still written.
    if (ReadSettings(settings, textColor, kSettingsPath)) {
        cp932ToUtf8(settings.HeaderText, heading);
    } else {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: the songbook has no venue heading\n",
                     kSettingsPath);
    }
    const VideoChecks videos = surveyVideos(videoPathsToProbe(view), true);
    int leftOut = 0;
    const std::vector<SongbookEntry> entries = songbookEntries(view, videos, &leftOut);
    const std::string html = songbookHtml(heading, entries);
    songbookRemarks(entries, leftOut);

    std::FILE* out = stdout;
    if (outPath) {
        // Opening with "wb" empties an existing file at once, so this has to stay after the steps
        // above that can return early.
        out = std::fopen(outPath, "wb");
        if (!out) {
            std::fprintf(stderr, "melorica-catalogue: cannot write %s: %s\n", outPath, std::strerror(errno));
            return kCannotRun;
        }
    }
    // The flush pushes buffered bytes out, so a full disk shows up here and not after success has
    // been reported. It is skipped when fwrite already fell short.
    const bool written =
        std::fwrite(html.data(), 1, html.size(), out) == html.size() && std::fflush(out) == 0;
    // This comes before the test of written so that the file is closed even after a failed write.
    // stdout is left open.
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

// Shared by import and scan: it is both the path handed to the code that replaces the catalogue
// and the one named in the message afterwards.
constexpr const char* kBackupPath = "data/music list.csv.bak";

// Prints its own reason on failure, so a caller has only to return a status. A null outPath means
// stdout, and what is used just to word the error.
bool writeOut(const char* outPath, const std::string& bytes, const char* what) {
    std::FILE* out = stdout;
    if (outPath) {
        out = std::fopen(outPath, "wb");
        if (!out) {
            std::fprintf(stderr, "melorica-catalogue: cannot write %s: %s\n", outPath, std::strerror(errno));
            return false;
        }
    }
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    // Worked out before the results are tested, so an opened file is closed even when the write
    // failed; the short circuit keeps stdout from being closed.
    const bool closed = !outPath || std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "melorica-catalogue: writing the %s failed\n", what);
        return false;
    }
    return true;
}

void printMessages(const std::vector<ImportMessage>& messages, const char* kind) {
    for (const ImportMessage& m : messages) {
        // A line of 0 marks a message about no particular line, which is printed without the "line
        // N" prefix.
        if (m.line > 0) {
            std::printf("line %d  %s: %s\n", m.line, kind, m.text.c_str());
        } else {
            std::printf("%s: %s\n", kind, m.text.c_str());
        }
    }
}

// The three outcomes are told apart in order: refusals give status 1, a failed write gives 2, and
// what remains is success. Warnings are printed in all three.
int runImport(const char* tablePath) {
    std::string text, error;
    if (!readWholeFile(tablePath, text, error)) {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: %s\n", tablePath, error.c_str());
        return kCannotRun;
    }
    std::error_code ec;
    // Must be asked before importCatalogue runs: once it has written the file, the answer would be
    // yes even for a first import, and the message would name a backup of nothing.
    const bool hadCatalogue = std::filesystem::exists(kCataloguePath, ec);
    const ImportOutcome outcome = importCatalogue(text, separatorFor(tablePath), kCataloguePath, kBackupPath);
    const ImportPlan& plan = outcome.plan;
    printMessages(plan.warnings, "warning");
    printMessages(plan.refusals, "refused");
    if (!plan.refusals.empty()) {
        std::printf("%zu refused: nothing written, %s is as it was\n", plan.refusals.size(), kCataloguePath);
        return kProblems;
    }
    if (!outcome.written) {
        std::fprintf(stderr, "melorica-catalogue: %s; %s is as it was\n", outcome.writeError.c_str(),
                     kCataloguePath);
        return kCannotRun;
    }
    // The empty case is split off because back() on an empty vector is undefined. The summary
    // relies on the last song having the highest number: songs 1, 2 and 5 give last = 5 and 5 - 3
    // = 2 numbers left unregistered.
    const int last = plan.songs.empty() ? 0 : plan.songs.back().number;
    std::printf("%zu songs written to %s (numbers 0001-%04d, %d of them left unregistered)%s%s\n",
                plan.songs.size(), kCataloguePath, last, last - static_cast<int>(plan.songs.size()),
                hadCatalogue ? "; the previous file is kept as " : "", hadCatalogue ? kBackupPath : "");
    return kClean;
}

// The table is written first and tested afterwards, so status 1 still leaves a complete table for
// the user to mend. Remarks go to stderr to keep them out of a table sent to stdout.
int runExport(const char* outPath) {
    CatalogueView view;
    std::string error;
    if (!readCatalogue(kCataloguePath, view, error)) {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: %s\n", kCataloguePath, error.c_str());
        return kCannotRun;
    }
    // The same separator has to serve exportTable and planImport below, or the table would be
    // split wrongly when read back.
    const char separator = outPath ? separatorFor(outPath) : ',';
    const ExportedTable table = exportTable(view, separator);
    if (!writeOut(outPath, table.text, "table")) return kCannotRun;

    // The table is read back as import would read it: every row it would refuse is named.
    const ImportPlan plan = planImport(table.text, separator);
    for (const ImportMessage& m : plan.refusals) {
        const int row = m.line - 2;  // line 2 holds the first number
        if (row >= 0 && row < static_cast<int>(table.numbers.size())) {
            std::fprintf(stderr, "%s  import will refuse its row: %s\n",
                         fourDigits(table.numbers[row]).c_str(), m.text.c_str());
        } else {
            std::fprintf(stderr, "import will refuse the table: %s\n", m.text.c_str());
        }
    }
    std::fprintf(stderr, "%zu songs exported%s%s\n", table.numbers.size(), outPath ? " to " : "",
                 outPath ? outPath : "");
    return plan.refusals.empty() ? kClean : kProblems;
}

std::string utf8Of(const std::string& cp932) {
    std::string utf8;
    cp932ToUtf8(cp932, utf8);
    return utf8;
}

// Finding, probing and planning all finish before anything is written, and a dry run takes the
// same path up to the final replacement, so it lists what a real run would add.
int runScan(const std::string& dir, bool dryRun) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "melorica-catalogue: %s is not a folder\n", dir.c_str());
        return kCannotRun;
    }
    CatalogueView view;
    std::string error;
    // A missing catalogue is no error: view stays empty and planScan starts from a fresh header.
    // One that exists but cannot be read stops the run, since planning from an empty view would
    // replace it with the new songs alone.
    const bool hadCatalogue = std::filesystem::exists(kCataloguePath, ec);
    if (hadCatalogue && !readCatalogue(kCataloguePath, view, error)) {
        std::fprintf(stderr, "melorica-catalogue: %s cannot be read: %s\n", kCataloguePath, error.c_str());
        return kCannotRun;
    }
    const FolderFiles files = findNewFiles(view, dir);
    // The list probed must be the candidates themselves: planScan looks each one up by its path
    // and skips those it does not find as not probed.
    const VideoChecks videos = surveyVideos(files.candidates, true);
    const ScanPlan plan = planScan(view, files, videos);

    // planScan fills and clears added and addedNotes together, so one index serves both. After a
    // refusal both are empty and this loop prints nothing.
    for (std::size_t i = 0; i < plan.added.size(); ++i) {
        const CatalogueSong& s = plan.added[i];
        const std::string artist = utf8Of(s.artist);
        // The strings made in this call live until printf returns, so their c_str() pointers hold.
        // The artist has a variable of its own because it is used twice.
        std::printf("%s  %s%s%s  %s%s%s\n", fourDigits(s.number).c_str(), utf8Of(s.title).c_str(),
                    artist.empty() ? "" : " / ", artist.c_str(), quoteCp932(s.video).c_str(),
                    plan.addedNotes[i].empty() ? "" : "  note: ", plan.addedNotes[i].c_str());
    }
    for (const SkippedFile& f : plan.skipped) {
        std::printf("skipped  %s: %s\n", pathForReport(f.path).c_str(), f.reason.c_str());
    }
    if (!plan.refusal.empty()) {
        std::printf("refused: %s\nnothing written, %s is as it was\n", plan.refusal.c_str(), kCataloguePath);
        return kProblems;
    }
    std::printf("%zu songs %s, %zu files skipped, %d already in the catalogue%s\n", plan.added.size(),
                dryRun ? "to add" : "added", plan.skipped.size(), files.alreadyNamed,
                dryRun ? " (--dry-run: nothing written)" : "");
    // plan.bytes is empty when no song is added, so without the second test the catalogue would be
    // replaced by an empty file.
    if (!dryRun && !plan.added.empty()) {
        if (!replaceFileAtomically(kCataloguePath, plan.bytes, kBackupPath, error)) {
            std::fprintf(stderr, "melorica-catalogue: %s; %s is as it was\n", error.c_str(), kCataloguePath);
            return kCannotRun;
        }
        if (hadCatalogue) std::printf("the previous file is kept as %s\n", kBackupPath);
    }
    // One skipped file is enough for status 1, even when songs were added or the run was dry.
    return plan.skipped.empty() ? kClean : kProblems;
}

// "-o FILE" or nothing after the command; false for anything else.
bool outputOption(int argc, char** argv, const char*& outPath) {
    outPath = nullptr;
    // "export -o table.tsv" has argc 4 and sets outPath to table.tsv; plain "export" has argc 2
    // and leaves it null, meaning stdout. "export -o" has argc 3 and gives false, which leads to
    // the usage text.
    if (argc == 4 && std::strcmp(argv[2], "-o") == 0) {
        outPath = argv[3];
        return true;
    }
    return argc == 2;
}

}  // namespace

// Each branch tests its arguments before the venue folder, except settings, which leaves them to
// runSettingsCommand. A known command with the wrong number of arguments matches no branch or
// fails outputOption, and ends in the usage text like an unknown one.
int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        usage(stdout);
        return kClean;
    }
    if (command == "check" && argc == 2) return inVenueFolder() ? runCheck() : kCannotRun;
    const char* outPath = nullptr;
    if (command == "songbook") {
        if (!outputOption(argc, argv, outPath)) return usage(stderr);
        return inVenueFolder() ? runSongbook(outPath) : kCannotRun;
    }
    if (command == "export") {
        if (!outputOption(argc, argv, outPath)) return usage(stderr);
        return inVenueFolder() ? runExport(outPath) : kCannotRun;
    }
    // A fourth argument is let in only when it is --dry-run, so argc == 4 can stand for the flag
    // in the call below.
    if (command == "scan" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--dry-run") == 0))) {
        return inVenueFolder() ? runScan(argv[2], argc == 4) : kCannotRun;
    }
    if (command == "import" && argc == 3) return inVenueFolder() ? runImport(argv[2]) : kCannotRun;
    if (command == "settings") return inVenueFolder() ? runSettingsCommand(argc, argv) : kCannotRun;
    // Works outside a venue folder too, as the table is printed without the folder test.
    if (command == "settings-table" && argc == 2) {
        std::fputs(settingsMarkdownTable().c_str(), stdout);
        return kClean;
    }
    return usage(stderr);
}
