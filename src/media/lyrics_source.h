// Where a song's lyrics come from: a side-car beside its video (x.ass, x.ssa, x.srt,
// x.lrc, in that order, the extension in any letter case), read whole within
// kLyricsFileLimit; or the first subtitle track of the file, whose packets FFmpeg's
// subtitle decoders turn into ASS events. Everything here looks at or reads files:
// it runs on a song's thread or in the checker, never on the frame loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/av_ptrs.h"
#include "media/lyrics_budget.h"

enum class LyricsFileKind { Ass, Ssa, Srt, Lrc };

struct LyricsSideCar {
    std::string path;  // as on disk
    LyricsFileKind kind = LyricsFileKind::Ass;
};

// The side-car of the video at videoPath (as opened: mediaPathToOpen of the
// catalogue's path), each name looked up in every letter case of its extension. A
// candidate the local-file rule refuses (a FIFO, a folder) is logged and passed
// over. False when there is none.
bool findLyricsSideCar(const std::string& videoPath, LyricsSideCar& found);

// One event as libass takes it from a track ("ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text"), with its times in milliseconds on the player's clock.
struct LyricsChunk {
    std::string text;
    int64_t startMs = 0;
    int64_t durationMs = 0;
};

// What libass reads for a song: a whole script (ASS, SSA, LRC converted), or a
// header and its events (SRT and tracks, through FFmpeg's decoders).
struct LyricsScript {
    std::string script;  // the whole script, or the header when fromChunks
    std::vector<LyricsChunk> chunks;
    bool fromChunks = false;
    int dropped = 0;                        // events past kMaxLyricsEvents, left out
    std::vector<LargeLyricsLine> tooLarge;  // events over the drawing budget, left out
    std::string refusedOffset;              // an LRC's [offset:] line, not obeyed (lrcToAss)
};

// Reads the side-car (at most kLyricsFileLimit bytes) as UTF-8 or code page 932 and
// turns it into what libass reads. False, with why in UTF-8, when the file cannot be
// read or holds no lyrics line.
bool readLyricsSideCar(const LyricsSideCar& file, LyricsScript& out, std::string& why);

// The subtitle codecs whose text the lyrics draw: ASS/SSA, SubRip, mov_text, WebVTT.
bool isLyricsCodec(AVCodecID id);

// FFmpeg's decoder of one subtitle stream, giving its events as chunks.
struct SubtitleEvents {
    CodecPtr codec;
    AVRational timeBase{1, 1000};
    double startTime = 0.0;  // seconds: the file's start, which the player's clock counts from
};
// Opens the decoder for the stream's parameters; false (logged) when it cannot.
bool subtitleEventsOpen(SubtitleEvents& s, const AVCodecParameters* par, AVRational timeBase,
                        double startTime);
// The ASS header the decoder gives its events (styles, play resolution).
std::string subtitleEventsHeader(const SubtitleEvents& s);
// Decodes one packet of the stream, appending its events.
void subtitleEventsDecode(SubtitleEvents& s, const AVPacket* pkt, std::vector<LyricsChunk>& out);
