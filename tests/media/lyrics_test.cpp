// The lyrics' reading without a window: encodings, LRC to ASS, side-car finding and
// its limits, SubRip through FFmpeg's decoder, libass's track and the picture its
// images blend into.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/lyrics_probe.h"
#include "media/lyrics_source.h"
#include "media/lyrics_text.h"
#include "media/lyrics_track.h"
#include "support/clip_files.h"
#include "text/cp932_text.h"

namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes as given, so CR LF line ends and code page 932 text reach the
// reader unchanged. An empty string still creates the file, which the side-car search tests rely
// on.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Removing the folder first clears what an earlier run left. The search test begins by expecting
// no side-car at all, and its mkfifo would fail on a name that already exists.
fs::path freshDir(const char* name) {
    const fs::path dir = testMediaDir("lyrics-media") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The Dialogue lines of a script, without their "Dialogue: " prefix.
std::vector<std::string> dialogues(const std::string& ass) {
    std::vector<std::string> out;
    size_t pos = 0;
    // Ten is the length of "Dialogue: ". If the last line has no newline, eol is npos: substr then
    // takes the rest of the text and the next find, starting at npos, ends the loop. An empty
    // script gives an empty list.
    while ((pos = ass.find("Dialogue: ", pos)) != std::string::npos) {
        const size_t eol = ass.find('\n', pos);
        out.push_back(ass.substr(pos + 10, eol - pos - 10));
        pos = eol;
    }
    return out;
}

// The expected result of reading one byte string. An empty utf8 beside non-empty bytes means that
// the exact conversion is left open and the result must merely be valid UTF-8.
struct EncodingCase {
    const char* name;
    std::string bytes;
    LyricsEncoding encoding;
    std::string utf8;
};

TEST(LyricsEncoding, DetectedAndConverted) {
    // Bytes that are not strict UTF-8 fall back to code page 932. The overlong C0 AF thus becomes
    // two half-width kana, U+FF80 and U+FF6F, and never a slash. A byte order mark settles the
    // matter for UTF-8, so a bad byte after it turns into U+FFFD and causes no fallback.
    const std::vector<EncodingCase> cases = {
        {"ascii", "[00:01.00]la la", LyricsEncoding::Utf8, "[00:01.00]la la"},
        {"empty", "", LyricsEncoding::Utf8, ""},
        {"utf8 kanji", "\xE6\xAD\x8C", LyricsEncoding::Utf8, "\xE6\xAD\x8C"},
        {"utf8 four bytes", "\xF0\x9F\x8E\xA4", LyricsEncoding::Utf8, "\xF0\x9F\x8E\xA4"},
        {"bom", "\xEF\xBB\xBF\xE6\xAD\x8C", LyricsEncoding::Utf8Bom, "\xE6\xAD\x8C"},
        {"bom then a bad byte",
         "\xEF\xBB\xBF"
         "a\xFFz",
         LyricsEncoding::Utf8Bom, "a\xEF\xBF\xBDz"},
        {"cp932 kanji", "\x89\xCC\x8E\x8C", LyricsEncoding::Cp932, "\xE6\xAD\x8C\xE8\xA9\x9E"},
        {"cp932 half-width kana", "\xB6\xD7\xB5\xB9", LyricsEncoding::Cp932,
         "\xEF\xBD\xB6\xEF\xBE\x97\xEF\xBD\xB5\xEF\xBD\xB9"},
        {"cp932 wave dash is U+FF5E", "\x81\x60", LyricsEncoding::Cp932, "\xEF\xBD\x9E"},
        {"overlong slash", "\xC0\xAF", LyricsEncoding::Cp932, "\xEF\xBE\x80\xEF\xBD\xAF"},
        {"surrogate", "\xED\xA0\x80", LyricsEncoding::Cp932, ""},
        {"cut-off utf8 at the end", "ab\xE6\xAD", LyricsEncoding::Cp932, ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", LyricsEncoding::Cp932, ""},
    };
    for (const EncodingCase& c : cases) {
        LyricsEncoding found{};
        const std::string utf8 = lyricsTextToUtf8(c.bytes, &found);
        EXPECT_EQ(found, c.encoding) << c.name;
        // Detection on its own must agree with the encoding the conversion reports, since both are
        // asked about the same bytes.
        EXPECT_EQ(detectLyricsEncoding(c.bytes), c.encoding) << c.name;
        EXPECT_TRUE(isValidUtf8(utf8)) << c.name;
        // The empty input is the one case where an empty utf8 is a real expectation, so it is
        // compared as well.
        if (!c.utf8.empty() || c.bytes.empty()) {
            EXPECT_EQ(utf8, c.utf8) << c.name;
        }
    }
}

// An LRC text and the events it must become, in order of start time. An empty events list also
// demands an empty script, with no header left standing.
struct LrcCase {
    const char* name;
    std::string lrc;
    std::vector<std::string> events;  // Dialogue lines after "Dialogue: "
};

TEST(LrcToAss, LinesAndWordTimes) {
    // Lines with word times use the style Default and plain ones the style Line. Karaoke lengths
    // are hundredths of a second: in the "Ka ra o" case the times 1.00, 1.50, 2.25 and 3.00 give
    // 50, 75 and 75, and the last 100 is silence up to the next line at 4.00. With word times out
    // of order, "a" runs from 2.50 back to 2.20 and is held at 0, and "b" counts on from 2.50 to
    // 4.00, which is 150.
    const std::vector<LrcCase> cases = {
        {"each line until the next; the last for 5 s",
         "[ar:Someone]\n[00:01.00]one\n[00:03.50]two\n",
         {"0,0:00:01.00,0:00:03.50,Line,,0,0,0,,one", "0,0:00:03.50,0:00:08.50,Line,,0,0,0,,two"}},
        {"CR LF and fraction forms",
         "[00:01.5]a\r\n[00:02:25]b\r\n[1:03.123]c\r\n",
         {"0,0:00:01.50,0:00:02.25,Line,,0,0,0,,a", "0,0:00:02.25,0:01:03.12,Line,,0,0,0,,b",
          "0,0:01:03.12,0:01:08.12,Line,,0,0,0,,c"}},
        {"word times become karaoke, the closing time ending the last word",
         "[00:01.00]<00:01.00>Ka<00:01.50>ra<00:02.25>o<00:03.00>\n[00:04.00]next\n",
         {"0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\k50}Ka{\\k75}ra{\\k75}o{\\k100}",
          "0,0:00:04.00,0:00:09.00,Line,,0,0,0,,next"}},
        {"text before the first word time is sung from the line's start",
         "[00:01.00]I <00:01.40>sing\n",
         {"0,0:00:01.00,0:00:06.00,Default,,0,0,0,,{\\k40}I {\\k460}sing"}},
        {"a line with several times shows at each",
         "[00:05.00][00:01.00]chorus\n[00:03.00]verse\n",
         {"0,0:00:01.00,0:00:03.00,Line,,0,0,0,,chorus", "0,0:00:03.00,0:00:05.00,Line,,0,0,0,,verse",
          "0,0:00:05.00,0:00:10.00,Line,,0,0,0,,chorus"}},
        {"offset shows every line sooner",
         "[00:01.00]a\n[offset:+500]\n[00:02.00]b\n",
         {"0,0:00:00.50,0:00:01.50,Line,,0,0,0,,a", "0,0:00:01.50,0:00:06.50,Line,,0,0,0,,b"}},
        {"a blank timed line ends the one before",
         "[00:01.00]a\n[00:02.00]\n[00:09.00]b\n",
         {"0,0:00:01.00,0:00:02.00,Line,,0,0,0,,a", "0,0:00:09.00,0:00:14.00,Line,,0,0,0,,b"}},
        {"override tags in a lyric are shown, not obeyed",
         "[00:01.00]{\\b1}x\n",
         {"0,0:00:01.00,0:00:06.00,Line,,0,0,0,,\xEF\xBD\x9B\xEF\xBC\xBC"
          "b1\xEF\xBD\x9Dx"}},
        {"not times: 61 seconds, letters, an unclosed tag",
         "[00:61.00]a\n[aa:bb]b\n[00:01.00\n[00:02.00]ok\n",
         {"0,0:00:02.00,0:00:07.00,Line,,0,0,0,,ok"}},
        {"word times out of order never give a negative duration",
         "[00:02.00]<00:02.50>a<00:02.20>b\n[00:04.00]x\n",
         {"0,0:00:02.00,0:00:04.00,Default,,0,0,0,,{\\k50}{\\k0}a{\\k150}b",
          "0,0:00:04.00,0:00:09.00,Line,,0,0,0,,x"}},
        {"no timed line", "just words\n[ti:Title]\n", {}},
    };
    for (const LrcCase& c : cases) {
        const LrcConversion r = lrcToAss(c.lrc);
        EXPECT_EQ(dialogues(r.ass), c.events) << c.name;
        // The count follows the events written and not the lines of the file: a chorus with two
        // times counts twice, and a blank timed line, which merely ends the one before, not at
        // all.
        EXPECT_EQ(r.lines, static_cast<int>(c.events.size())) << c.name;
        if (c.events.empty()) {
            EXPECT_TRUE(r.ass.empty()) << c.name;
        }
    }
}

// Checks that libass itself reads the converted times, in milliseconds. The first line lasts from
// 1.00 to the next at 4.00, so 3000; the last has no successor and gets 5 s, ending at 9000.
TEST(LrcToAss, ReadByLibassAtItsTimes) {
    LyricsScript script;
    script.script = lrcToAss("[00:01.00]<00:01.00>Ka<00:01.50>ra\n[00:04.00]end\n").ass;
    // The library is declared before the track so that it is destroyed after it: a libass track
    // keeps a pointer to the library that made it.
    AssLibraryPtr lib = newLyricsLibrary();
    std::string why;
    AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
    ASSERT_NE(track, nullptr) << why;
    ASSERT_EQ(track->n_events, 2);
    EXPECT_EQ(track->events[0].Start, 1000);
    EXPECT_EQ(track->events[0].Duration, 3000);
    EXPECT_EQ(lyricsEndMs(track.get()), 9000);
}

TEST(LyricsLimits, LinesPastTheLimitAreLeftOut) {
    std::string lrc;
    std::string ass =
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // The index i is a time in hundredths of a second: 6150 becomes 01:01.50. The same lines are
    // built as LRC and as a script, because the converter and the track loader each apply the
    // limit on their own.
    for (int i = 0; i < kMaxLyricsEvents + 5; i++) {
        char line[80];
        std::snprintf(line, sizeof line, "[%02d:%02d.%02d]x\n", i / 6000, i / 100 % 60, i % 100);
        lrc += line;
        // One line after another, a hundredth of a second each.
        std::snprintf(line, sizeof line, "Dialogue: 0,0:%02d:%02d.%02d,0:%02d:%02d.%02d,Default,,0,0,0,,%d\n",
                      i / 6000, i / 100 % 60, i % 100, (i + 1) / 6000, (i + 1) / 100 % 60, (i + 1) % 100, i);
        ass += line;
    }
    const LrcConversion r = lrcToAss(lrc);
    EXPECT_EQ(r.lines, kMaxLyricsEvents);
    EXPECT_EQ(r.dropped, 5);

    LyricsScript script;
    script.script = ass;
    AssLibraryPtr lib = newLyricsLibrary();
    std::string why;
    AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(track->n_events, kMaxLyricsEvents);
    // The loader writes the number of lines it left out back into the script it was given, so the
    // script has to be a variable that outlives the call.
    EXPECT_EQ(script.dropped, 5);
}

TEST(LyricsLimits, NoMoreThanTheLimitOfLinesShowAtOnce) {
    // 50 lines more than the limit over the same 10 s, then 100 lines one after
    // another: only the first group is cut, to its first kMaxSimultaneousLines.
    const int crowd = kMaxSimultaneousLines + 50;
    std::string ass =
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    std::string srt;
    for (int i = 0; i < crowd + 100; i++) {
        // The crowd shares 0 to 10 s. The single lines start at 20 s and last one second each, so
        // the first of them, with i equal to crowd, runs from 20 to 21 and touches neither the
        // crowd nor its neighbours.
        const int from = i < crowd ? 0 : i - crowd + 20;
        const int to = from + (i < crowd ? 10 : 1);
        char line[160];
        std::snprintf(line, sizeof line, "Dialogue: 0,0:%02d:%02d.00,0:%02d:%02d.00,Default,,0,0,0,,%d\n",
                      from / 60, from % 60, to / 60, to % 60, i);
        ass += line;
        std::snprintf(line, sizeof line, "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,000\nline %d\n\n", i + 1,
                      from / 60, from % 60, to / 60, to % 60, i);
        srt += line;
    }
    AssLibraryPtr lib = newLyricsLibrary();
    LyricsScript script;
    script.script = ass;
    std::string why;
    AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(track->n_events, kMaxSimultaneousLines + 100);
    EXPECT_EQ(script.dropped, 50);
    EXPECT_EQ(std::string(track->events[0].Text), "0") << "the first lines are the ones kept";
    // Events are numbered without gaps after the cut, so the one right behind the kept crowd must
    // be the first single line, whose text is its index. This shows that the cut lines came from
    // the crowd's end and not from the singles.
    EXPECT_EQ(std::string(track->events[kMaxSimultaneousLines].Text), std::to_string(crowd));

    // The same lines again as SubRip, which reach the track as chunks and not as script text. Both
    // ways must keep and drop the same number.
    const fs::path dir = freshDir("crowd");
    writeFile(dir / "crowd.srt", srt);
    LyricsScript subrip;
    ASSERT_TRUE(readLyricsSideCar({(dir / "crowd.srt").string(), LyricsFileKind::Srt}, subrip, why)) << why;
    track = loadLyricsTrack(lib.get(), subrip, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(track->n_events, kMaxSimultaneousLines + 100);
    EXPECT_EQ(subrip.dropped, 50);
}

// A 640x480 script of style K (fs 36, outline 2, shadow 1, or the style line given)
// and a plain style P, and the given Dialogue lines, each "start,end,text" in seconds
// (in style P when the text starts "P|").
std::string budgetScript(const std::vector<std::string>& lines, const std::string& style = "") {
    std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
        "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
    // A style line given by the caller has to be named K and end with a newline, because it is
    // pasted in as it stands and the Dialogue lines refer to it by that name.
    ass += style.empty()
               ? "Style: K,sans-serif,36,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,"
                 "1,2,1,2,20,20,28,1\n"
               : style;
    ass +=
        "Style: P,sans-serif,36,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,"
        "20,28,1\n";
    ass += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (const std::string& l : lines) {
        // The first two commas alone split the line, so the text may hold commas of its own, as in
        // \t(0,200,...) or \clip(0,0,320,240).
        const size_t a = l.find(','), b = l.find(',', a + 1);
        const int from = std::stoi(l.substr(0, a)), to = std::stoi(l.substr(a + 1, b - a - 1));
        char times[64];
        std::snprintf(times, sizeof times, "0:%02d:%02d.00,0:%02d:%02d.00", from / 60, from % 60, to / 60,
                      to % 60);
        // The mark "P|" is two characters long, which is why the text of a plain line starts at b
        // + 3 and that of the others at b + 1.
        const bool plain = l.compare(b + 1, 2, "P|") == 0;
        ass += std::string("Dialogue: 0,") + times +
               (plain ? ",P,,0,0,0,," + l.substr(b + 3) : ",K,,0,0,0,," + l.substr(b + 1)) + "\n";
    }
    return ass;
}

// Each of these characters takes three bytes in UTF-8, so the string is 180 bytes long and a cut
// has to fall on a multiple of three: 40 * 3 bytes are forty whole characters.
const std::string kSixtyKana = [] {
    std::string s;
    for (int i = 0; i < 60; i++) s += "\xE3\x81\x82";
    return s;
}();

// One line to be judged by its drawn size. The style has a default so that cases which do all
// their work through override tags can leave it out.
struct BudgetCase {
    const char* name;
    std::string text;
    bool kept;
    std::string style = "";  // the style line, when not the plain one
};

// The style line of budgetScript with fields 3 (size), 12 and 13 (scale) and 15 (angle) set.
std::string styleWith(const char* size, const char* scaleX, const char* scaleY, const char* angle) {
    return std::string("Style: K,sans-serif,") + size +
           ",&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0," + scaleX + "," + scaleY + ",0," + angle +
           ",1,2,1,2,20,20,28,1\n";
}

TEST(LyricsBudget, NormalLinesAreKeptAndLinesThatDrawTooLargeLeftOut) {
    const std::string kana = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A";  // あいうえお
    // The kept cases are effects in ordinary use; the refused ones reach a huge size by different
    // roads: size, scale, blur, outline, rotation, slant, spacing, drawings, clips, the style
    // itself, or a \t that gets there later. In libass a signed \fs changes the size by a tenth
    // per unit, so +10 doubles it, and seven of them take 36 to 4608. The \r case starts small at
    // \fs20 and then falls back to the style's 3000.
    const std::vector<BudgetCase> cases = {
        {"plain", kana, true},
        {"karaoke syllables", "{\\kf40}" + kana + "{\\kf60}" + kana + "{\\ko30}" + kana, true},
        {"a pop on each syllable", "{\\t(0,200,\\fscx130\\fscy130)\\t(200,400,\\fscx100\\fscy100)}" + kana,
         true},
        {"soft glow", "{\\blur3\\bord4\\be2\\shad3}" + kana + kana, true},
        {"a title at a third of the screen", "{\\fs160\\bord6}" + kana, true},
        {"forty characters turned", "{\\frz8}" + kSixtyKana.substr(0, 40 * 3), true},
        {"spun in 3D", "{\\t(\\frx360\\fry30)}" + kana, true},
        {"moving, fading, clipped", "{\\move(0,0,640,480)\\fad(200,200)\\clip(0,0,320,240)}" + kana, true},
        {"a drawn bar", "{\\p1}m 0 0 l 600 0 600 40 0 40{\\p0}", true},
        {"a vector clip", "{\\clip(m 0 0 l 640 0 640 480 0 480)}" + kana, true},
        {"a far shadow (a copy of the glyphs, moved)", "{\\shad2000}" + kana, true},
        {"a large style", kana, true, styleWith("200", "150", "150", "0")},
        {"the line of the report", "{\\fs3000\\blur100\\t(0,30000,\\frz3600\\fscx500)}" + kana, false},
        {"huge size", "{\\fs3000}" + kana, false},
        {"huge size, reached by \\t", "{\\t(0,1000,\\fs3000)}" + kana, false},
        {"growing a tenth at a time", "{\\fs+10\\fs+10\\fs+10\\fs+10\\fs+10\\fs+10\\fs+10}" + kana, false},
        {"stretched wide", "{\\fs200\\fscx5000}" + kana, false},
        {"stretched high, reached by \\t", "{\\fs200\\t(\\fscy5000)}" + kana, false},
        {"blurred at a screen's height", "{\\fs480\\blur100}" + kana, false},
        {"a huge outline", "{\\fs100\\bord1000}" + kana, false},
        {"turned at a screen's height and four wide", "{\\fs480\\fscx400\\frz45}" + kana, false},
        {"sixty characters at a fifth of the screen, turned", "{\\fs100\\frz45}" + kSixtyKana, false},
        {"slanted far", "{\\fs100\\fay20}" + kSixtyKana, false},
        {"spaced far apart", "{\\fsp100000}" + kana, false},
        {"a huge drawing", "{\\p1}m 0 0 l 12000 0 12000 12000 0 12000", false},
        {"a huge vector clip", "{\\clip(m 0 0 l 12000 0 12000 12000 0 12000)}" + kana, false},
        {"the style's size", kana, false, styleWith("3000", "100", "100", "0")},
        {"the style's scale, turned", kana, false, styleWith("200", "2000", "100", "30")},
        {"back to a huge style with \\r", "{\\fs20}" + kana + "{\\r}" + kana, false,
         styleWith("3000", "100", "100", "0")},
    };
    AssLibraryPtr lib = newLyricsLibrary();
    for (const BudgetCase& c : cases) {
        LyricsScript script;
        // The line under test shows from 1 to 5 s and a harmless one from 6 to 9 s. They never
        // overlap, so a refusal can come from the line's own size alone. The second uses style P,
        // which the case's style leaves untouched.
        script.script = budgetScript({"1,5," + c.text, "6,9,P|" + kana}, c.style);
        std::string why;
        AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
        ASSERT_NE(track, nullptr) << c.name << ": " << why;
        EXPECT_EQ(track->n_events, c.kept ? 2 : 1) << c.name;
        // This has to stop the test on a mismatch, because the code below reads the first entry of
        // the list.
        ASSERT_EQ(script.tooLarge.size(), c.kept ? 0u : 1u) << c.name;
        if (!c.kept) {
            const LargeLyricsLine& l = script.tooLarge[0];
            EXPECT_EQ(l.startMs, 1000) << c.name;
            EXPECT_FALSE(l.crowded) << c.name;
            EXPECT_GT(l.screens, kMaxLineScreens) << c.name;
            // Searching backwards from position 0 makes this a test for a prefix. At most 20 bytes
            // are compared, since a long excerpt is cut and ends in an ellipsis that the text
            // itself does not have.
            EXPECT_EQ(c.text.rfind(l.excerpt.substr(0, std::min<size_t>(l.excerpt.size(), 20)), 0), 0u)
                << c.name << ": the excerpt is the line's start: " << l.excerpt;
            // The refused line came first, so the remaining event must have moved up to index 0
            // with its text intact.
            EXPECT_EQ(std::string(track->events[0].Text), kana) << c.name << ": the other line stays";
        }
    }
}

TEST(LyricsBudget, TheLogNamesTheLineByItsTimeAndText) {
    // The event is filled by position: start, duration, and further on its text. The string
    // literal is split after the kana because a hex escape would otherwise swallow the digits that
    // follow. The cast is needed as libass declares the text as a plain char pointer.
    LargeLyricsLine l = largeLyricsLine(ASS_Event{62500, 1000, 0, 0, 0, nullptr, 0, 0, 0, nullptr,
                                                  const_cast<char*>("{\\fs3000}\xE3\x81\x82\xE3\x81\x84"
                                                                    "0123456789012345678901234567890123456789"
                                                                    "0123456789012345678901234567890"),
                                                  nullptr},
                                        123.4, false);
    // 62500 ms is written as 0:01:02.50, and 123.4 screens are rounded up to 124. The excerpt is
    // cut by characters, not bytes: 9 for the tag, 2 kana and 49 digits make 60, followed by the
    // ellipsis.
    EXPECT_EQ(describeLargeLine(l),
              "the line at 0:01:02.50 \"{\\fs3000}\xE3\x81\x82\xE3\x81\x84"
              "0123456789012345678901234567890123456789012345678\xE2\x80\xA6\" would draw 124 screens (at "
              "most 16)");
    // The same line refused for its company gets another wording, with the shared limit of 32
    // screens in place of the 16 for a single line.
    l.crowded = true;
    EXPECT_NE(describeLargeLine(l).find("with the lines beside it, over 32 screens at once"),
              std::string::npos);
}

TEST(LyricsBudget, LinesShowingTogetherShareOneBudget) {
    // Drawings of ten screens each: three fit at one moment, the fourth does not; one
    // after another they all show.
    const std::string ten = "{\\p1}m 0 0 l 1517 0 1517 1517 0 1517";
    AssLibraryPtr lib = newLyricsLibrary();
    LyricsScript script;
    // The first four all show from 4 to 5 s and would need 40 screens against a limit of 32, so
    // the one starting at 4 s goes. The later four meet end to start, and a line ending at 7 s
    // does not count against one that starts there.
    script.script = budgetScript({"1,5," + ten, "2,5," + ten, "3,5," + ten, "4,5," + ten, "6,7," + ten,
                                  "7,8," + ten, "8,9," + ten, "9,10," + ten});
    std::string why;
    AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_GT(lyricsLineScreens(track.get(), track->events[0]), 9.5);
    EXPECT_LT(lyricsLineScreens(track.get(), track->events[0]), 10.5);
    EXPECT_EQ(track->n_events, 7);
    ASSERT_EQ(script.tooLarge.size(), 1u);
    EXPECT_EQ(script.tooLarge[0].startMs, 4000);
    EXPECT_TRUE(script.tooLarge[0].crowded);

    // The same through chunks, as a file's own track comes: the kept lines it
    // overlaps count; a line the header carries is judged too.
    LyricsScript chunks;
    // With this set, the events come from the chunks list, while the script text gives the header
    // and any lines it already holds.
    chunks.fromChunks = true;
    chunks.script = budgetScript({"30,31,{\\fs3000}in the header"});
    for (int i = 0; i < 8; i++) {
        // These are the times of the script above, in milliseconds: 1, 2, 3 and 4 s until 5 s,
        // then one-second lines from 6, 7, 8 and 9 s.
        const int from = i < 4 ? 1000 + i * 1000 : 2000 + i * 1000;
        const int to = i < 4 ? 5000 : from + 1000;
        // A chunk's text begins with its read order and layer and has no times, which travel
        // beside it as start and duration. The read order is different for each chunk, as libass
        // uses it to recognise one it has already been given.
        chunks.chunks.push_back({std::to_string(i) + ",0,K,,0,0,0,," + ten, from, to - from});
    }
    chunks.chunks.push_back({"8,0,K,,0,0,0,,{\\fs3000}x", 20000, 1000});
    track = loadLyricsTrack(lib.get(), chunks, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(track->n_events, 7);
    // Ten lines went in and seven stay. The refused ones are listed in the order they were judged
    // and not by time: the header's at 30 s first, then the chunks at 4 s and 20 s.
    ASSERT_EQ(chunks.tooLarge.size(), 3u);
    EXPECT_EQ(chunks.tooLarge[0].startMs, 30000);
    EXPECT_EQ(chunks.tooLarge[0].excerpt, "{\\fs3000}in the header");
    EXPECT_EQ(chunks.tooLarge[1].startMs, 4000);
    EXPECT_TRUE(chunks.tooLarge[1].crowded);
    EXPECT_EQ(chunks.tooLarge[2].startMs, 20000);
    EXPECT_FALSE(chunks.tooLarge[2].crowded);

    // A file of nothing but lines too large gives its reason.
    LyricsScript none;
    // Here no line is left after the budget, so there is no track, and the reason differs from the
    // one for a script that had no lines to begin with.
    none.script = budgetScript({"1,5,{\\fs3000}x"});
    EXPECT_EQ(loadLyricsTrack(lib.get(), none, why), nullptr);
    EXPECT_EQ(why, "every line in it draws too large");
}

// An offset as written in the tag. When it is not obeyed, firstStart is the line's own time of one
// minute, unshifted.
struct OffsetCase {
    const char* offset;
    bool obeyed;
    const char* firstStart;  // the first line's start in the script
};

TEST(LrcToAss, OffsetsAreReadInRangeAndAbsurdOnesRefusedWithTheirLine) {
    // A positive offset moves lines earlier: 60.00 s with +1500 gives 58.50. Leading spaces and
    // trailing letters are tolerated, and a value without digits counts as zero and is not
    // reported. Three hours are the furthest allowed either way; going back that far stops at
    // 0:00:00.00. The longest numbers do not fit an int, and must be refused and not wrap round
    // into the range.
    const std::vector<OffsetCase> cases = {
        {"+1500", true, "0:00:58.50"},
        {" -500", true, "0:01:00.50"},
        {"250ms", true, "0:00:59.75"},
        {"abc", true, "0:01:00.00"},
        {"10800000", true, "0:00:00.00"},  // three hours exactly
        {"-10800000", true, "3:01:00.00"},
        {"10800001", false, "0:01:00.00"},
        {"-2147483648", false, "0:01:00.00"},
        {"2147483647", false, "0:01:00.00"},
        {"-99999999999999", false, "0:01:00.00"},
        {"99999999999999999999999999", false, "0:01:00.00"},
    };
    for (const OffsetCase& c : cases) {
        const std::string lrc =
            std::string("[ti:Song]\n[offset:") + c.offset + "]\n[01:00.00]a\n[01:02.00]b\n";
        const LrcConversion r = lrcToAss(lrc);
        const std::vector<std::string> lines = dialogues(r.ass);
        // Both lines have to survive, even when the offset would put them before the start of the
        // song.
        ASSERT_EQ(lines.size(), 2u) << c.offset;
        // Skips the layer and its comma, then takes the ten characters of a time such as
        // 0:00:58.50.
        EXPECT_EQ(lines[0].substr(2, 10), c.firstStart) << c.offset;
        if (c.obeyed) {
            EXPECT_EQ(r.refusedOffset, "") << c.offset;
        } else {
            EXPECT_EQ(r.refusedOffset, std::string("line 2: [offset:") + c.offset + "]") << c.offset;
        }
    }
}

TEST(LyricsLimits, FilesOverTenMegabytesAreNotRead) {
    const fs::path dir = freshDir("limit");
    // The timed line is 12 bytes long, so this file is 12 bytes over the limit, and the next,
    // padded with 12 fewer, is exactly at it and must still be read.
    writeFile(dir / "big.lrc", "[00:01.00]x\n" + std::string(kLyricsFileLimit, ' '));
    writeFile(dir / "edge.lrc", "[00:01.00]x\n" + std::string(kLyricsFileLimit - 12, ' '));
    LyricsScript script;
    std::string why;
    EXPECT_FALSE(readLyricsSideCar({(dir / "big.lrc").string(), LyricsFileKind::Lrc}, script, why));
    EXPECT_NE(why.find("10 MB"), std::string::npos) << why;
    EXPECT_TRUE(readLyricsSideCar({(dir / "edge.lrc").string(), LyricsFileKind::Lrc}, script, why)) << why;
}

TEST(LyricsSideCar, FoundBesideTheVideoInAnyCaseAndOrder) {
    const fs::path dir = freshDir("find");
    // An empty file will do for the video, since the search goes by its name and folder.
    writeFile(dir / "song.mp4", "");
    LyricsSideCar found;
    EXPECT_FALSE(findLyricsSideCar((dir / "song.mp4").string(), found)) << "none yet";

    // The files are added from the least preferred kind to the most, so each step shows the
    // newcomer winning over those already there.
    writeFile(dir / "song.LRC", "[00:01.00]x\n");
    writeFile(dir / "songs.ass", "");     // another name
    writeFile(dir / "song.ass.bak", "");  // another extension
    ASSERT_TRUE(findLyricsSideCar((dir / "song.mp4").string(), found));
    EXPECT_EQ(fs::path(found.path).filename(), "song.LRC");
    EXPECT_EQ(found.kind, LyricsFileKind::Lrc);

    writeFile(dir / "song.Srt", "");
    ASSERT_TRUE(findLyricsSideCar((dir / "song.mp4").string(), found));
    EXPECT_EQ(fs::path(found.path).filename(), "song.Srt") << "SRT before LRC";

    // A FIFO or a folder by the better name is passed over, never opened.
    ASSERT_EQ(::mkfifo((dir / "song.ssa").c_str(), 0600), 0);
    fs::create_directory(dir / "song.ASS");
    ASSERT_TRUE(findLyricsSideCar((dir / "song.mp4").string(), found));
    EXPECT_EQ(fs::path(found.path).filename(), "song.Srt");

    // The folder song.ASS is still there, so this step needs a file system that tells upper and
    // lower case apart. The folder must not hide the file of the same kind.
    writeFile(dir / "song.ass", "");
    ASSERT_TRUE(findLyricsSideCar((dir / "song.mp4").string(), found));
    EXPECT_EQ(fs::path(found.path).filename(), "song.ass");
    EXPECT_EQ(found.kind, LyricsFileKind::Ass);
}

TEST(LyricsSideCar, FoundForACatalogueCp932PathOfAFileNamedInUtf8) {
    const fs::path dir = freshDir("japanese");
    const std::string song = (dir / "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE6\x9B\xB2").string();  // 新しい曲
    writeFile(song + ".mp4", "");
    // The blank line at 3 s ends the lyric before it. That is why the probe must report one line
    // and an end of 3000, where a last line left open would run 5 s, to 6000.
    writeFile(song + ".Lrc", "[00:01.00]\x89\xCC\n[00:03.00]\n");  // 歌, in code page 932
    std::string cataloguePath;
    ASSERT_EQ(utf8ToCp932(song + ".mp4", cataloguePath), -1);
    // The file's name on disk is UTF-8 while the path given here is code page 932, so their bytes
    // differ and the probe has to match them by converting. The path it reports is the one on
    // disk.
    const LyricsFacts facts = probeLyrics(cataloguePath.c_str());
    EXPECT_TRUE(facts.found);
    EXPECT_EQ(facts.path, song + ".Lrc");
    EXPECT_TRUE(facts.readable) << facts.why;
    EXPECT_EQ(facts.lines, 1);
    EXPECT_EQ(facts.endMs, 3000);
}

TEST(LyricsSideCar, SubRipGoesThroughFfmpegsDecoder) {
    const fs::path dir = freshDir("srt");
    // Code page 932 with CR LF, as a venue's tools write it.
    writeFile(dir / "a.srt",
              "1\r\n00:00:01,000 --> 00:00:03,500\r\n<b>\x89\xCC</b>\r\n\r\n"
              "2\r\n00:01:00,250 --> 00:01:02,000\r\nsecond\r\nline\r\n");
    LyricsScript script;
    std::string why;
    ASSERT_TRUE(readLyricsSideCar({(dir / "a.srt").string(), LyricsFileKind::Srt}, script, why)) << why;
    // SubRip events arrive as chunks with times in milliseconds, and the script holds the header
    // libass needs before it can take them.
    ASSERT_TRUE(script.fromChunks);
    ASSERT_EQ(script.chunks.size(), 2u);
    EXPECT_EQ(script.chunks[0].startMs, 1000);
    EXPECT_EQ(script.chunks[0].durationMs, 2500);
    // Looked for as a part of the text, because the event's other fields stand before it. The bold
    // tag has become an override, and 89 CC has been converted to UTF-8 on the way; the line break
    // in the second chunk becomes \N.
    EXPECT_NE(script.chunks[0].text.find("{\\b1}\xE6\xAD\x8C"), std::string::npos) << script.chunks[0].text;
    EXPECT_EQ(script.chunks[1].startMs, 60250);
    EXPECT_NE(script.chunks[1].text.find("second\\Nline"), std::string::npos) << script.chunks[1].text;
    EXPECT_NE(script.script.find("[Script Info]"), std::string::npos);

    AssLibraryPtr lib = newLyricsLibrary();
    AssTrackPtr track = loadLyricsTrack(lib.get(), script, why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(lyricsEndMs(track.get()), 62000);
}

TEST(LyricsSideCar, UnreadableFilesSayWhy) {
    const fs::path dir = freshDir("bad");
    const std::vector<char> noise = randomBytes(2048, 7);
    writeFile(dir / "noise.ass", std::string(noise.begin(), noise.end()));
    writeFile(dir / "noise.srt", std::string(noise.begin(), noise.end()));
    writeFile(dir / "words.lrc", "no times here\n");
    // A well-formed script with an empty events section: it passes the reading step and fails
    // later, when the track is loaded.
    writeFile(dir / "empty.ssa", "[Script Info]\nScriptType: v4.00\n\n[Events]\n");
    struct Bad {
        const char* file;
        LyricsFileKind kind;
    };
    // Four ways to fail at the reading step: noise in place of a script, noise without a SubRip
    // cue, words without a time, and a file that does not exist. Each must leave a reason.
    for (const Bad& b : {Bad{"noise.ass", LyricsFileKind::Ass}, Bad{"noise.srt", LyricsFileKind::Srt},
                         Bad{"words.lrc", LyricsFileKind::Lrc}, Bad{"missing.lrc", LyricsFileKind::Lrc}}) {
        LyricsScript script;
        std::string why;
        EXPECT_FALSE(readLyricsSideCar({(dir / b.file).string(), b.kind}, script, why)) << b.file;
        EXPECT_FALSE(why.empty()) << b.file;
    }
    // Read, but libass finds no line in it.
    LyricsScript script;
    std::string why;
    ASSERT_TRUE(readLyricsSideCar({(dir / "empty.ssa").string(), LyricsFileKind::Ssa}, script, why)) << why;
    AssLibraryPtr lib = newLyricsLibrary();
    EXPECT_EQ(loadLyricsTrack(lib.get(), script, why), nullptr);
    EXPECT_EQ(why, "no lyrics line in it");
}

TEST(LyricsImageBlend, ImagesBlendInOrderIntoStraightAlpha) {
    // A half-transparent red 4x2 box with one empty pixel, its lower right covered by
    // a 2x1 blue one, opaque then half transparent.
    std::vector<unsigned char> redBits = {255, 255, 255, 0, 255, 255, 255, 255};
    // Blue is built before red because red points to it as the next image. The list is drawn from
    // its head, so blue lands on top. Its place at 12,21 is column 2, row 1 of the red box at
    // 10,20.
    std::vector<unsigned char> blueBits = {255, 128};
    ASS_Image blue{2, 1, 2, blueBits.data(), 0x0000FF00u, 12, 21, nullptr, ASS_Image::IMAGE_TYPE_CHARACTER};
    // The low byte of a libass colour is transparency, not opacity: 0x80 leaves red with an alpha
    // of 0x7F, and the 00 in blue's colour means fully opaque.
    ASS_Image red{4, 2, 4, redBits.data(), 0xFF000080u, 10, 20, &blue, ASS_Image::IMAGE_TYPE_CHARACTER};
    LyricsImage image;
    composeLyricsImage(&red, 640, 480, image);
    EXPECT_EQ(image.x, 10);
    EXPECT_EQ(image.y, 20);
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    // The pixels are stored row by row without padding, so the 4 is the width, which is asserted
    // above before anything is read.
    const auto at = [&](int x, int y) { return image.pixels[size_t(y) * 4 + x]; };
    // Straight alpha keeps red at FF beside an alpha of 7F; with premultiplied colour the red
    // would be 7F as well.
    EXPECT_EQ(at(0, 0), 0x7FFF0000u) << std::hex << at(0, 0);  // red at half opacity, colour kept whole
    EXPECT_EQ(at(3, 0), 0x00000000u);                          // nothing there
    EXPECT_EQ(at(2, 1), 0xFF0000FFu) << std::hex << at(2, 1);  // opaque blue over red
    // Half blue over half red: alpha 0.5 + 0.5 * 0.5, the colour two parts blue to one red.
    const uint32_t mix = at(3, 1);
    // Three quarters of 255 is 191, and the colour splits into a third red, 85, and two thirds
    // blue, 170. The margins allow for rounding in the 8-bit steps.
    EXPECT_NEAR(int(mix >> 24), 191, 2) << std::hex << mix;
    EXPECT_NEAR(int(mix >> 16 & 0xFF), 85, 3) << std::hex << mix;
    EXPECT_NEAR(int(mix & 0xFF), 170, 3) << std::hex << mix;

    // The image still holds the picture from before, so this also shows that an empty list clears
    // it and does not leave old lyrics standing.
    composeLyricsImage(nullptr, 640, 480, image);
    EXPECT_EQ(image.width, 0) << "nothing to draw";
}

}  // namespace
