#include "media/cdg_song.h"

#include "media/media_log.h"
#include "media/media_open.h"
#include "media/memory_input.h"
#include "media/song_zip.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The formats a zipped song's sound may be in (mp3, ogg, wav, flac, m4a): none of them
// names another file, so the bytes in memory are all FFmpeg reads.
constexpr const char* kZipSoundFormats[] = {"mp3", "ogg", "wav", "flac", "mov,mp4,m4a,3gp,3g2,mj2", nullptr};
constexpr const char* kCdgFormats[] = {"cdg", nullptr};

// The sound file opened as the song's sound alone: a picture stream in it (cover art,
// a video track) is never shown, the .cdg is. Without sound it still gives the length.
bool keepSoundOnly(OpenedMedia& m, bool withSound, const char* name) {
    if (m.audioIndex < 0) {
        mediaLog(LogLevel::Warn, "video: not opened, the sound file of the CD+G song holds no sound: %s",
                 name);
        return false;
    }
    if (m.videoIndex >= 0) m.ic->streams[m.videoIndex]->discard = AVDISCARD_ALL;
    m.videoIndex = -1;
    m.videoCodec.reset();
    if (!withSound) {
        m.ic->streams[m.audioIndex]->discard = AVDISCARD_ALL;
        m.audioIndex = -1;
        m.audioCodec.reset();
    }
    return true;
}

bool graphicsOpened(OpenedMedia& g, const char* name) {
    if (g.videoIndex >= 0 && g.ic->streams[g.videoIndex]->codecpar->codec_id == AV_CODEC_ID_CDGRAPHICS)
        return true;
    mediaLog(LogLevel::Warn, "video: not opened, no CD+G graphics in %s", name);
    return false;
}

// The archive's members, taken out once for all who share zip, or why it cannot be used.
std::string readZipSong(const std::string& path, IoGuard& guard, SharedZipSong* zip,
                        std::shared_ptr<const ZipSong>& song) {
    if (zip) return zip->take(path, guard, song);
    auto own = std::make_shared<ZipSong>();
    const std::string why = takeZipSongAt(path, guard, *own);
    if (why.empty()) song = std::move(own);
    return why;
}

bool openPair(const SongFiles& files, bool withSound, int decoderThreads, IoGuard& guard, OpenedMedia& m) {
    if (files.sound.empty()) {
        mediaLog(LogLevel::Warn, "video: not opened, no sound file (mp3, ogg, wav, flac, m4a) beside %s",
                 files.graphics.c_str());
        return false;
    }
    auto g = std::make_unique<OpenedMedia>();
    // The sound first: the decoder threads of the graphics are few, it is 300x216.
    if (!openMediaFile(files.sound.c_str(), nullptr, true, decoderThreads, guard, m) ||
        !keepSoundOnly(m, withSound, files.sound.c_str()) ||
        !openMediaFile(files.graphics.c_str(), "cdg", false, 1, guard, *g) ||
        !graphicsOpened(*g, files.graphics.c_str())) {
        return false;
    }
    m.picture = std::move(g);
    return true;
}

bool openZip(const std::string& path, bool withSound, int decoderThreads, IoGuard& guard, SharedZipSong* zip,
             OpenedMedia& m) {
    std::shared_ptr<const ZipSong> song;
    const std::string why = readZipSong(path, guard, zip, song);
    if (!why.empty()) {
        mediaLog(LogLevel::Warn, "video: not opened, the zip cannot be used, %s: %s", why.c_str(),
                 path.c_str());
        return false;
    }
    const std::string soundName = path + ":" + song->soundName;
    const std::string graphicsName = path + ":" + song->graphicsName;
    // Each member's bytes stay as long as the song they belong to is read by anyone.
    std::shared_ptr<MemoryInput> sound = memoryInput({song, &song->sound});
    std::shared_ptr<MemoryInput> graphics = memoryInput({song, &song->graphics});
    auto g = std::make_unique<OpenedMedia>();
    if (!sound || !graphics ||
        !openMediaMemory(sound, soundName.c_str(), kZipSoundFormats, true, decoderThreads, guard, m) ||
        !keepSoundOnly(m, withSound, soundName.c_str()) ||
        !openMediaMemory(graphics, graphicsName.c_str(), kCdgFormats, false, 1, guard, *g) ||
        !graphicsOpened(*g, graphicsName.c_str())) {
        return false;
    }
    m.picture = std::move(g);
    return true;
}

}  // namespace

bool openCdgSong(const std::string& path, const SongFiles& files, bool withSound, int decoderThreads,
                 IoGuard& guard, SharedZipSong* zip, OpenedMedia& m) {
    bool ok = false;
    if (files.kind == SongFileKind::CdgZip) ok = openZip(path, withSound, decoderThreads, guard, zip, m);
    if (files.kind == SongFileKind::CdgPair) ok = openPair(files, withSound, decoderThreads, guard, m);
    if (ok && !withSound) {
        // Played without sound, the graphics are the song, on the monotonic clock as any
        // picture-only video; the card still shows the sound's length.
        const int64_t length = m.length100ns;
        std::unique_ptr<OpenedMedia> graphics = std::move(m.picture);
        m.audioCodec.reset();
        m.ic.reset();  // the sound's context before the memory it reads
        m.memory.reset();
        m = std::move(*graphics);
        m.length100ns = length;
    }
    return ok;
}

std::string cdgSongRefusal(const std::string& path, IoGuard& guard, SharedZipSong* zip) {
    const SongFiles files = songFilesAt(path);
    if (files.kind == SongFileKind::CdgPair && files.sound.empty()) {
        return "no sound file (mp3, ogg, wav, flac, m4a) beside the .cdg";
    }
    if (files.kind != SongFileKind::CdgZip) return std::string();
    std::shared_ptr<const ZipSong> song;
    const std::string why = readZipSong(path, guard, zip, song);
    return why.empty() ? why : "the zip cannot be used: " + why;
}
