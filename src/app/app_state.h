// Everything the player keeps, gathered by lifetime. Each module declares its own
// state; the frame loop owns one AppState and hands each step the pieces it uses.
#pragma once

#include "app/break_music_cues.h"
#include "comments/comment_lanes.h"
#include "datafiles/settings.h"
#include "screens/next_screen.h"
#include "screens/playback_screen.h"
#include "screens/resources.h"
#include "screens/video_values.h"
#include "screens/waiting_screen.h"
#include "selection/notice.h"
#include "selection/number_entry.h"
#include "selection/reservation_queue.h"

enum ScreenStateCode : int { Logo = 0, Waiting = 1, Next = 2, Playing = 3 };

// Lives for the whole run: set at start-up, never reset by a change of screen or
// the end of a song.
struct RunState {
    int ScreenState = Logo;
    int KeyLatch = 0;
    int DebugOverlay = 0;
    DateTime NowTime;
    Settings settings;
    Color TextColor{0, 0, 0};
    Resources resources;
    WaitingScreenState waiting;
    EntryState entry;
    NoticeState notice;
    QueueState queue;
    int EmblemFrames = 0;  // the emblem's angle: each card turns on from where the last stopped
    // The measured length and VideoPosition outlive their song: the next card shows
    // the old length while it slides in, and the next song's first frame reads the
    // old position.
    VideoState video;
    HostVolume volume;  // the host's level holds for the whole evening
    BreakMusicCues breakMusic;
};

// Lives for one song, from its NEXT card to the frame its video stops; that frame
// resets all of it at once.
struct SongState {
    NextCardState next;
    SongVideo video;
    BannerState banner;
    CommentLanes lanes;
    SongSound sound;  // the key and tempo: each singer starts in the original ones
};

struct AppState {
    RunState run;
    SongState song;
};
