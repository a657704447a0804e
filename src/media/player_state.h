// What one opened song file holds, grouped by the thread that uses it: the decoder
// threads (decoding.cpp), the main thread's picture timing (picture_timing.cpp) and
// the sound device's thread (sound_mix.cpp). media_player.cpp opens it and answers
// the owner's calls.
#pragma once

#include "media/av_ptrs.h"
#include "media/decode_rule.h"
#include "media/loudness.h"
#include "media/lyrics_player.h"
#include "media/media_demux.h"
#include "media/media_player.h"
#include "media/picture_scaler.h"
#include "media/song_threads.h"
#include "media/sound_chain.h"
#include "media/video_queues.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Decoded pictures: the one on screen plus three waiting (as few as smooth play needs).
constexpr int kPictureSlots = 4;
// Decoded sound frames waiting for the sound device.
constexpr int kSampleSlots = 9;
// Frame duration assumed when the stream gives no rate.
constexpr double kFallbackFrameDuration = 1.0 / 30.0;

// The channel choices of a single stereo track.
constexpr int kBothChannels = 0;
constexpr int kLeftOnly = 1;
constexpr int kRightOnly = 2;
constexpr int kChannelChoices = 3;

// The mix's side of a lane of decoded sound: the frame being handed out, resampled.
struct SoundLaneReader {
    FrameQueue* frames = nullptr;
    SoundResampler resampler;
    uint8_t* buf = nullptr;
    unsigned int capacity = 0;
    int size = 0;
    int index = 0;
    int serial = -1;
    int generation = 0;       // the switch whose sound this lane plays
    int track = 0;            // the track it comes from
    float factor = 1.0f;      // its loudness gain over the starting choice's, as it moves
    double clock = NAN;       // time just after the last sample in buf
    double dropBefore = 0.0;  // the seek target of its serial
    ~SoundLaneReader() { av_freep(&buf); }
};

// A decoder thread's state: the shared decode rule, fed from a packet queue.
struct Decoder {
    StreamDecoder rule;
    PacketQueue* queue = nullptr;
    PacketPtr pkt;
    int pktSerial = -1;
    double seekTarget = 0.0;
    bool packetPending = false;    // the decoder was full: pkt goes in again
    std::atomic<int> finished{0};  // serial whose end has been decoded, 0 while going
};

struct MediaPlayerImpl {
    ~MediaPlayerImpl();

    // ---- Opening (media_player.cpp) ---------------------------------------------------
    bool open(const char* path, SharedZipSong* zip);
    bool adopt(OpenedMedia& m);  // a file openMedia has opened
    void finishOpening();        // main thread, once the background open is done
    void startThreads();
    void advance();  // main thread, once per frame

    // The song's threads: the open, the reader, the decoders, the loudness meter and
    // the shifter's builder. Declared before everything they use is destroyed.
    SongThreads threads;
    // An open still running in the background (openInBackground); null once done.
    std::shared_ptr<PendingOpen> pending;
    bool withSound = false;  // the owner gave a sound format
    SoundFormat sound;
    // The song's lyrics (a side-car or the file's subtitle track), made on a thread of their own.
    std::unique_ptr<SongLyrics> lyrics;

    // File, streams, and the reader filling the packet queues. Shared with the reader,
    // which may outlive the player when a read is stuck.
    std::shared_ptr<Demuxer> demuxShare = std::make_shared<Demuxer>();
    Demuxer& demux = *demuxShare;
    // A CD+G song's graphics, read by a second reader into the picture queue (null for
    // a plain file, whose pictures come from demux).
    std::shared_ptr<Demuxer> pictureDemux;
    Demuxer& pictureSource() { return pictureDemux ? *pictureDemux : demux; }
    double pictureStartTime = 0.0;  // seconds; the picture's positions are counted from here
    AVStream* videoSt = nullptr;
    AVStream* audioSt = nullptr;
    double startTime = 0.0;  // seconds; positions are counted from here
    int64_t length100ns = -1;
    double frameDuration = kFallbackFrameDuration;

