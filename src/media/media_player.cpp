#include "media/media_player.h"

#include "media/media_log.h"
#include "media/media_path.h"
#include "media/player_state.h"
#include "media/song_zip.h"
#include "media/sound_track_title.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <malloc.h>

#include <algorithm>
#include <string>

namespace {

// How long the end of a song waits for a thread that may be stuck in a read before
// letting it go: the reader a little longer, as it holds the file's queues.
constexpr int kReaderEndWaitMs = 500;
constexpr int kOpenEndWaitMs = 100;

AVSampleFormat sampleFormatFor(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8:
            return AV_SAMPLE_FMT_U8;
        case SampleFormat::S16:
            return AV_SAMPLE_FMT_S16;
        case SampleFormat::S32:
            return AV_SAMPLE_FMT_S32;
        case SampleFormat::F32:
            return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

}  // namespace

// ---- Opening -------------------------------------------------------------------------

bool MediaPlayerImpl::open(const char* path, SharedZipSong* zip) {
    OpenedMedia m;
    if (!openMedia(path, withSound, 0, *demux.io, m, zip)) return false;
    return adopt(m);
}

void MediaPlayerImpl::finishOpening() {
    if (!pending || !pending->done.load()) return;
    std::shared_ptr<PendingOpen> done = std::move(pending);
    demux.io = done->io;  // the guard the opened context calls back
    if (done->ok && adopt(done->media)) {
        startThreads();
    } else {
        failed.store(true);
        if (lyrics) lyrics->mediaFailed();
    }
}

bool MediaPlayerImpl::adopt(OpenedMedia& m) {
    viddec.rule.codec = std::move(m.videoCodec);
    auddec.rule.codec = std::move(m.audioCodec);
    soundCodecs = std::move(m.soundCodecs);
    startTime = m.startTime;
    pictureStartTime = m.startTime;
    length100ns = m.length100ns;
    if (!demuxerInit(demux, m)) return false;
    if (m.picture) {  // a CD+G song: the graphics have a reader of their own
        OpenedMedia& g = *m.picture;
        viddec.rule.codec = std::move(g.videoCodec);
        pictureStartTime = g.startTime;
        pictureDemux = std::make_shared<Demuxer>();
        if (!demuxerInit(*pictureDemux, g)) return false;
    }
    Demuxer& pictures = pictureSource();
    AVFormatContext* ic = pictures.ic.get();
    if (pictures.videoIndex >= 0) {
        videoSt = ic->streams[pictures.videoIndex];
        // CD+G graphics draw on what every packet before drew: a seek reads them from the start.
        pictures.seekFromStart = videoSt->codecpar->codec_id == AV_CODEC_ID_CDGRAPHICS;
        const AVRational rate = av_guess_frame_rate(ic, videoSt, nullptr);
        if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    }
    for (int index : demux.soundIndexes) {
        soundStreams.push_back(demux.ic->streams[index]);
        soundTitles.push_back(soundTrackTitle(soundStreams.back()));  // before the reader may touch them
    }
    if (demux.audioIndex >= 0) {
        audioSt = demux.ic->streams[demux.audioIndex];
        decodedTrack = demux.soundPlaying.load();
        choiceCount = static_cast<int>(soundStreams.size());
        choice.store(decodedTrack);
        if (choiceCount == 1 && audioSt->codecpar->ch_layout.nb_channels >= 2) {
            // One stereo track: its channels are the choice (two versions of the song
            // on one track, as disc-era karaoke videos carry them).
            choiceKind = SoundChoiceKind::Channels;
            choiceCount = kChannelChoices;
            choice.store(kBothChannels);
        }
        startChoice = choice.load();
    }
    if (lyrics) {
        lyrics->mediaOpened(demux.ic.get(), m.subtitleIndex, startTime,
                            videoSt ? videoSt->codecpar->width : 0, videoSt ? videoSt->codecpar->height : 0);
        if (demux.subtitleIndex >= 0) demux.subtitleSink = lyrics->packetSink();
    }

    if (!frameQueueInit(pictq, kPictureSlots, true)) return false;
    for (int i = 0; i < 2; i++) {
        if (!frameQueueInit(soundLanes[i], kSampleSlots, false)) return false;
        lanes[i].frames = &soundLanes[i];
    }
    viddec.queue = &pictures.videoq;
    auddec.queue = demux.soundq.empty() ? nullptr : demux.soundq[static_cast<size_t>(decodedTrack)].get();
    viddec.pkt.reset(av_packet_alloc());
    auddec.pkt.reset(av_packet_alloc());
    if (!viddec.pkt || !auddec.pkt) return false;

    if (audioSt) {
        deviceFormat = sampleFormatFor(sound.format);
        av_channel_layout_default(&deviceLayout, sound.channels);
        deviceFrameBytes = av_get_bytes_per_sample(deviceFormat) * sound.channels;
        // As ffplay reckons it: the buffer just handed out plays after the one the
        // device is playing now, so a sample handed out is heard about two buffers later.
        latencySeconds = sound.freq > 0 ? 2.0 * sound.bufferFrames / sound.freq : 0.0;
        if (deviceFormat == AV_SAMPLE_FMT_FLT) {
            chain.init(sound.freq, sound.channels);
            chainReady = true;
            chainOut.assign(static_cast<size_t>(std::max(sound.bufferFrames, 1024)) * sound.channels, 0.0f);
        }
    }
    return true;
}

void MediaPlayerImpl::startThreads() {
    // The reader's own share: let go while stuck, it frees the demuxer itself.
    std::shared_ptr<Demuxer> d = demuxShare;
    const std::string reader = std::string("reader of ") + (demux.ic ? demux.ic->url : "?");
    threads.start(
        thread_roles::kReader, reader.c_str(), kReaderEndWaitMs, [d] { demuxerRun(*d); },
        [d] { demuxerAbort(*d); });
    if (std::shared_ptr<Demuxer> g = pictureDemux) {
        const std::string graphics = std::string("reader of ") + (g->ic ? g->ic->url : "?");
        threads.start(
            thread_roles::kPictureReader, graphics.c_str(), kReaderEndWaitMs, [g] { demuxerRun(*g); },
            [g] { demuxerAbort(*g); });
    }
    if (videoSt)
        threads.start(
            thread_roles::kPictureDecoder, "picture decoder", SongThreads::kAlwaysJoin,
            [this] { videoLoop(); }, [this] { frameQueueAbort(pictq); });
    if (audioSt) {
        threads.start(
            thread_roles::kSoundDecoder, "sound decoder", SongThreads::kAlwaysJoin, [this] { audioLoop(); },
            [this] {
                frameQueueAbort(soundLanes[0]);
                frameQueueAbort(soundLanes[1]);
            });
        shifterWanted();  // a key or tempo chosen before the file opened
        // A picture held back behind the sound starts that far before the song's start.
        if (soundDelay < 0.0) clockSetPausedAt(clock, soundDelay, clock.serial);
    } else {
        clockSetSpeed(clock, soundTempo.load() / 100.0);  // a tempo chosen before the file opened
    }
}

MediaPlayerImpl::~MediaPlayerImpl() {
    // Cancels every thread (an open under way is given up; its thread frees what it
    // opened), joins the decoders and lets a stuck reader or open go.
    threads.end();
    frameQueueDestroy(pictq);
    frameQueueDestroy(soundLanes[0]);
    frameQueueDestroy(soundLanes[1]);
    av_channel_layout_uninit(&deviceLayout);
}

void MediaPlayerImpl::advance() {
    if (pending) {
        finishOpening();
        return;
    }
    const Demuxer* stalled = demuxerStalled(demux)                           ? &demux
                             : pictureDemux && demuxerStalled(*pictureDemux) ? pictureDemux.get()
                                                                             : nullptr;
    if (!failed.load() && stalled) {
        // The file stopped giving data (a dead share): the song ends as a failed video.
        mediaLog(LogLevel::Warn, "video: a read of %s has stalled for %.0f s; the video ends",
                 stalled->ic ? stalled->ic->url : "?", kReadStallSeconds);
        failed.store(true);
        playing.store(false);
        clockPause(clock);
        return;
    }
    pullWithoutDevice();
    followHost();
    refreshPicture();
    if (playing.load() && playedToEnd()) {
        playing.store(false);
        clockPause(clock);
        if (framesDecoded.load() == 0) failed.store(true);  // nothing in it could be decoded
    }
}

// ---- MediaPlayer ---------------------------------------------------------------------

namespace {

std::unique_ptr<MediaPlayerImpl> newImpl(const SoundFormat* sound, const SoundSettings& settings) {
    auto impl = std::make_unique<MediaPlayerImpl>();
    impl->withSound = sound && sampleFormatFor(sound->format) != AV_SAMPLE_FMT_NONE;
    if (sound) impl->sound = *sound;
    impl->soundKey.store(settings.key);
    impl->soundVolumeDb.store(settings.volumeDb);
    impl->soundTempo.store(std::clamp(settings.tempoPercent, kTempoMinPercent, kTempoMaxPercent));
    impl->soundDelay = std::clamp(settings.delayMs, -kSoundDelayLimitMs, kSoundDelayLimitMs) / 1000.0;
    return impl;
}

// Measured while the NEXT card stands; a song that starts first plays at unity until
// the gain is known, then fades to it. A zipped song is read once, for the open and the
// measurement both.
void measureLoudnessOf(MediaPlayerImpl& impl, const char* path, const SoundSettings& settings,
                       std::shared_ptr<SharedZipSong> zip) {
    if (settings.loudnessMatched) {
        impl.loudness = std::make_unique<BackgroundLoudness>(path, impl.threads, std::move(zip));
    }
}

}  // namespace

std::unique_ptr<MediaPlayer> MediaPlayer::open(const char* path, const SoundFormat* sound,
                                               const SoundSettings& settings) {
    quietFfmpegLogs();
    if (!path) return nullptr;
    std::unique_ptr<MediaPlayerImpl> impl = newImpl(sound, settings);
    impl->lyrics = std::make_unique<SongLyrics>(path, impl->threads);
    auto zip = std::make_shared<SharedZipSong>();
    if (!impl->open(path, zip.get())) return nullptr;
    measureLoudnessOf(*impl, path, settings, zip);
    impl->startThreads();
    return std::unique_ptr<MediaPlayer>(new MediaPlayer(std::move(impl)));
}

std::unique_ptr<MediaPlayer> MediaPlayer::openInBackground(const char* path, const SoundFormat* sound,
                                                           const SoundSettings& settings) {
    quietFfmpegLogs();
    if (!path || namesProtocol(path)) return nullptr;
    std::unique_ptr<MediaPlayerImpl> impl = newImpl(sound, settings);
    auto zip = std::make_shared<SharedZipSong>();
    measureLoudnessOf(*impl, path, settings, zip);
    impl->lyrics = std::make_unique<SongLyrics>(path, impl->threads);
    impl->pending = openMediaInBackground(path, impl->withSound, 0, impl->threads, kOpenEndWaitMs, zip);
    return std::unique_ptr<MediaPlayer>(new MediaPlayer(std::move(impl)));
}

MediaPlayer::MediaPlayer(std::unique_ptr<MediaPlayerImpl> impl) : impl_(std::move(impl)) {}
MediaPlayer::~MediaPlayer() {
    impl_.reset();
    // A song's buffers (a zip's members, packet and frame queues) are freed in pieces
    // the allocator keeps; they go back to the system now, so the waiting screen holds
    // what it held before the song.
    malloc_trim(0);
}

int64_t MediaPlayer::length100ns() const {
    return impl_->length100ns;
}

void MediaPlayer::play() {
    impl_->play();
}

void MediaPlayer::pause() {
    impl_->pause();
}

void MediaPlayer::seekMs(int ms) {
    impl_->seek(ms);
}

void MediaPlayer::hold(bool held) {
    impl_->hold(held);
}

bool MediaPlayer::held() const {
    return impl_->heldByHost.load();
}

void MediaPlayer::moveTo(int ms) {
    impl_->moveTo(ms);
}

void MediaPlayer::fadeOut(int fadeMs) {
    impl_->fadeOut(fadeMs);
}

void MediaPlayer::advance() {
    impl_->advance();
}

int MediaPlayer::status() const {
    if (impl_->pending) return kOpening;
    if (impl_->failed.load()) return -1;
    return impl_->playing.load() || impl_->heldByHost.load() ? 1 : 0;
}

int MediaPlayer::positionMs() const {
    if (impl_->pending || !impl_->demux.ic) return -1;  // not (or never) opened
    const double seconds = impl_->masterClock();
    if (!(seconds > 0.0)) return 0;
    return static_cast<int>(std::min(seconds * 1000.0, 2147483647.0));
}

const AVFrame* MediaPlayer::picture() const {
    const MediaPlayerImpl& p = *impl_;
    if (!p.videoSt || p.shownSerial < 0) return nullptr;  // nothing taken yet
    return frameQueuePeekLast(impl_->pictq)->frame.get();
}

uint64_t MediaPlayer::pictureNumber() const {
    return impl_->pictureNumber;
}

double MediaPlayer::pictureSeconds() const {
    return impl_->shownPts;
}

void MediaPlayer::pictureShown() {
    MediaPlayerImpl& p = *impl_;
    p.lastAvOffset = p.audioSt ? p.shownPts - p.soundClock() : 0.0;
}

void MediaPlayer::setSoundFormat(const SoundFormat& sound) {
    if (impl_->pending) impl_->sound = sound;  // taken up when the open is done
}

bool MediaPlayer::sharpPixels() const {
    return impl_->sharpPixels();
}

void MediaPlayer::setPictureSize(int width, int height) {
    if (width <= 0 || height <= 0) width = height = 0;
    impl_->pictureSize.store(PictureSize{width, height}, std::memory_order_relaxed);
}

void MediaPlayer::setPictureArea(int width, int height, bool keepShape) {
    if (width <= 0 || height <= 0) width = height = 0;
    impl_->pictureAreaKeepsShape.store(keepShape, std::memory_order_relaxed);
    impl_->pictureArea.store(PictureSize{width, height}, std::memory_order_relaxed);
}

void MediaPlayer::setPicturesAsDecoded() {
    impl_->picturesAsDecoded.store(true, std::memory_order_relaxed);
}

bool MediaPlayer::hasSound() const {
    return impl_->audioSt != nullptr;
}

int MediaPlayer::pullSound(uint8_t* out, int len) {
    return impl_->pullSound(out, len);
}

void MediaPlayer::soundDeviceLost() {
    impl_->soundLost.store(true);
}

void MediaPlayer::setSoundKey(int semitones) {
    // Sound that goes nowhere since its device went is never shifted.
    impl_->soundKey.store(semitones, std::memory_order_relaxed);
    if (!impl_->soundLost.load()) impl_->shifterWanted();
}

void MediaPlayer::setSoundTempo(int percent) {
    MediaPlayerImpl& p = *impl_;
    percent = std::clamp(percent, kTempoMinPercent, kTempoMaxPercent);
    p.soundTempo.store(percent, std::memory_order_relaxed);
    if (p.pending) return;  // taken up when the file is open
    if (!p.audioSt) {
        clockSetSpeed(p.clock, percent / 100.0);  // a file without sound runs on the clock alone
    } else if (!p.soundLost.load()) {
        p.shifterWanted();  // the sound's pull moves the clock's speed as the tempo is heard
    }
}

void MediaPlayer::setSoundVolumeDb(int dB) {
    impl_->soundVolumeDb.store(dB, std::memory_order_relaxed);
}

SoundChoice MediaPlayer::soundChoice() const {
    const MediaPlayerImpl& p = *impl_;
    SoundChoice c;
    if (!p.audioSt) return c;  // no sound (or not open yet): nothing to choose
    c.kind = p.choiceKind;
    c.index = p.choice.load();
    c.count = p.choiceCount;
    const bool titled = c.index >= 0 && c.index < static_cast<int>(p.soundTitles.size());
    if (c.kind == SoundChoiceKind::Track && titled) {
        soundTitleAsCp932(p.soundTitles[static_cast<size_t>(c.index)], c.title);
    }
    return c;
}

SoundChoice MediaPlayer::nextSoundChoice() {
    MediaPlayerImpl& p = *impl_;
    if (p.audioSt && p.choiceCount > 1) {
        p.choice.store((p.choice.load() + 1) % p.choiceCount);
        if (p.choiceKind == SoundChoiceKind::Track) {
            // The sound decoder may wait for a packet or for room for a frame: it looks
            // at the choice now.
            for (auto& q : p.demux.soundq) packetQueueWake(*q);
            frameQueueWake(p.soundLanes[0]);
            frameQueueWake(p.soundLanes[1]);
        }
    }
    return soundChoice();
}

double MediaPlayer::lastAvOffsetSeconds() const {
    return impl_->lastAvOffset;
}

bool MediaPlayer::loudnessMeasured() const {
    return impl_->loudness && impl_->loudness->done();
}

bool MediaPlayer::hasLyrics() const {
    const MediaPlayerImpl& p = *impl_;
    return p.lyrics && !p.failed.load() && p.lyrics->mayHaveLyrics();
}

const LyricsImage* MediaPlayer::lyricsImage(int width, int height) {
    MediaPlayerImpl& p = *impl_;
    if (!p.lyrics || p.pending || p.failed.load() || width <= 0 || height <= 0) return nullptr;
    return p.lyrics->image(width, height, positionMs(), p.playing.load());
}
