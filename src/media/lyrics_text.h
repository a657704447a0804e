// The text of a lyrics side-car: its encoding found and turned into UTF-8, and LRC
// turned into an ASS script that libass draws like any other. Pure functions over
// bytes, so the fuzz target and the tests run them without files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A side-car larger than this is not read: no lyrics file comes near it.
constexpr std::size_t kLyricsFileLimit = 10 * 1024 * 1024;
// Lyrics lines kept from one song; a file with more plays the first ones. A long
// karaoke song has a few hundred, thousands still play smoothly.
constexpr int kMaxLyricsEvents = 20000;

enum class LyricsEncoding {
    Utf8Bom,  // UTF-8 after a byte-order mark
    Utf8,     // valid UTF-8 (plain ASCII too)
    Cp932,    // anything else is taken as code page 932, as Japanese venues' files often are
};

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view bytes);
LyricsEncoding detectLyricsEncoding(std::string_view bytes);
// The text as UTF-8 without a byte-order mark. A byte that is not CP932 becomes U+FFFD.
std::string lyricsTextToUtf8(std::string_view bytes, LyricsEncoding* found = nullptr);

// What an LRC file held.
struct LrcConversion {
    std::string ass;            // a whole ASS script; empty when no timed line was found
    int lines = 0;              // dialogue lines written
    int dropped = 0;            // timed lines past kMaxLyricsEvents
    bool wordTimed = false;     // some line carried <mm:ss.xx> word times (karaoke)
    std::string refusedOffset;  // "line 3: [offset:...]": an offset past kMaxLrcOffsetMs, not obeyed
};

// LRC (UTF-8) to an ASS script at the layout's 640x480: each timed line shows from
// its time until the next line's (the last one for kLrcLastLineMs), bottom centre,
// unsung in white and sung in orange. Word times <mm:ss.xx> inside a line become \k
// karaoke timing, each word lasting until the next word time (or the line's end).
// [offset:ms] moves every time earlier by ms, as LRC players do; one further than
// kMaxLrcOffsetMs either way (longer than any song) is not obeyed, and its line is
// given back. A line with several time tags shows at each of them.
LrcConversion lrcToAss(std::string_view utf8);
constexpr int kLrcLastLineMs = 5000;
constexpr long long kMaxLrcOffsetMs = 3LL * 60 * 60 * 1000;
