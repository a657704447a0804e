/*
 * Judges a song catalogue by what each number would really play and reports it as findings.
 * checkCatalogue runs three tables of rules into one shared Report: on the file's lines, on the
 * row where each number lands, and on what each number reads together with its surveyed video.
 * Numbers without a song are only collected along the way, and noSongLine folds them into one
 * finding before the sort. videoPathsToProbe gives the paths to survey, and the rules later look
 * up the results under those same paths.
 */
#include "catalogue_tool/catalogue_check.h"

#include <cstdio>
#include <cstring>

#include "catalogue_tool/lyrics_check.h"
#include "text/cp932_text.h"

namespace {

// One byte of the buffer goes to the terminating zero.
constexpr std::size_t kLongestColumn = kTextBufferSize - 1;

// Indexed like field(): the same 0 to 3 picks the name here and the text there, so the two orders
// must stay in step.
const char* const kFieldNames[4] = {"opening line", "title", "artist", "video path"};

const char* field(const SongRecord& r, int i) {
    switch (i) {
        case 0:
            return r.OpeningLine;
        case 1:
            return r.Title;
        case 2:
            return r.Artist;
        default:
            return r.VideoPath;
    }
}

// Collects what the rules find. Rules append and do not read each other's findings, apart from
// noSongLine, which works from unregistered.
struct Report {
    std::vector<Finding> findings;
    std::vector<int> unregistered;  // numbers with no song, in increasing order

