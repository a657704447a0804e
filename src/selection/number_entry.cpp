#include "selection/number_entry.h"

#include <cstdio>

#include "datafiles/catalogue.h"
#include "selection/reservation_queue.h"

namespace {

constexpr int kNoticeShowFrames = 300;

// Notice texts by NoticeKind.
constexpr const char* kNoticeTexts[4] = {
    "",
    // 0000は選曲できません
    "0000\x82\xCD\x91I\x8B\xC8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1",
    // 曲が登録されていません
    "\x8B\xC8\x82\xAA\x93o\x98^\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1",
    // 予約が一杯なので選曲できません
    ("\x97\x5C\x96\xF1\x82\xAA\x88\xEA\x94t\x82\xC8\x82\xCC\x82\xC5\x91I\x8B\xC8\x82\xC5\x82\xAB\x82\xDC"
     "\x82\xB9\x82\xF1"),
};

// Digit keys in the order they are examined: 0 first, so the lowest digit wins.
constexpr int kDigitKeys[10] = {Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9};

struct EntryLayout {
    int digitX[4];
    int dashX[3];
    int y;
};
constexpr EntryLayout kWaitingLayout{{481, 526, 571, 616}, {503, 548, 593}, 460};
constexpr EntryLayout kPlayingLayout{{0, 45, 90, 135}, {22, 67, 112}, 0};

bool entryComplete(const EntryState& e) { return e.EntryDigits[3] != kEmptyDigit; }

int enteredNumber(const EntryState& e) {
    return e.EntryDigits[0] * 1000 + e.EntryDigits[1] * 100 + e.EntryDigits[2] * 10 + e.EntryDigits[3];
}

// Enter opens a closed entry, cancels an incomplete one; a complete one is handed
// back as the submitted number (-1 when nothing was submitted).
int enterKey(AppState& s, Platform& p) {
    EntryState& e = s.entry;
    if (!p.keyDown(KeyEnter) || s.KeyLatch != 0) return -1;
    if (!e.EntryOpen) {
        e.EntryOpen = 1;  // the opening press never submits, even four kept digits
        s.KeyLatch = 1;
        return -1;
    }
    if (!entryComplete(e)) {
        clearAndCloseEntry(e);
        s.KeyLatch = 1;
        return -1;
    }
    return enteredNumber(e);  // the outcome of a submission leaves KeyLatch at 0
}

void digitKeys(AppState& s, Platform& p) {
    EntryState& e = s.entry;
    if (!e.EntryOpen) return;
    for (int digit = 0; digit < 10; ++digit) {
        if (p.keyDown(kDigitKeys[digit]) && s.KeyLatch == 0) {
            e.EntryDigits[e.EntryCursor] = digit;
            s.KeyLatch = 1;
            e.EntryCursor = (e.EntryCursor + 1) % 4;  // a fifth digit overwrites the thousands
            return;
        }
    }
}

void drawEntry(const AppState& s, Platform& p, const EntryLayout& layout) {
    const EntryState& e = s.entry;
    if (!e.EntryOpen) return;
    for (int x : layout.dashX) p.drawText(x, layout.y, "-", s.TextColor);
    char digit[16];
    for (int i = 0; i < 4; ++i) {
        if (e.EntryDigits[i] == kEmptyDigit) continue;
        std::snprintf(digit, sizeof digit, "%d", e.EntryDigits[i]);
        p.drawText(layout.digitX[i], layout.y, digit, s.TextColor);
    }
}

// Draws the running notice at (x, y) if its kind is shown on this screen (1 to
// lastKind); true in the frame in which it ends.
bool noticeStep(AppState& s, Platform& p, int x, int y, int lastKind) {
    EntryState& e = s.entry;
    if (e.NoticeFrames >= kNoticeShowFrames) {
        raiseNotice(e, 0);
        return true;
    }
    if (e.NoticeKind >= 1 && e.NoticeKind <= lastKind) {
        p.drawText(x, y, kNoticeTexts[e.NoticeKind], s.TextColor);
        ++e.NoticeFrames;
    }
    return false;
}

}  // namespace

void raiseNotice(EntryState& e, int kind) {
    e.NoticeKind = kind;
    e.NoticeFrames = 0;
}

void clearAndCloseEntry(EntryState& e) {
    for (int& d : e.EntryDigits) d = kEmptyDigit;
    e.EntryCursor = 0;
    e.EntryOpen = 0;
}

// The full-queue notice (kind 3) is not drawn here: it waits for a song.
void noticeStepWaiting(AppState& s, Platform& p) { noticeStep(s, p, 400, 0, 2); }

void noticeStepPlaying(AppState& s, Platform& p) {
    if (noticeStep(s, p, 0, 20, 3)) s.queue.BannerOn = 0;
}

StepResult entryStepWaiting(AppState& s, Platform& p) {
    EntryState& e = s.entry;
    int number = enterKey(s, p);
    if (number >= 0) {
        SongRecord& record = s.queue.NowPlayingRecord;
        if (LookupSong(p, number, &record) == LookupResult::CatalogueMissing) {
            return StepResult::CatalogueMissing;
        }
        clearAndCloseEntry(e);
        if (number == 0 || !anyFieldFilled(record)) {
            raiseNotice(e, number == 0 ? 1 : 2);  // 0000 always ends in notice 1
            emptyRecord(record);
        } else {
            s.ScreenState = Next;
            p.waitMs(2000);
        }
    }

    if (p.keyDown(KeyEscape) && s.KeyLatch == 0) {
        e.EntryOpen = 0;  // digits and cursor are kept for the next opening
        s.KeyLatch = 1;
        return StepResult::Ok;
    }
    digitKeys(s, p);
    drawEntry(s, p, kWaitingLayout);
    return StepResult::Ok;
}

StepResult entryStepPlaying(AppState& s, Platform& p) {
    int number = enterKey(s, p);
    if (number >= 0 && reserveSong(s, p, number) == StepResult::CatalogueMissing) {
        return StepResult::CatalogueMissing;
    }
    digitKeys(s, p);
    drawEntry(s, p, kPlayingLayout);
    return StepResult::Ok;
}
