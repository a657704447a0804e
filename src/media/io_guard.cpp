#include "media/io_guard.h"

#include "media/media_log.h"
#include "media/media_path.h"
#include "media/video_queues.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

#include <cstring>
#include <mutex>

namespace {

// Consecutive read errors (not the end) after which the file counts as ended.
constexpr int kMaxReadErrors = 16;

int interruptCallback(void* opaque) {
    const auto* guard = static_cast<const IoGuard*>(opaque);
    if (guard->abort.load() || guard->refused.load()) return 1;
    const double deadline = guard->deadline.load();
    return (deadline > 0.0 && videoNowSeconds() > deadline) || ioStalled(*guard);
}

// The song's io_open: every file FFmpeg opens for it (the song's own, a playlist's
// entries, references) passes the local-file rule first, so an entry that is a FIFO,
// a device or a URL is refused before anything opens it and can block.
int openLocalFileOnly(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options) {
    auto* guard = static_cast<IoGuard*>(s->opaque);
    // FFmpeg's file protocol drops one "file:" and opens the rest as it stands, from
    // the working directory, as the rule looks at it; any other scheme is refused.
    const char* path = url;
    av_strstart(url, "file:", &path);
    const MediaPathKind kind =
        guard && guard->ffmpegOpen ? classifyMediaPath(path) : MediaPathKind::OtherKind;
    if (kind != MediaPathKind::RegularFile) {
        const bool nested = s->url && std::strcmp(s->url, url) != 0;
        mediaLog(LogLevel::Warn, "video: not opened, %s: %s%s%s", mediaPathRefusal(kind), path,
                 nested ? ", named in " : "", nested ? s->url : "");
        if (guard) guard->refused.store(true);  // the song's open and reads end at once
        return AVERROR(EACCES);
    }
    BusyMark busy(*guard);  // an open that hangs (a dead share) is a stalled read
    return guard->ffmpegOpen(s, pb, url, flags, options);
}

}  // namespace

void quietFfmpegLogs() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

void logAvError(const char* what, const char* path, int err) {
    char text[128];
    av_strerror(err, text, sizeof text);
    mediaLog(LogLevel::Warn, "video: %s %s: %s", what, path, text);
}

bool readHasEnded(AVFormatContext* ic, int ret, int& readErrors) {
    return ret == AVERROR_EOF || avio_feof(ic->pb) || ++readErrors >= kMaxReadErrors ||
           (ic->pb && ic->pb->error);
}

BusyMark::BusyMark(IoGuard& g) : guard(g), outer(g.busySince.load() == 0.0) {
    if (outer) guard.busySince.store(videoNowSeconds());
}

BusyMark::~BusyMark() {
    if (outer) guard.busySince.store(0.0);
}

bool ioStalled(const IoGuard& guard) {
    const double since = guard.busySince.load();
    return since > 0.0 && videoNowSeconds() - since > kReadStallSeconds;
}

AVFormatContext* guardedSongContext(IoGuard& guard) {
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) return nullptr;
    ic->interrupt_callback.callback = &interruptCallback;
    ic->interrupt_callback.opaque = &guard;
    guard.ffmpegOpen = ic->io_open;
    ic->opaque = &guard;
    ic->io_open = &openLocalFileOnly;
    // The whitelist holds for every nested open too (an HLS playlist's entries).
    ic->protocol_whitelist = av_strdup("file");
    if (!ic->protocol_whitelist) {
        avformat_free_context(ic);
        return nullptr;
    }
    return ic;
}

void moveUnderGuard(AVFormatContext* ic, IoGuard& guard) {
    auto* openedUnder = static_cast<IoGuard*>(ic->opaque);
    if (openedUnder && openedUnder != &guard) {
        guard.ffmpegOpen = openedUnder->ffmpegOpen;
        ic->opaque = &guard;
        ic->interrupt_callback.opaque = &guard;
    }
}