    // lastNumber is passed when one finding covers a run of numbers; left at 0, the finding is
    // about number alone.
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

std::string sizeText(std::size_t n) {
    return std::to_string(n) + " bytes";
}

int lastReachableRow(const CatalogueView& view) {
    const int rows = rowCount(view);
    return rows < kLastSongNumber ? rows : kLastSongNumber;
}

// ---- The file's lines, as an editor shows them.

void emptyFile(const CatalogueView& view, Report& report) {
    if (view.lines.empty())
        report.addFile("catalogue", "no-rows", "the file is empty: every number is refused");
}

void headerOnly(const CatalogueView& view, Report& report) {
    // An empty file is left to emptyFile, so a file gets at most one "no-rows" finding.
    if (!view.lines.empty() && rowCount(view) == 0) {
        report.addFile("catalogue", "no-rows", "the file holds only its header: every number is refused");
    }
}

void lfOnlyFile(const CatalogueView& view, Report& report) {
    const LineEnds ends = lineEndsOf(view.lines);
    // Reports only a file without a single CR LF; where both kinds occur, lfOnlyRows names the
    // rows instead. A file saved with LF thus gives one finding, not one for each row.
    if (view.lines.empty() || !ends.anyLfOnly || ends.anyCrLf) return;
    report.addFile("catalogue", "lf-line-ends",
                   "the lines end with LF only; the player needs CR LF, so it reads the file in 255-byte "
                   "pieces and numbers land on the wrong rows (save the file with CR LF line ends)");
}

void longHeader(const CatalogueView& view, Report& report) {
    // The header holds no song, yet its length matters because it is read as a line before the
    // rows. longRows starts at row 1 and does not cover it.
    if (view.lines.empty() || view.lines[0].length <= kLongestLine) return;
    report.addFile("catalogue line 1", "long-line",
                   "the header is " + sizeText(view.lines[0].length) +
                       " long (at most 253): the player splits it and every number lands on the wrong row");
}

void rowsBeyondLastNumber(const CatalogueView& view, Report& report) {
    const int rows = rowCount(view);
    if (rows <= kLastSongNumber) return;
    report.addFile("catalogue", "beyond-9999",
                   std::to_string(rows - kLastSongNumber) +
                       " rows after number 9999 are never reached (from line 10001 on)");
}

void longRows(const CatalogueView& view, Report& report) {
    for (int n = 1; n <= lastReachableRow(view); ++n) {
        if (view.lines[n].length <= kLongestLine) continue;
        report.add(n, Severity::Problem, "long-line",
                   "the row is " + sizeText(view.lines[n].length) +
                       " long (at most 253): the player reads it as two lines, so numbers below it land on "
                       "the wrong rows");
    }
}

void lfOnlyRows(const CatalogueView& view, Report& report) {
    // Without any CR LF, lfOnlyFile has already spoken for the whole file.
    if (!lineEndsOf(view.lines).anyCrLf) return;
    for (int n = 1; n <= lastReachableRow(view); ++n) {
        const SourceLine& line = view.lines[n];
        // A last row that ends with the file and has no line end at all is not reported.
        if (!line.endsWithLf || line.endsWithCrLf) continue;
        report.add(n, Severity::Problem, "lf-line-end",
                   "the row ends with LF only (no CR): the player reads it and the next row as one line");
    }
}

// ---- Where each number lands.

enum class Landing {
    OwnRow,    // reads its own row as its author meant it
    BlankRow,  // its own row is blank, so it reads on below
    Mix,       // reads columns of more than one row, or nothing
    OtherRow,  // reads another row whole
};

// Where one number lands. A BlankRow landing may also have played at 0, when the fields read below
// the blank row come from several rows.
struct NumberLanding {
    Landing landing = Landing::OwnRow;
    int played = 0;  // the row it plays whole; 0 for a mix
};

// Built once by landingsOf and shared by the landing rules. It refers to the view without copying
// it, so the view must outlive it.
struct Landings {
    const CatalogueView& view;
    std::vector<NumberLanding> numbers;  // numbers[i] for view.numbers[i]
    std::vector<bool> reached;           // by source line: some number plays this row
};

// The row a number plays: the one its title lies in, when the number reads that
// row's fields exactly as the row's author meant them; 0 for a mix of rows.
int playedRow(const CatalogueView& view, const NumberView& n) {
    const int rows = rowCount(view);
    const int r = n.titleRow >= 1 ? n.titleRow : n.row;
    // The range tests come before the comparison because r is used as an index into rowRecords. A
    // number 5 whose title lies in row 6 yields 6 only if its whole record equals row 6's.
    return r >= 1 && r <= rows && r <= kLastSongNumber && sameRecord(n.record, view.rowRecords[r]) ? r : 0;
}

bool ownRowBlank(const CatalogueView& view, const NumberView& n) {
    // A number past the last row has no row of its own, so it does not count as blank; the range
    // test also guards the index.
    return n.number <= rowCount(view) && isBlankLine(view.bytes, view.lines[n.number]);
}

Landings landingsOf(const CatalogueView& view) {
    // reached has an entry for each source line so that a row number indexes it directly; entry 0,
    // the header, stays false.
    Landings landings{view, {}, std::vector<bool>(view.lines.size(), false)};
    for (const NumberView& n : view.numbers) {
        NumberLanding at;
        // Rows are compared by content. If rows 4 and 5 are identical and number 4 reads its title
        // from row 5, it still counts as playing row 4, and row 4 as reached. A blank row is
        // excluded first, so that it is reported as blank wherever its number lands.
        if (!ownRowBlank(view, n) && n.number <= rowCount(view) &&
            sameRecord(n.record, view.rowRecords[n.number])) {
            at = {Landing::OwnRow, n.number};  // its own row, even if its line reads landed elsewhere in it
        } else {
            at.played = playedRow(view, n);
            at.landing = ownRowBlank(view, n) ? Landing::BlankRow
                         : at.played == 0     ? Landing::Mix
                                              : Landing::OtherRow;
        }
        // Numbers on blank rows mark the row they play as well, so rowNeverPlayed does not list a
        // row that is reached only in that way.
        if (at.played > 0) landings.reached[at.played] = true;
        landings.numbers.push_back(at);
    }
    return landings;
}

// A blank row at the end reads nothing and is refused: that is a note of its own.
void blankRow(const Landings& landings, Report& report) {
    for (std::size_t i = 0; i < landings.numbers.size(); ++i) {
        const NumberView& n = landings.view.numbers[i];
        const NumberLanding& at = landings.numbers[i];
        if (at.landing != Landing::BlankRow || !anyFieldFilled(n.record)) continue;
        const std::string plays = at.played > 0
                                      ? "the row of " + fourDigits(at.played) + " (" + titleOf(n.record) + ")"
                                      : "a mix of the rows below it";
        report.add(n.number, Severity::Problem, "blank-row",
                   "the row is blank: the number plays " + plays + " instead");
    }
}

void readsNothing(const Landings& landings, Report& report) {
    const CatalogueView& view = landings.view;
    for (std::size_t i = 0; i < landings.numbers.size(); ++i) {
        const NumberView& n = view.numbers[i];
        if (landings.numbers[i].landing != Landing::Mix || anyFieldFilled(n.record)) continue;
        // Reported only when the number's own row does hold fields that the reads missed. If that
        // row is empty too, the number simply has no song and nothingRegistered collects it.
        if (n.number <= rowCount(view) && anyFieldFilled(view.rowRecords[n.number])) {
            report.add(n.number, Severity::Problem, "reads-nothing",
                       "reads nothing: the line reads before it run past its row");
        }
    }
}

void playsPartOfRow(const Landings& landings, Report& report) {
    for (std::size_t i = 0; i < landings.numbers.size(); ++i) {
        const NumberView& n = landings.view.numbers[i];
        // A mix in which no field is filled belongs to readsNothing, so the two rules do not
        // report the same number.
        if (landings.numbers[i].landing != Landing::Mix || !anyFieldFilled(n.record)) continue;
        // Names the row the title came from, or the number's row value when the title has none.
        const int at = n.titleRow >= 1 ? n.titleRow : n.row;
        report.add(n.number, Severity::Problem, "plays-part-of-row",
                   "plays a mix of the columns around row " + fourDigits(at) + " (title " +
                       titleOf(n.record) + "), not its own row");
    }
}

// Numbers that land on another row than their own, runs of the same shift together.
void playsOtherRow(const Landings& landings, Report& report) {
    // The run being gathered; first == 0 means none is open, which works because numbers start at
    // 1.
    struct Run {
        int first = 0, last = 0, shift = 0;
    } run;
    // Reports the open run, if there is one, and closes it. Numbers 10 to 12 playing rows 11 to 13
    // have shift 1 and become one finding for 10 to 12, "1 higher", with the rows 11 to 13 in
    // brackets.
    auto flush = [&] {
        if (run.first == 0) return;
        const int from = run.first + run.shift, to = run.last + run.shift;
        if (run.first == run.last) {
            // Relies on view.numbers holding number n at index n - 1.
            const NumberView& n = landings.view.numbers[run.first - 1];
            report.add(run.first, Severity::Problem, "plays-other-row",
                       "plays the row of " + fourDigits(from) + " (" + titleOf(n.record) + "), not its own");
        } else {
            report.add(run.first, Severity::Problem, "plays-other-row",
                       "each plays the row of the number " +
                           std::to_string(run.shift > 0 ? run.shift : -run.shift) +
                           (run.shift > 0 ? " higher" : " lower") + " (" + fourDigits(from) + "-" +
                           fourDigits(to) + "), not its own",
                       run.last);
        }
        run = Run{};
    };
    for (std::size_t i = 0; i < landings.numbers.size(); ++i) {
        const NumberView& n = landings.view.numbers[i];
        const NumberLanding& at = landings.numbers[i];
        if (at.landing != Landing::OtherRow) {
            flush();
            continue;
        }
        // Positive when the number plays a row further down, negative when it plays one further
        // up.
        const int shift = at.played - n.number;
        // A run goes on only with the next number and the same shift. If number 13 plays row 15
        // after 10 to 12 had shift 1, the run ends at 12 and a new one starts at 13 with shift 2.
        if (run.first != 0 && (shift != run.shift || n.number != run.last + 1)) flush();
        if (run.first == 0) run = Run{n.number, n.number, shift};
        run.last = n.number;
    }
    // A run that reaches the last number is still open when the loop ends.
    flush();
}

// Rows no number lands on (blank rows are skipped on purpose, and so not listed).
void rowNeverPlayed(const Landings& landings, Report& report) {
    const CatalogueView& view = landings.view;
    int first = 0;
    // Closes the open run at last and does nothing when none is open, so the loop may call it at
    // each row that does not belong to a run.
    auto flush = [&](int last) {
        if (first == 0) return;
        report.add(first, Severity::Problem, "row-never-played",
                   first == last ? "row is never played: no number lands on it"
                                 : "rows are never played: no number lands on them",
                   last);
        first = 0;
    };
    for (int r = 1; r <= lastReachableRow(view); ++r) {
        // Rows with no filled field, such as one of commas alone, are left out as blank ones are.
        const bool unreached = !landings.reached[r] && !isBlankLine(view.bytes, view.lines[r]) &&
                               anyFieldFilled(view.rowRecords[r]);
        if (unreached && first == 0) first = r;
        // Row r ends the run, so the run's last row is r - 1: with rows 7 and 8 unreached and 9
        // played, the finding covers 7 to 8. A blank row ends a run too, so unreached rows on
        // either side of it give two findings.
        if (!unreached) flush(r - 1);
    }
    flush(lastReachableRow(view));
}

// ---- What each number reads.

struct NumberRead {
    // Borrowed, like videos: checkCatalogue builds a NumberRead for each number and drops it once
    // the number rules have run.
    const NumberView& n;
    int rows;
    const VideoChecks& videos;
    bool loudnessMatched;
};

// One filled field is enough. A row with only a video path counts as a song, so noTitle can report
// what it lacks.
bool registered(const NumberRead& at) {
    return anyFieldFilled(at.n.record);
}

// Gathered into one line of runs by noSongLine: a catalogue numbered up to 5003 with
// ten songs would otherwise bury its real findings under thousands of lines.
void nothingRegistered(const NumberRead& at, Report& report) {
    // Numbers past the file's last row are not collected, so the line of numbers without a song
    // stays within the rows that exist.
    if (registered(at) || at.n.number > at.rows) return;
    report.unregistered.push_back(at.n.number);
}

// A column that holds a line end ran on into the next row.
void columnRunsOn(const NumberRead& at, Report& report) {
    if (!registered(at)) return;
    const SongRecord& r = at.n.record;
    for (int i = 0; i < 4; ++i) {
        // Stops at the first column that holds a line end: from there on the columns come from the
        // next row, and more findings would repeat the same cause.
        if (std::strpbrk(field(r, i), "\r\n") == nullptr) continue;
        // The path is the last column checked, so what is missing after it is a comma, not a
        // column.
        if (i == 3) {
            report.add(
                at.n.number, Severity::Problem, "no-comma-after-path",
                "no comma after the video path: the player reads the path as " + quoteCp932(r.VideoPath));
        } else {
            report.add(at.n.number, Severity::Problem, "too-few-columns",
                       std::string("the row has too few columns: the ") + kFieldNames[i] +
                           " runs on into the next row as " + quoteCp932(field(r, i)));
        }
        return;
    }
}

void columnTooLong(const NumberRead& at, int column, Report& report) {
    // The spans have two entries ahead of the opening line, hence the + 2. The length comes from
    // the span because the record holds only what fits its buffer: a title of 300 bytes is cut
    // there, while its span still says 300. A negative start means there is no span to judge.
    const ColumnSpan& span = at.n.columns[column + 2];
    if (span.start < 0 || span.length <= kLongestColumn) return;
    report.add(at.n.number, Severity::Problem, "long-column",
               std::string("the ") + kFieldNames[column] + " is " + sizeText(span.length) +
                   " long: the player keeps its first 255");
}

void columnNotCp932(const NumberRead& at, int column, Report& report) {
    const char* text = field(at.n.record, column);
    std::string utf8;
    // A negative result means the whole text converted; otherwise it is the offset of the first
    // bad byte. The message counts from 1, so offset 0 is shown as "at byte 1".
    const long bad = cp932ToUtf8(text, utf8);
    if (bad < 0) return;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
    report.add(at.n.number, Severity::Problem, "not-cp932",
               std::string("the ") + kFieldNames[column] + " holds bytes that are not CP932 (" + byte +
                   " at byte " + std::to_string(bad + 1) + "): the screen shows a replacement mark");
}

using ColumnRule = void (*)(const NumberRead&, int column, Report&);
// Run in this order for one column before the next, which keeps the findings about one column
// together.
constexpr ColumnRule kColumnRules[] = {columnTooLong, columnNotCp932};

void columns(const NumberRead& at, Report& report) {
    if (!registered(at)) return;
    for (int column = 0; column < 4; ++column) {
        for (ColumnRule rule : kColumnRules) rule(at, column, report);
    }
}

void noTitle(const NumberRead& at, Report& report) {
    if (!registered(at) || isFilled(at.n.record.Title)) return;
    report.add(at.n.number, Severity::Problem, "no-title",
               "no title: the waiting screen plays it, but a reservation during a song is refused with "
               "\"曲が登録されていません\"");
}

// The video, as the NEXT card opens it.

void noVideoPath(const NumberRead& at, Report& report) {
    // videoOf gives null for an empty path, so the rules that look at the video stay silent and
    // this is the one finding about it.
    if (!registered(at) || isFilled(at.n.record.VideoPath)) return;
    report.add(at.n.number, Severity::Problem, "no-video-path",
               "no video path: the song ends as soon as it starts");
}

// The survey's word on the number's video; null without a path or a survey of it.
const VideoCheck* videoOf(const NumberRead& at) {
    if (!registered(at) || !isFilled(at.n.record.VideoPath)) return nullptr;
    // Looked up by the path exactly as the record holds it, the same bytes that videoPathsToProbe
    // hands out. The pointer returned points into videos and is valid as long as that is.
    const auto it = at.videos.find(at.n.record.VideoPath);
    return it == at.videos.end() ? nullptr : &it->second;
}

// The survey's word on a video that opened; null for any other.
const VideoFacts* openedVideo(const NumberRead& at) {
    const VideoCheck* v = videoOf(at);
    // The rules on picture, sound and length start from here, so a video that is missing or does
    // not open is not also reported as having no picture or sound.
    return v && v->exists && v->regularFile && v->facts.opened ? &v->facts : nullptr;
}

std::string videoPathText(const NumberRead& at) {
    return quoteCp932(at.n.record.VideoPath);
}

void videoMissing(const NumberRead& at, Report& report) {
    const VideoCheck* v = videoOf(at);
    // A URL is not on the disk either, but it is left to videoUnplayable, which names the real
    // reason.
    if (!v || v->exists || v->kind == MediaPathKind::Protocol) return;
    const char* path = at.n.record.VideoPath;
    const std::size_t length = std::strlen(path);
    // A blank at the end is easy to overlook in the quoted path, so the message points it out.
    const bool trailingBlank = length > 0 && (path[length - 1] == ' ' || path[length - 1] == '\t');
    std::string text = "video not found: " + videoPathText(at);
    if (trailingBlank) text += " (the path ends with a blank)";
    report.add(at.n.number, Severity::Problem, "video-missing", text);
}

// A CD+G song that cannot be played, with the reason: a .cdg without its sound file,
// a zip the player cannot use.
void cdgSongUnusable(const NumberRead& at, Report& report) {
    const VideoCheck* v = videoOf(at);
    // videoUnplayable skips a video with a cdgRefusal, so this more exact reason stands in its
    // place.
    if (!v || v->cdgRefusal.empty()) return;
    report.add(at.n.number, Severity::Problem, "cdg-unusable",
               "CD+G song cannot be played: " + videoPathText(at) + " (" + v->cdgRefusal +
                   ") (the NEXT card shows 0分0秒 and the song ends at once)");
}

void videoUnplayable(const NumberRead& at, Report& report) {
    const VideoCheck* v = videoOf(at);
    const bool notLocal = v && v->kind == MediaPathKind::Protocol;
    // Leaves out what another rule reports: a missing local file (videoMissing) and a CD+G refusal
    // (cdgSongUnusable). What remains is a URL, a path that is not a regular file, and a regular
    // file that does not open; the last gets no reason in brackets.
    if (!v || (!v->exists && !notLocal) || (v->regularFile && v->facts.opened) || !v->cdgRefusal.empty())
        return;
    // The player opens local regular files only: a URL, a FIFO, a device or a
    // directory is refused before anything is read, and the reason is named.
    const std::string why = v->regularFile ? std::string()
                                           : std::string(" (") + mediaPathRefusal(v->kind) +
                                                 "; the player opens local regular files only)";
    report.add(at.n.number, Severity::Problem, "video-unplayable",
               "video cannot be played: " + videoPathText(at) + why +
                   " (the NEXT card shows 0分0秒 and the song ends at once)");
}

void videoNoPicture(const NumberRead& at, Report& report) {
    const VideoFacts* v = openedVideo(at);
    if (!v || (v->hasPictureStream && v->pictureDecoded)) return;
    // videoOf cannot be null here, since openedVideo has just returned facts taken from it. A song
    // that is meant to be sound only gets a note, which does not count as a problem.
    if (soundOnly(*videoOf(at))) {
        report.add(at.n.number, Severity::Note, "sound-only", kSoundOnlyNote);
        return;
    }
    report.add(at.n.number, Severity::Problem, "video-no-picture",
               std::string("video has ") +
                   (v->hasPictureStream ? "a picture that does not decode" : "no picture") + ": " +
                   videoPathText(at));
}

// A .cdg of the sound file's name that is not a regular file is no picture of it.
void cdgPassedOver(const NumberRead& at, Report& report) {
    const VideoCheck* v = videoOf(at);
    if (!v || v->passedOverCdg.empty()) return;
    report.add(at.n.number, Severity::Note, "cdg-passed-over", passedOverCdgNote(*v));
}

void videoNoSound(const NumberRead& at, Report& report) {
    const VideoFacts* v = openedVideo(at);
    // A stream that exists but does not decode is reported like a missing one, in different words.
    if (!v || (v->hasSoundStream && v->soundDecoded)) return;
    report.add(at.n.number, Severity::Problem, "video-no-sound",
               std::string("video has ") + (v->hasSoundStream ? "sound that does not decode" : "no sound") +
                   ": " + videoPathText(at));
}

void videoNoLength(const NumberRead& at, Report& report) {
    const VideoFacts* v = openedVideo(at);
    if (!v || v->length100ns > 0) return;
    report.add(at.n.number, Severity::Problem, "video-no-length",
               "video has no length: the NEXT card shows 0分0秒, and the progress bar and comments "
               "do not follow it: " +
                   videoPathText(at));
}

void lyricsProblems(const NumberRead& at, Report& report) {
    const VideoCheck* v = videoOf(at);
    // Asks only for a survey of the path, not for a video that opened, so lyrics are judged even
    // when the video fails.
    if (!v) return;
    for (LyricsFinding& f : lyricsFindings(*v)) {
        report.add(at.n.number, f.problem ? Severity::Problem : Severity::Note, f.kind, std::move(f.text));
    }
}

// The survey's loudness of the number's video; null when it was not measured for it.
const LoudnessFacts* loudnessOf(const NumberRead& at) {
    const VideoCheck* v = videoOf(at);
    // Null also when the survey ran without measuring loudness; songLine then leaves the loudness
    // out and loudnessShort says nothing.
    return v && openedVideo(at) && v->loudnessSurveyed ? &v->loudness : nullptr;
}

// format must hold exactly one conversion for a double, since value is the one argument passed.
std::string decibels(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "-23.4 LUFS, gain +7.4 dB", as the player will play it.
std::string loudnessText(const LoudnessFacts& facts, bool matched) {
    // integratedLufs is used only once unmeasured and silent sound are ruled out.
    std::string text = !facts.measured ? "loudness not measured"
                       : facts.silent  ? "silent"
                                       : decibels("%.1f LUFS", facts.integratedLufs);
    // Without matching no gain is applied, so none is shown.
    if (!matched) return text + ", as recorded (NormalizeLoudness 0)";
    return text + ", gain " + decibels("%+.1f dB", loudnessGainFor(facts).gainDb);
}

// What the NEXT card will show, then the loudness and the gain it will play at.
void songLine(const NumberRead& at, Report& report) {
    if (!registered(at)) return;
    // A number with a song gets its line even when the video did not open; the length is then
    // passed as -1. checkSummary counts these lines as the number of songs.
    const VideoFacts* v = openedVideo(at);
    std::string artist;
    // The results of the conversions are not looked at here because columnNotCp932 reports bad
    // bytes.
    cp932ToUtf8(at.n.record.Artist, artist);
    std::string title;
    cp932ToUtf8(at.n.record.Title, title);
    std::string line =
        nextCardLength(v ? v->length100ns : -1) + "  " + title + (artist.empty() ? "" : " / " + artist);
    if (const LoudnessFacts* loudness = loudnessOf(at))
        line += "  " + loudnessText(*loudness, at.loudnessMatched);
    report.add(at.n.number, Severity::Song, "song", line);
}

// A song the gain cannot bring to the target: it plays quieter than the others.
void loudnessShort(const NumberRead& at, Report& report) {
    const LoudnessFacts* facts = loudnessOf(at);
    // With matching off, no song is brought to the target, so none can fall short of it.
    if (!facts || !at.loudnessMatched) return;
    const LoudnessGain gain = loudnessGainFor(*facts);
    // The level after the gain is the measured level plus the gain: -30.0 LUFS with +10.0 dB plays
    // at -20.0. It stays empty for silent or unmeasured sound, which has no level to add to.
    const std::string playsAt =
        facts->measured && !facts->silent
            ? ": it plays at " + decibels("%.1f LUFS", facts->integratedLufs + gain.gainDb) + ", below the " +
                  decibels("%.0f LUFS", kLoudnessTargetLufs) + " of the others"
            : std::string();
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // GainLimit value that has no case here.
    switch (gain.limit) {
        case GainLimit::None:
            return;
        case GainLimit::PeakCap:
            report.add(at.n.number, Severity::Note, "loudness-peak-cap",
                       "the gain is cut to " + decibels("%+.1f dB", gain.gainDb) + " so its true peak (" +
                           decibels("%.1f dBTP", facts->truePeakDbtp) + ") stays at " +
                           decibels("%.0f dBTP", kTruePeakCeilingDbtp) + playsAt);
            return;
        case GainLimit::BoostCap:
            report.add(at.n.number, Severity::Note, "loudness-boost-cap",
                       "the gain is cut to the largest boost, " + decibels("%+.0f dB", kMaxLoudnessBoostDb) +
                           playsAt);
            return;
        case GainLimit::Silent:
            report.add(at.n.number, Severity::Note, "loudness-silent",
                       "its sound is silent: it plays as recorded, with no gain");
            return;
        case GainLimit::Unmeasured:
            report.add(at.n.number, Severity::Note, "loudness-unmeasured",
                       "its loudness cannot be measured: it plays as recorded, with no gain");
            return;
    }
}

using FileRule = void (*)(const CatalogueView&, Report&);
constexpr FileRule kLineRules[] = {emptyFile, headerOnly, lfOnlyFile, longHeader, rowsBeyondLastNumber,
                                   longRows,  lfOnlyRows};

using LandingRule = void (*)(const Landings&, Report&);
constexpr LandingRule kLandingRules[] = {blankRow, readsNothing, playsPartOfRow, playsOtherRow,
                                         rowNeverPlayed};

using NumberRule = void (*)(const NumberRead&, Report&);
// Each rule tests for itself, directly or through videoOf, whether the number has a song, so none
// relies on an earlier one having run. Their order sets only the order in the report.
constexpr NumberRule kNumberRules[] = {nothingRegistered, columnRunsOn,   columns,         noTitle,
                                       noVideoPath,       videoMissing,   cdgSongUnusable, videoUnplayable,
                                       cdgPassedOver,     videoNoPicture, videoNoSound,    videoNoLength,
                                       lyricsProblems,    songLine,       loudnessShort};

// Limits the runs that are written out; the count in the finding still covers all the numbers.
constexpr std::size_t kRunsShown = 40;  // the line stays readable however the gaps lie

// "numbers 11-5002, 5004: no song (...)": the numbers with no song as runs, one line.
void noSongLine(Report& report) {
    const std::vector<int>& numbers = report.unregistered;
    if (numbers.empty()) return;
    std::vector<std::pair<int, int>> runs;
    for (int n : numbers) {
        // Works because the numbers arrive in increasing order: 11, 12, 13, 15 become the runs
        // 11-13 and 15.
        if (!runs.empty() && runs.back().second + 1 == n) {
            runs.back().second = n;
        } else {
            runs.emplace_back(n, n);
        }
    }
    std::string where = numbers.size() == 1 ? "number " : "numbers ";
    for (std::size_t i = 0; i < runs.size() && i < kRunsShown; ++i) {
        if (i > 0) where += ", ";
        where += std::to_string(runs[i].first);
        if (runs[i].second > runs[i].first) {
            where += '-';  // in two steps: "-" + string trips GCC 12's -Wrestrict at -O2
            where += std::to_string(runs[i].second);
        }
    }
    // With 45 runs the first 40 are listed, followed by " and 5 more runs".
    if (runs.size() > kRunsShown) where += " and " + std::to_string(runs.size() - kRunsShown) + " more runs";
    Finding f = numberFinding(numbers.front(), Severity::NoSong, "no-song",
                              std::string(numbers.size() == 1 ? "no song (it is" : "no song (each is") +
                                  " refused with \"曲が登録されていません\")",
                              numbers.back());
    // Replaces the place set by numberFinding, because the span from first to last number may
    // include numbers that do have songs.
    f.where = where;
    // One finding stands for many numbers, so checkSummary adds up this count instead of counting
    // findings.
    f.count = static_cast<int>(numbers.size());
    report.findings.push_back(std::move(f));
}

}  // namespace

std::string checkSummary(const std::vector<Finding>& findings) {
    int problems = 0, notes = 0, songs = 0, noSong = 0;
    for (const Finding& f : findings) {
        // Counts findings, not numbers: a run reported in one finding adds 1, however many numbers
        // it covers.
        problems += f.severity == Severity::Problem;
        notes += f.severity == Severity::Note;
        songs += f.severity == Severity::Song;
        if (f.severity == Severity::NoSong) noSong += f.count;
    }
    std::string line = std::to_string(songs) + " songs, " + std::to_string(problems) + " problems, " +
                       std::to_string(notes) + " notes";
    if (noSong > 0)
        line += ", " + std::to_string(noSong) + (noSong == 1 ? " number" : " numbers") + " with no song";
    // Only problems hold this sentence back; notes and numbers without a song do not.
    if (problems == 0) line += ": every registered number will play";
    return line;
}

std::vector<std::string> videoPathsToProbe(const CatalogueView& view) {
    std::vector<std::string> paths;
    for (const NumberView& n : view.numbers) {
        // The same condition as in videoOf, so a path that is looked up later is one that was
        // offered for the survey. Numbers that share a video give its path more than once.
        if (anyFieldFilled(n.record) && isFilled(n.record.VideoPath)) paths.emplace_back(n.record.VideoPath);
    }
    return paths;
}

// The rules run in report order: a number's findings keep the order of the lists.
std::vector<Finding> checkCatalogue(const CatalogueView& view, const VideoChecks& videos,
                                    bool loudnessMatched) {
    Report report;
    for (FileRule rule : kLineRules) rule(view, report);
    const Landings landings = landingsOf(view);
    for (LandingRule rule : kLandingRules) rule(landings, report);
    for (const NumberView& n : view.numbers) {
        const NumberRead at{n, rowCount(view), videos, loudnessMatched};
        for (NumberRule rule : kNumberRules) rule(at, report);
    }
    // Has to wait until all numbers have been through nothingRegistered, and comes before the sort
    // so that its finding is put in place with the rest.
    noSongLine(report);
    sortFindings(report.findings);
    return report.findings;
}
