// One line of the checker's report.
#pragma once

#include <string>
#include <vector>

// Song: what the NEXT card will show. NoSong: the numbers that have no song, gathered
// on one line whose where names them ("numbers 11-5002, 5004"), last in the report.
enum class Severity { Song, Note, Problem, NoSong };

struct Finding {
    int number = 0;      // the song number it names first; 0 for the file as a whole
    int lastNumber = 0;  // the last of a run of numbers, else the same as number
    std::string where;   // for a finding without a number: "catalogue", "config line 5", ...
    Severity severity = Severity::Problem;
    std::string kind;  // a short fixed name, e.g. "no-comma-after-path"
    std::string text;  // UTF-8
    int count = 0;     // NoSong: how many numbers the line names
};

// A finding about song numbers number .. lastNumber (0: number alone).
Finding numberFinding(int number, Severity severity, std::string kind, std::string text, int lastNumber = 0);
// A problem about a file as a whole or one of its lines; where names it.
Finding fileProblem(std::string where, std::string kind, std::string text);
// The same as a note: worth knowing, nothing goes wrong.
Finding fileNote(std::string where, std::string kind, std::string text);

// "0003", "0007-0010" or the where text, then the severity and the text.
std::string formatFinding(const Finding& f);

// File findings first (in the order given), then by number, a song before its findings;
// the numbers with no song last.
void sortFindings(std::vector<Finding>& findings);

bool anyProblem(const std::vector<Finding>& findings);

// "0042"
std::string fourDigits(int number);

// Quoted UTF-8 for a report: CP932 converted, line ends and control bytes shown
// as \r, \n, \xNN so a path that runs into the next row is visible.
std::string quoteCp932(const std::string& cp932);
