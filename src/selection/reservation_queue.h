// The five reservation slots: reserving during a song, the banner that confirms it,
// the advance when a song's video stops, and the slot the next reservation fills.
#pragma once

#include "datafiles/catalogue.h"
#include "datafiles/song_record.h"
#include "selection/notice.h"

constexpr int kSlotCount = 5;

// Lives for the whole run. The song announced or playing and the five reservation
// slots. Index k holds slot k + 1 (WaitPlaying[0] is WaitPlaying1); number 0 marks
// an empty slot. Each song keeps the key it was chosen with (0 the original): a
// slot's key moves with its number.
struct QueueState {
    int WaitPlaying[kSlotCount] = {};
    SongRecord WaitPlayingRecord[kSlotCount];
    int WaitPlayingKey[kSlotCount] = {};
    int NowPlaying = 0;
    SongRecord NowPlayingRecord;
    int NowPlayingKey = 0;  // the key the announced song starts in
    int NextSlot = 0;       // slot the next reservation fills, 0..4; 5 when all are taken
};

// Lives for one song: the end of a song takes a banner still showing with it.
struct BannerState {
    int BannerOn = 0;  // also 1 while a refused reservation's notice shows: no entry then
    int BannerFrames = 0;
};

// A complete number submitted on the playback screen, with the key chosen for it; a
// refused number keeps no key.
StepResult reserveSong(QueueState& q, BannerState& b, NoticeState& n, int number, int key, Platform& p);

// Every Playing frame, before the notice step: the confirming banner for 300 frames.
void bannerStep(QueueState& q, BannerState& b, const NoticeState& n, Platform& p, Color ink);

enum class AdvanceResult { StillPlaying, ToWaiting, ToNext, CatalogueMissing };

// Every Playing frame, after the comments and the overlay. Once the video has
// stopped it moves it to 5000 ms and ends the song: back to the waiting screen
// after 4200 ms when slot 1 is empty, otherwise after 2000 ms slot 1's song becomes
// the one announced and the others move down, each with its key.
AdvanceResult queueAdvance(QueueState& q, int videoHandle, Platform& p);

// When the NEXT card ends: the first empty slot.
void chooseNextSlot(QueueState& q);
