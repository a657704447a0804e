#include "selection/reservation_queue.h"

#include <cstdio>

namespace {

constexpr int kBannerShowFrames = 300;

// Banner lines by slot; the digits are full-width. Slot 4 has four ASCII spaces
// where the others have two ideographic ones, as the venue has always shown it.
constexpr const char* kBannerFormats[kSlotCount] = {
    "\x97\x5C\x96\xF1\x82P\x81@\x81@%s",  // 予約１　　%s
    "\x97\x5C\x96\xF1\x82Q\x81@\x81@%s",  // 予約２　　%s
    "\x97\x5C\x96\xF1\x82R\x81@\x81@%s",  // 予約３　　%s
    "\x97\x5C\x96\xF1\x82S    %s",        // 予約４    %s
    "\x97\x5C\x96\xF1\x82T\x81@\x81@%s",  // 予約５　　%s
};

}  // namespace

StepResult reserveSong(QueueState& q, BannerState& b, NoticeState& n, int number, int key, Platform& p) {
    const bool queueFull = q.NextSlot >= kSlotCount;
    SongRecord* target = queueFull ? nullptr : &q.WaitPlayingRecord[q.NextSlot];

    // A full queue still reads up to the number's row, but keeps no record.
    if (LookupSong(presentAndPump(p), number, target) == LookupResult::CatalogueMissing) {
        return StepResult::CatalogueMissing;
    }
    if (target) {
        q.WaitPlaying[q.NextSlot] = number;
        q.WaitPlayingKey[q.NextSlot] = key;
    }

    // Later checks override the notice of earlier ones: full queue, then 0000,
    // then not registered.
    int notice = 0;
    if (target && !isFilled(target->Title)) {
        notice = 2;
        q.WaitPlaying[q.NextSlot] = 0;
    }
    if (number == 0) notice = 1;
    if (queueFull) notice = 3;
    if (target && notice != 0) q.WaitPlayingKey[q.NextSlot] = 0;  // a refused number drops its key

    // Refused: BannerOn stays behind the notice and ends with it. Confirmed (notice
    // 0): a notice still running from an earlier screen or song ends here, so the
    // banner runs its full 300 frames and NextSlot moves on after it.
    raiseNotice(n, notice);
    b.BannerOn = 1;
    b.BannerFrames = 0;
    return StepResult::Ok;
}

void bannerStep(QueueState& q, BannerState& b, const NoticeState& n, Platform& p, Color ink) {
    if (b.BannerOn == 1 && n.NoticeKind == 0 && q.NextSlot < kSlotCount) {
        ++b.BannerFrames;
        p.setBlendMode(BlendAlpha, 128);
        p.drawFilledBox(0, 0, 280, 40, Color{0, 0, 0});
        p.setBlendMode(BlendAlpha, 255);
        char line[kTextBufferSize + 32];
        std::snprintf(line, sizeof line, kBannerFormats[q.NextSlot], q.WaitPlayingRecord[q.NextSlot].Title);
        p.drawText(0, 10, line, ink);
    }
    if (b.BannerFrames >= kBannerShowFrames) {
        ++q.NextSlot;
        b.BannerOn = 0;
        b.BannerFrames = 0;
    }
}

AdvanceResult queueAdvance(QueueState& q, int videoHandle, Platform& p) {
    // Only a playing video keeps the song going: a finished, paused, unopenable or
    // failed one (0 or negative) ends it, so the evening never waits forever.
    if (p.videoStatus(videoHandle) > 0) return AdvanceResult::StillPlaying;

    p.seekVideo(videoHandle, 5000);

    AdvanceResult result = AdvanceResult::ToWaiting;
    if (q.WaitPlaying[0] == 0) {
        p.waitMs(4200);
    } else {
        result = AdvanceResult::ToNext;
        p.waitMs(2000);
        q.NowPlaying = q.WaitPlaying[0];
        q.NowPlayingKey = q.WaitPlayingKey[0];
        for (int k = 0; k + 1 < kSlotCount; ++k) {
            q.WaitPlaying[k] = q.WaitPlaying[k + 1];
            q.WaitPlayingKey[k] = q.WaitPlayingKey[k + 1];
        }
        q.WaitPlaying[kSlotCount - 1] = 0;
        q.WaitPlayingKey[kSlotCount - 1] = 0;

        // The records are read again for the new numbers, not moved.
        if (LookupSong(presentAndPump(p), q.NowPlaying, &q.NowPlayingRecord) ==
            LookupResult::CatalogueMissing) {
            return AdvanceResult::CatalogueMissing;
        }
        for (int k = 0; k + 1 < kSlotCount; ++k) {
            if (q.WaitPlaying[k] == 0) continue;
            if (LookupSong(presentAndPump(p), q.WaitPlaying[k], &q.WaitPlayingRecord[k]) ==
                LookupResult::CatalogueMissing) {
                return AdvanceResult::CatalogueMissing;
            }
        }
    }
    // An empty slot keeps no record, also on the way back to the waiting screen: a
    // refused number (0000 reads row 1) would otherwise be listed on a later card.
    for (int k = 0; k < kSlotCount; ++k) {
        if (q.WaitPlaying[k] == 0) emptyRecord(q.WaitPlayingRecord[k]);
    }
    return result;
}

void chooseNextSlot(QueueState& q) {
    q.NextSlot = kSlotCount;
    for (int k = 0; k < kSlotCount; ++k) {
        if (q.WaitPlaying[k] == 0) {
            q.NextSlot = k;
            break;
        }
    }
}