    // ---- Decoder threads (decoding.cpp) -----------------------------------------------
    void videoLoop();
    void audioLoop();
    void switchSoundTrack(int track);  // the sound decoder's thread
    // The sound decoder's thread: the track to switch to now, or -1 (none wanted, or
    // not yet: see decoding.cpp).
    int dueSwitch(double decodedTo);
    Decoder viddec;
    Decoder auddec;
    FrameQueue pictq;
    // The size the main thread shows pictures at (setPictureSize): the picture decoder
    // converts to it, except sharp pixels, which the platform enlarges itself.
    std::atomic<PictureSize> pictureSize{PictureSize{}};
    // Until then, the rectangle they will most likely be drawn into (setPictureArea).
    std::atomic<PictureSize> pictureArea{PictureSize{}};
    std::atomic<bool> pictureAreaKeepsShape{false};
    // The main thread uploads pictures as decoded (setPicturesAsDecoded).
    std::atomic<bool> picturesAsDecoded{false};
    bool sharpPixels() const { return videoSt && videoSt->codecpar->codec_id == AV_CODEC_ID_CDGRAPHICS; }
    std::atomic<int64_t> framesDecoded{0};
    // The sound tracks (demux.soundq[i] holds soundStreams[i]'s packets) and the
    // decoders of those not playing; the playing one's is in auddec.
    std::vector<AVStream*> soundStreams;
    std::vector<std::string> soundTitles;  // each track's own name (soundTrackTitle), read at the open
    std::vector<CodecPtr> soundCodecs;
    int decodedTrack = 0;       // the sound decoder's thread: the track it decodes
    int decodedGeneration = 0;  // the sound decoder's thread: switches made
    int generationFrames = 0;   // the sound decoder's thread: frames queued since the last switch
    double switchFrom = 0.0;    // frames of the new track ending before this are dropped,
    int switchSerial = -1;      // while the sound's serial is still this one
    // Decoded sound, in two lanes: a switch decodes the new track into the lane the
    // mix does not play from, so the mix can fade from what it plays to it.
    FrameQueue soundLanes[2];
    int writeLane = 0;  // the sound decoder's thread

    // ---- The sound choice (main thread asks, the decoder and the mix follow) ---------
    SoundChoiceKind choiceKind = SoundChoiceKind::Track;
    int choiceCount = 1;
    std::atomic<int> choice{0};  // the track, or the channels (kBothChannels, kLeftOnly, kRightOnly)

