/*
 * Chooses how a song is opened and can move that work off the calling thread. openMedia resolves
 * the path, looks at which files make up the song and hands over to the CD+G or the plain opener;
 * openMediaInBackground runs the same function on a song thread and returns at once with the state
 * it fills.
 */
#include "media/song_open.h"

#include <string>
#include <utility>

#include "media/cdg_song.h"
#include "media/media_path.h"
#include "media/song_threads.h"

bool openMedia(const char* path, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m,
               SharedZipSong* zip) {
    const std::string opened = mediaPathToOpen(path);  // the catalogue's CP932 path as named on disk
    const SongFiles files = songFilesAt(opened);
    if (files.kind != SongFileKind::Plain) {
        return openCdgSong(opened, files, withSound, decoderThreads, guard, zip, m);
    }
    return openMediaFile(path ? opened.c_str() : nullptr, nullptr, withSound, decoderThreads, guard, m);
}

std::shared_ptr<PendingOpen> openMediaInBackground(std::string path, bool withSound, int decoderThreads,
                                                   SongThreads& threads, int letGoAfterMs,
                                                   std::shared_ptr<SharedZipSong> zip) {
    auto pending = std::make_shared<PendingOpen>();
    // The thread holds its own share: let go while stuck, it frees what it opened itself.
    threads.start(
        thread_roles::kOpen, "open", letGoAfterMs,
        [pending, path = std::move(path), withSound, decoderThreads, zip = std::move(zip)] {
            // ok and media are plain fields, so they are written before done is stored: an owner
            // that sees done true may then read both.
            pending->ok =
                openMedia(path.c_str(), withSound, decoderThreads, *pending->io, pending->media, zip.get());
            pending->done.store(true);
        },
        [io = pending->io] { io->abort.store(true); });
    return pending;
}
