/*
 * Makes, orders and words the findings of a report. The builder functions fill a Finding by value,
 * callers gather these in a vector, and sortFindings puts that vector in report order before
 * formatFinding turns each entry into a line. No state is kept between calls.
 */
#include "catalogue_tool/findings.h"

#include <algorithm>
#include <cstdio>

#include "text/cp932_text.h"

std::string fourDigits(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", number);
    return text;
}

Finding numberFinding(int number, Severity severity, std::string kind, std::string text, int lastNumber) {
    Finding f;
    f.number = number;
    // With the default 0 the run ends where it starts, and formatFinding then prints "0007", not a
    // range.
    f.lastNumber = lastNumber > 0 ? lastNumber : number;
    f.severity = severity;
    f.kind = std::move(kind);
    f.text = std::move(text);
    return f;
}

Finding fileProblem(std::string where, std::string kind, std::string text) {
    Finding f;
    f.where = std::move(where);
    f.kind = std::move(kind);
    f.text = std::move(text);
    return f;
}

Finding fileNote(std::string where, std::string kind, std::string text) {
    Finding f = fileProblem(std::move(where), std::move(kind), std::move(text));
    f.severity = Severity::Note;
    return f;
}

std::string formatFinding(const Finding& f) {
    if (f.severity == Severity::NoSong) return f.where + ": " + f.text;
    std::string line;
    if (f.number > 0) {
        line = fourDigits(f.number);
        if (f.lastNumber > f.number) {
            line += '-';  // appended in two steps: "-" + string trips GCC 12's -Wrestrict at -O2
            line += fourDigits(f.lastNumber);
        }
    } else {
        line = f.where;
    }
    switch (f.severity) {
        case Severity::Song:
            line += "  ";
            break;
        case Severity::Note:
            line += "  note: ";
            break;
        case Severity::Problem:
            line += "  problem: ";
            break;
        case Severity::NoSong:
            break;
    }
    return line + f.text;
}

void sortFindings(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        const bool aNoSong = a.severity == Severity::NoSong, bNoSong = b.severity == Severity::NoSong;
        // True when only b is NoSong, so a goes first. This test precedes the number tests because
        // a NoSong finding left at number 0 would otherwise sort among the file findings at the
        // top.
        if (aNoSong != bNoSong) return bNoSong;
        if ((a.number == 0) != (b.number == 0)) return a.number == 0;
        if (a.number != b.number) return a.number < b.number;
        // Notes and problems on one number compare equal here, so the stable sort keeps them in
        // the order they were added.
        return a.severity == Severity::Song && b.severity != Severity::Song;
    });
}

bool anyProblem(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Problem; });
}

std::string quoteCp932(const std::string& cp932) {
    std::string utf8;
    cp932ToUtf8(cp932, utf8);
    std::string out = "\"";
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass through; as negative
    // chars they would fall under the 0x20 test and be escaped. A tab comes out as \x09.
    for (unsigned char c : utf8) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
