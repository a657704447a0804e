#include "catalogue_tool/catalogue_check.h"

#include <cstdio>
#include <cstring>

#include "platform/cp932_text.h"

namespace {

constexpr std::size_t kLongestColumn = kTextBufferSize - 1;

const char* const kFieldNames[4] = {"opening line", "title", "artist", "video path"};

const char* field(const SongRecord& r, int i) {
    switch (i) {
        case 0: return r.OpeningLine;
        case 1: return r.Title;
        case 2: return r.Artist;
        default: return r.VideoPath;
    }
}

struct Report {
    std::vector<Finding> findings;

    void add(int number, Severity severity, const char* kind, std::string text, int lastNumber = 0) {
        findings.push_back(numberFinding(number, severity, kind, std::move(text), lastNumber));
    }
    void addFile(const std::string& where, const char* kind, std::string text) {
        findings.push_back(fileProblem(where, kind, std::move(text)));
    }
};

std::string titleOf(const SongRecord& r) {
    return isFilled(r.Title) ? quoteCp932(r.Title) : std::string("(no title)");
}

std::string sizeText(std::size_t n) { return std::to_string(n) + " bytes"; }

void checkLines(const CatalogueView& view, Report& report) {
    const int rows = rowCount(view);
    const LineEnds ends = lineEndsOf(view.lines);
    if (view.lines.empty()) {
        report.addFile("catalogue", "no-rows", "the file is empty: every number is refused");
        return;
    }
    if (rows == 0) report.addFile("catalogue", "no-rows", "the file holds only its header: every number is refused");
    if (ends.anyLfOnly && !ends.anyCrLf) {
        report.addFile("catalogue", "lf-line-ends",
                       "the lines end with LF only; the player needs CR LF, so it reads the file in 255-byte "
                       "pieces and numbers land on the wrong rows (save the file with CR LF line ends)");
    }
    if (view.lines[0].length > kLongestLine) {
        report.addFile("catalogue line 1", "long-line",
                       "the header is " + sizeText(view.lines[0].length) +
                           " long (at most 253): the player splits it and every number lands on the wrong row");
    }
    if (rows > kLastSongNumber) {
        report.addFile("catalogue", "beyond-9999",
                       std::to_string(rows - kLastSongNumber) +
                           " rows after number 9999 are never reached (from line 10001 on)");
    }
    for (int n = 1; n <= rows && n <= kLastSongNumber; ++n) {
        const SourceLine& line = view.lines[n];
        if (line.length > kLongestLine) {
            report.add(n, Severity::Problem, "long-line",
                       "the row is " + sizeText(line.length) +
                           " long (at most 253): the player reads it as two lines, so numbers below it land on "
                           "the wrong rows");
        }
        if (ends.anyCrLf && line.endsWithLf && !line.endsWithCrLf) {
            report.add(n, Severity::Problem, "lf-line-end",
                       "the row ends with LF only (no CR): the player reads it and the next row as one line");
        }
    }
}

// Numbers that land on another row than their own, runs of the same shift together;
// then the rows that no number reaches.
void checkLanding(const CatalogueView& view, Report& report) {
    const int rows = rowCount(view);
    std::vector<bool> reached(view.lines.size(), false);
    struct Run {
        int first = 0, last = 0, shift = 0;
    } run;
    auto flush = [&] {
        if (run.first == 0) return;
        const int from = run.first + run.shift, to = run.last + run.shift;
        if (run.first == run.last) {
            const NumberView& n = view.numbers[run.first - 1];
            report.add(run.first, Severity::Problem, "plays-other-row",
                       "plays the row of " + fourDigits(from) + " (" + titleOf(n.record) + "), not its own");
        } else {
            report.add(run.first, Severity::Problem, "plays-other-row",
                       "each plays the row of the number " + std::to_string(run.shift > 0 ? run.shift : -run.shift) +
                           (run.shift > 0 ? " higher" : " lower") + " (" + fourDigits(from) + "-" +
                           fourDigits(to) + "), not its own",
                       run.last);
        }
        run = Run{};
    };

    // The row a number plays: the one its title lies in, when the number reads that
    // row's fields exactly as the row's author meant them; 0 for a mix of rows.
    auto playedRow = [&](const NumberView& n) {
        const int r = n.titleRow >= 1 ? n.titleRow : n.row;
        return r >= 1 && r <= rows && r <= kLastSongNumber && sameRecord(n.record, view.rowRecords[r]) ? r : 0;
    };

    for (const NumberView& n : view.numbers) {
        const bool ownRowBlank = n.number <= rows && isBlankLine(view.bytes, view.lines[n.number]);
        if (!ownRowBlank && n.number <= rows && sameRecord(n.record, view.rowRecords[n.number])) {
            reached[n.number] = true;  // its own row, even if its line reads landed elsewhere in it
            flush();
            continue;
        }
        const int played = playedRow(n);
        if (played > 0) reached[played] = true;
        if (ownRowBlank) {
            flush();
            // A blank row at the end reads nothing and is refused: that is a note below.
            if (anyFieldFilled(n.record)) {
                const std::string plays = played > 0 ? "the row of " + fourDigits(played) + " (" +
                                                           titleOf(n.record) + ")"
                                                     : "a mix of the rows below it";
                report.add(n.number, Severity::Problem, "blank-row",
                           "the row is blank: the number plays " + plays + " instead");
            }
            continue;
        }
        if (played == 0) {
            flush();
            if (!anyFieldFilled(n.record)) {
                if (n.number <= rows && anyFieldFilled(view.rowRecords[n.number])) {
                    report.add(n.number, Severity::Problem, "reads-nothing",
                               "reads nothing: the line reads before it run past its row");
                }
            } else {
                const int at = n.titleRow >= 1 ? n.titleRow : n.row;
                report.add(n.number, Severity::Problem, "plays-part-of-row",
                           "plays a mix of the columns around row " + fourDigits(at) + " (title " +
                               titleOf(n.record) + "), not its own row");
            }
            continue;
        }
        const int shift = played - n.number;
        if (run.first != 0 && (shift != run.shift || n.number != run.last + 1)) flush();
        if (run.first == 0) run = Run{n.number, n.number, shift};
        run.last = n.number;
    }
    flush();

    // Rows no number lands on (blank rows are skipped on purpose, and so not listed).
    int first = 0;
    auto flushUnreached = [&](int last) {
        if (first == 0) return;
        report.add(first, Severity::Problem, "row-never-played",
                   first == last ? "row is never played: no number lands on it"
                                 : "rows are never played: no number lands on them",
                   last);
        first = 0;
    };
    for (int r = 1; r <= rows && r <= kLastSongNumber; ++r) {
        const bool unreached = !reached[r] && !isBlankLine(view.bytes, view.lines[r]) &&
                               anyFieldFilled(view.rowRecords[r]);
        if (unreached && first == 0) first = r;
        if (!unreached) flushUnreached(r - 1);
    }
    flushUnreached(rows < kLastSongNumber ? rows : kLastSongNumber);
}

void checkRecord(const NumberView& n, int rows, const VideoChecks& videos, Report& report) {
    const SongRecord& r = n.record;
    if (!anyFieldFilled(r)) {
        if (n.number <= rows) {
            report.add(n.number, Severity::Note, "nothing-registered",
                       "nothing registered: the number is refused with \"曲が登録されていません\"");
        }
        return;
    }

    // A column that holds a line end ran on into the next row.
    for (int i = 0; i < 4; ++i) {
        if (std::strpbrk(field(r, i), "\r\n") == nullptr) continue;
        if (i == 3) {
            report.add(n.number, Severity::Problem, "no-comma-after-path",
                       "no comma after the video path: the player reads the path as " + quoteCp932(r.VideoPath));
        } else {
            report.add(n.number, Severity::Problem, "too-few-columns",
                       std::string("the row has too few columns: the ") + kFieldNames[i] +
                           " runs on into the next row as " + quoteCp932(field(r, i)));
        }
        break;
    }
    for (int i = 0; i < 4; ++i) {
        const ColumnSpan& span = n.columns[i + 2];
        if (span.start >= 0 && span.length > kLongestColumn) {
            report.add(n.number, Severity::Problem, "long-column",
                       std::string("the ") + kFieldNames[i] + " is " + sizeText(span.length) +
                           " long: the player keeps its first 255");
        }
        std::string utf8;
        const long bad = cp932ToUtf8(field(r, i), utf8);
        if (bad >= 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(field(r, i)[bad]));
            report.add(n.number, Severity::Problem, "not-cp932",
                       std::string("the ") + kFieldNames[i] + " holds bytes that are not CP932 (" + byte +
                           " at byte " + std::to_string(bad + 1) + "): the screen shows a replacement mark");
        }
    }
    if (!isFilled(r.Title)) {
        report.add(n.number, Severity::Problem, "no-title",
                   "no title: the waiting screen plays it, but a reservation during a song is refused with "
                   "\"曲が登録されていません\"");
    }

