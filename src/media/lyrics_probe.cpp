/*
 * Tries a video's side-car lyrics through the same find, read and load steps as the player,
 * without a renderer, and returns early with the facts gathered so far when a step fails.
 */
#include "media/lyrics_probe.h"

#include <algorithm>

#include "media/lyrics_track.h"
#include "media/media_path.h"

LyricsFacts probeLyrics(const char* cataloguePath) {
    LyricsFacts facts;
    LyricsSideCar car;
    if (!cataloguePath || !findLyricsSideCar(mediaPathToOpen(cataloguePath), car)) return facts;
    facts.found = true;
    facts.path = car.path;
    LyricsScript script;
    if (!readLyricsSideCar(car, script, facts.why)) return facts;
    facts.refusedOffset = script.refusedOffset;
    // Declared before the track so that it is destroyed after it: a libass track must not outlive
    // its library.
    AssLibraryPtr library = newLyricsLibrary();
    if (!library) return facts.why = "libass cannot start", facts;
    AssTrackPtr track = loadLyricsTrack(library.get(), script, facts.why);
    // Taken before the null check, so lines left out for their size are reported even when no
    // track results.
    facts.tooLarge = script.tooLarge;
    if (!track) return facts;
    facts.readable = true;
    facts.lines = track->n_events;
    facts.dropped = script.dropped;
    facts.endMs = lyricsEndMs(track.get());
    // Events need not be in order of start: 5000, 9000, 7000 gives 9000.
    for (int i = 0; i < track->n_events; i++)
        facts.lastStartMs = std::max<int64_t>(facts.lastStartMs, track->events[i].Start);
    facts.timedEnds = car.kind != LyricsFileKind::Lrc;
    return facts;
}
