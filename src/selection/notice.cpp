#include "selection/notice.h"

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

// Draws the running notice at (x, y) if its kind is shown on this screen (1 to
// lastKind); true in the frame in which it ends.
bool noticeStep(NoticeState& n, Platform& p, Color ink, int x, int y, int lastKind) {
    if (n.NoticeFrames >= kNoticeShowFrames) {
        raiseNotice(n, 0);
        return true;
    }
    if (n.NoticeKind >= 1 && n.NoticeKind <= lastKind) {
        p.drawText(x, y, kNoticeTexts[n.NoticeKind], ink);
        ++n.NoticeFrames;
    }
    return false;
}

}  // namespace

void raiseNotice(NoticeState& n, int kind) {
    n.NoticeKind = kind;
    n.NoticeFrames = 0;
}

// The full-queue notice (kind 3) is not drawn here: it waits for a song.
void noticeStepWaiting(NoticeState& n, Platform& p, Color ink) {
    noticeStep(n, p, ink, 400, 0, 2);
}

bool noticeStepPlaying(NoticeState& n, Platform& p, Color ink) {
    return noticeStep(n, p, ink, 0, 20, 3);
}
