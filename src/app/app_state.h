// Everything the player keeps, for the whole run: one plain struct per subsystem,
// gathered in AppState, owned by the frame loop and passed by reference.
#pragma once

#include <cstdint>

#include "datafiles/settings.h"
#include "datafiles/song_record.h"
#include "platform/platform.h"

enum ScreenStateCode : int { Logo = 0, Waiting = 1, Next = 2, Playing = 3 };

// Images, the mask and the font, loaded once at start-up and never released.
struct Resources {
    int LogoImage = -1;
    int SlideImages[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int WaitBackImage = -1;
    int BackImage = -1;
    int BackLargeImage = -1;
    int MenuBackMask = -1;
    int MenuBackOverImage = -1;
    int PlayPlaceImages[6] = {-1, -1, -1, -1, -1, -1};
    int LargeFont = -1;
};

constexpr int kEmptyDigit = 100;

// Number entry and the notice line.
struct EntryState {
    int EntryOpen = 0;
    int EntryCursor = 0;  // 0 thousands ... 3 units
    int EntryDigits[4] = {kEmptyDigit, kEmptyDigit, kEmptyDigit, kEmptyDigit};
    int NoticeKind = 0;  // 0 none, 1 number 0, 2 not registered, 3 queue full
    int NoticeFrames = 0;
};

constexpr int kSlotCount = 5;

// The song announced or playing and the five reservation slots. Index k holds
// slot k + 1 (WaitPlaying[0] is WaitPlaying1); number 0 marks an empty slot.
struct QueueState {
    int WaitPlaying[kSlotCount] = {};
    SongRecord WaitPlayingRecord[kSlotCount];
    int NowPlaying = 0;
    SongRecord NowPlayingRecord;
    int NextSlot = 0;  // slot the next reservation fills, 0..4; 5 when all are taken
    int BannerOn = 0;
    int BannerFrames = 0;
};

// Title logo and waiting-screen counters; none is reset between songs.
struct WaitingScreenState {
    int LogoFrames = 0;
    int LogoBrightness = 0;
    int TickerX = 650;
    int TickerFrames = 0;
    int SlideFrames = 0;
    int SlideIndex = 0;
};

// The NEXT card: the panels start 441 px below their rest positions.
struct NextCardState {
    int BackLargeY = 481;
    int BackY[4] = {671, 731, 791, 851};  // BackY1 ... BackY4
    int NextFrames = 0;
    int VideoOpened = 0;
    int EmblemFrames = 0;  // never reset: each card turns on from where the last stopped
};

// The song's video and its measured length.
struct VideoState {
    int VideoHandle = 0;     // 0: no video open
    int64_t VideoLength = 0;  // 100 ns units
    int32_t PlayTotalSec = 0;  // milliseconds, despite its name
    int32_t PlaySec = 0;
    int32_t PlayMinMin = 0;
    int32_t PlayMinSec = 0;
    int VideoStarted = 0;
    int32_t VideoPosition = 0;  // ms, read at the end of every Playing frame
};

struct CommentLane {
    int CommentId = 0;  // 0: the lane is free
    int CommentX = 0;
};

constexpr int kLaneCount = 6;

struct AppState {
    int ScreenState = Logo;
    int KeyLatch = 0;
    int DebugOverlay = 0;
    DateTime NowTime;
    Settings settings;
    Color TextColor{0, 0, 0};
    Resources resources;
    EntryState entry;
    QueueState queue;
    WaitingScreenState waiting;
    NextCardState next;
    VideoState video;
    CommentLane lanes[kLaneCount];
};

// What a step that may look up the catalogue hands back to the frame.
enum class StepResult { Ok, CatalogueMissing };