    // The video, as the NEXT card opens it.
    long long length = -1;
    if (!isFilled(r.VideoPath)) {
        report.add(n.number, Severity::Problem, "no-video-path",
                   "no video path: the song ends as soon as it starts");
    } else if (auto it = videos.find(r.VideoPath); it != videos.end()) {
        const VideoCheck& v = it->second;
        const std::string path = quoteCp932(r.VideoPath);
        const std::size_t pathLength = std::strlen(r.VideoPath);
        const bool trailingBlank = pathLength > 0 && (r.VideoPath[pathLength - 1] == ' ' || r.VideoPath[pathLength - 1] == '\t');
        if (!v.exists) {
            std::string text = "video not found: " + path;
            if (trailingBlank) text += " (the path ends with a blank)";
            if (v.existsAsUtf8) text += " (a file of that name exists in UTF-8; the player opens the CP932 name)";
            report.add(n.number, Severity::Problem, "video-missing", text);
        } else if (!v.regularFile || !v.facts.opened) {
            report.add(n.number, Severity::Problem, "video-unplayable",
                       "video cannot be played: " + path + " (the NEXT card shows 0分0秒 and the song ends at once)");
        } else {
            length = v.facts.length100ns;
            if (!v.facts.hasPictureStream || !v.facts.pictureDecoded) {
                report.add(n.number, Severity::Problem, "video-no-picture",
                           std::string("video has ") + (v.facts.hasPictureStream ? "a picture that does not decode" : "no picture") +
                               ": " + path);
            }
            if (!v.facts.hasSoundStream || !v.facts.soundDecoded) {
                report.add(n.number, Severity::Problem, "video-no-sound",
                           std::string("video has ") + (v.facts.hasSoundStream ? "sound that does not decode" : "no sound") +
                               ": " + path);
            }
            if (length <= 0) {
                report.add(n.number, Severity::Problem, "video-no-length",
                           "video has no length: the NEXT card shows 0分0秒, and the progress bar and comments "
                           "do not follow it: " + path);
            }
        }
    }

    std::string artist;
    cp932ToUtf8(r.Artist, artist);
    std::string title;
    cp932ToUtf8(r.Title, title);
    report.add(n.number, Severity::Song, "song",
               nextCardLength(length) + "  " + title + (artist.empty() ? "" : " / " + artist));
}

}  // namespace

std::vector<std::string> videoPathsToProbe(const CatalogueView& view) {
    std::vector<std::string> paths;
    for (const NumberView& n : view.numbers) {
        if (anyFieldFilled(n.record) && isFilled(n.record.VideoPath)) paths.emplace_back(n.record.VideoPath);
    }
    return paths;
}

std::vector<Finding> checkCatalogue(const CatalogueView& view, const VideoChecks& videos) {
    Report report;
    checkLines(view, report);
    checkLanding(view, report);
    for (const NumberView& n : view.numbers) checkRecord(n, rowCount(view), videos, report);
    sortFindings(report.findings);
    return report.findings;
}