    // ---- Sound (sound_mix.cpp; the device's thread after the open) ---------------------
    int pullSound(uint8_t* out, int len);
    bool fetchAudioFrame(SoundLaneReader& r);
    int readSound(uint8_t* dst, int frames);
    int readLane(SoundLaneReader& r, uint8_t* dst, int frames);
    bool startSwitchFade();
    int playOn(uint8_t* dst, int frames);
    void playSilence(uint8_t* dst, int frames);
    double laneAt(const SoundLaneReader& r) const;
    void finishSwitchFade();
    void applyChannels(uint8_t* samples, int frames);
    static int pullSamples(void* self, float* dst, int frames);
    void shifterWanted();  // main thread: makes the shifter once the key or the tempo moves
    // The host's fades on what the device is handed (hold, moveTo, fadeOut): the gain
    // moved frame by frame towards silence or full level; how many frames pullSound
    // may hand out now (all of len unless a fade out ends within it).
    int hostFadeLimit(int len);
    int hostFadeFrames() const;
    bool hostFadingOut() const;
    void applyHostFade(uint8_t* out, int frames);
    // The song's time the sound handed out now is heard at, as the clock would read it
    // without the device's latency.
    double latencyInSong() const;
    // Sound whose device went away (main thread): the player takes it itself, as fast
    // as the device would, so the clock and the end run on as before.
    void pullWithoutDevice();
    AVSampleFormat deviceFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout deviceLayout{};
    int deviceFrameBytes = 0;
    double latencySeconds = 0.0;
    SoundLaneReader lanes[2];
    int playLane = 0;         // the lane the mix plays from
    int fadeFramesDone = -1;  // frames of the switch's crossfade made; -1: none running
    int fadeWaitFrames = 0;   // frames the playing lane plays on before the fade starts
    // The song's time of the next sample the mix hands out, whether it comes from a
    // lane or is silence before late sound; the clock follows it. NAN until the mix has
    // placed the serial mixSerial on the song's time.
    double mixAt = NAN;
    int mixSerial = -1;
    bool mixStarting = true;              // nothing of this serial (or of a switch without a fade) played yet
    bool mixLeadIn = false;               // silence before late sound is being played
    std::atomic<double> mixedTo{NAN};     // mixAt, for the decoder's switch point
    std::atomic<int> mixedGeneration{0};  // the switch whose sound the mix plays, its fade done
    int playedChannels = kBothChannels;   // the channels now heard
    int fadeFromChannels = kBothChannels;
    int channelFadeDone = -1;    // frames of a channel change's crossfade made; -1: none
    std::vector<float> fadeBuf;  // the old lane's sound during a switch's crossfade
    // The chain plays at the starting choice's loudness gain; the mix lifts or lowers
    // each other choice by its own gain over that one, so a switch's crossfade also
    // crosses from one gain to the other. The factors move smoothly to a measurement
    // that ends after the song has started.
    float choiceGainFactor(int choice) const;
    float followGain(float now, float target) const;
    int startChoice = 0;
    float modeFactor[kChannelChoices] = {1.0f, 1.0f, 1.0f};
    std::atomic<int> audioDrainedSerial{0};
    std::atomic<double> audioEnd{0.0};
    std::atomic<double> lastPullAt{0.0};  // when pullSound last handed sound out
    // The host's key and level, set on the main thread, read on the device's.
    std::atomic<int> soundKey{0};
    std::atomic<int> soundVolumeDb{0};
    // Pitch shift and gain after the resampler (packed float devices only).
    SoundChain chain;
    bool chainReady = false;
    bool shifterStarted = false;  // main thread
    std::vector<float> chainOut;
    // The song's loudness, measured in the background from the open on; its gain goes
    // into the chain.
    std::unique_ptr<BackgroundLoudness> loudness;
    // The host's hold and stop, asked on the main thread and faded on the device's.
    std::atomic<bool> soundHeld{false};      // fade out, then hand out nothing
    std::atomic<int> stopFadeMs{-1};         // fadeOut's fade; -1 while not stopping
    std::atomic<int> fadeInSerial{-1};       // moveTo: silence until this serial, which fades in
    std::atomic<bool> soundFadedOut{false};  // a fade out asked has ended (device's thread)
    float hostGain = 1.0f;                   // the device's thread
    int clockTempo = 100;                    // the device's thread: the clock's speed, in percent
    std::atomic<bool> soundLost{false};      // set by soundDeviceLost, main thread
    bool pullingItself = false;              // main thread: takes its own sound since the loss
    double pulledUpTo = 0.0;                 // on videoNowSeconds(): the sound is taken up to here
    std::vector<uint8_t> discardBuf;

    // ---- Playback state and the clock every picture follows ---------------------------
    double masterClock() const { return clockGet(clock); }
    // The serial of the sound's packets (every track's queue follows the same seeks).
    int soundSerial() const { return demux.soundq.empty() ? 0 : demux.soundq.front()->serial.load(); }
    std::atomic<bool> playing{false};
    std::atomic<bool> heldByHost{false};  // the host holds the song (hold): still playing to its owner
    // ---- The host's controls (host_controls.cpp; main thread) -------------------------
    void play();
    void pause();
    void seek(int ms);
    void hold(bool held);
    void moveTo(int ms);
    void moveNow(int ms, bool held);
    void fadeOut(int fadeMs);
    void holdReached();                // the hold's fade is done: the clock stands
    void followHost();                 // each advance: what a fade the device has made lets happen
    double fadeAskedAt = 0.0;          // when the hold's or the move's fade out was asked
    int pendingMoveMs = -1;            // a move waiting for the old place to fade out; -1: none
    int deferredSeekMs = 0;            // a seek asked while a stopped song fades
    int deferredSeekSerial = -1;       // its serial; -1: none waits
    std::atomic<int> soundTempo{100};  // percent, set on the main thread
    // The sound behind the picture (SoundSettings), in seconds: the clock the pictures
    // follow runs this far ahead of the sound heard.
    double soundDelay = 0.0;
    double soundClock() const { return masterClock() - soundDelay; }
    std::atomic<bool> failed{false};
    Clock clock;
    int seekSerial = 1;  // the serial the latest seek started (main thread)

    // ---- Picture timing (picture_timing.cpp; main thread) -----------------------------
    void refreshPicture();
    bool playedToEnd();
    int shownSerial = -1;
    double shownPts = 0.0;
    double shownDuration = 0.0;
    double shownAt = 0.0;
    uint64_t pictureNumber = 0;
    double lastAvOffset = 0.0;
};
