// libFuzzer target: any bytes as a lyrics side-car's text: its encoding found and
// turned into UTF-8, then read as LRC and the script that makes read by libass, as
// the song's lyrics thread reads them. Nothing may crash, hang or read out of
// bounds; the text is always valid UTF-8, and libass reads exactly the lines the
// conversion wrote, but for those left out by the limits or for their size. The text is
// also read as one ASS line's text, override tags and all: its drawing is measured
// as a number of screens, never negative or not a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/lyrics_text.h"
#include "media/lyrics_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ASS_Library* library = newLyricsLibrary().release();  // lives for the whole run
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    LyricsEncoding encoding{};
    const std::string utf8 = lyricsTextToUtf8(bytes, &encoding);
    if (!isValidUtf8(utf8)) std::abort();
    if (encoding != detectLyricsEncoding(bytes)) std::abort();
    if (encoding == LyricsEncoding::Utf8 && utf8 != bytes) std::abort();

    {
        const std::string line = utf8.substr(0, utf8.find('\n'));
        std::string ass =
            "[Script Info]\nScriptType: v4.00+\nPlayResY: 480\n\n[Events]\nFormat: Layer, Start, End, Style, "
            "Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
            "0,0:00:00.00,0:00:05.00,Default,,0,0,0,," +
            line + "\n";
        AssTrackPtr track(ass_read_memory(library, ass.data(), ass.size(), nullptr));
        for (int i = 0; track && i < track->n_events; i++) {
            const double screens = lyricsLineScreens(track.get(), track->events[i]);
            if (!(screens >= 0) || std::isinf(screens)) std::abort();
        }
    }

    const LrcConversion lrc = lrcToAss(utf8);
    if (lrc.lines > kMaxLyricsEvents || (lrc.lines == 0) != lrc.ass.empty()) std::abort();
    if (lrc.lines == 0) return 0;
    LyricsScript script;
    script.script = lrc.ass;
    std::string why;
    AssTrackPtr track = loadLyricsTrack(library, script, why);
    const int kept = track ? track->n_events : 0;
    if (kept + script.dropped + static_cast<int>(script.tooLarge.size()) != lrc.lines) std::abort();
    if (!track && script.tooLarge.empty()) std::abort();
    return 0;
}
