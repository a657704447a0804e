// libFuzzer target: any bytes as a lyrics side-car's text: its encoding found and
// turned into UTF-8, then read as LRC and the script that makes read by libass, as
// the song's lyrics thread reads them. Nothing may crash, hang or read out of
// bounds; the text is always valid UTF-8, and libass reads exactly the lines the
// conversion wrote, but for those left out by the limits or for their size.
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
