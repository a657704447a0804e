#include "screens/next_screen.h"

#include <cstdio>

#include "selection/song_key.h"

namespace {

constexpr int kLargeRestY = 40;
constexpr int kSmallRestY[4] = {230, 290, 350, 410};
constexpr int kFramesAtRest = 600;
constexpr float kEmblemRadiansPerFrame = 0.02617994f;  // 1.5 degrees: a turn in 240 frames
constexpr int kEmblemHalfTurnFrames = 120;
// The key chosen with the song stands left of the length line: "キー ♯2" is 64 px, and
// right of the length the panel ends.
constexpr int kLengthX = 420;
constexpr int kKeyLineX = 340;

bool cardAtRest(const NextCardState& n) {
    return n.BackY[3] == kSmallRestY[3];
}

// The emblem is added onto the picture within the mask, so the mask must be drawn before it and
// removed after it, or later drawing would be masked too.
void drawEmblem(int& emblemFrames, const Resources& r, Platform& p) {
    ++emblemFrames;
    p.createMaskScreen();
    p.drawMask(0, 0, r.MenuBackMask);
    p.setBlendMode(BlendAdd, 255);
    const int frames = emblemFrames;
    p.drawImageRotated(320, 95, 370, 116, 1.0, frames * kEmblemRadiansPerFrame, r.MenuBackOverImage, true);
    p.drawImageRotated(320, 95, 370, 116, 1.0, (frames - kEmblemHalfTurnFrames) * kEmblemRadiansPerFrame,
                       r.MenuBackOverImage, true);
    p.setBlendMode(BlendNone, 0);
    p.deleteMaskScreen();
}

void drawTexts(const NextCardState& n, const VideoState& v, const QueueState& q, const Settings& set,
               const Resources& r, Platform& p, Color ink) {
    char line[kTextBufferSize + 64];

    p.drawText(130, n.BackLargeY + 20, "NEXT", ink);
    std::snprintf(line, sizeof line, "%s", q.NowPlayingRecord.Title);
    p.drawTextWithFont(190, n.BackLargeY + 20, line, ink, r.LargeFont);
    // アーティスト　：　%s
    std::snprintf(line, sizeof line,
                  "\x83"
                  "A\x81[\x83"
                  "e\x83"
                  "B\x83X\x83g\x81@\x81"
                  "F\x81@%s",
                  q.NowPlayingRecord.Artist);
    p.drawText(130, n.BackLargeY + 70, line, ink);
    for (int k = 0; k < 4; ++k) {
        if (!isFilled(q.WaitPlayingRecord[k].Title)) continue;
        std::snprintf(line, sizeof line, "      %s", q.WaitPlayingRecord[k].Title);
        p.drawText(130, n.BackY[k] + 10, line, ink);
    }
    static constexpr const char* kSlotDigits[4] = {"1", "2", "3", "4"};
    for (int k = 0; k < 4; ++k) p.drawText(130, n.BackY[k] + 10, kSlotDigits[k], ink);
    if (set.ShowOpeningLine == 1) {
        // 歌いだし　    ：　%s
        std::snprintf(line, sizeof line,
                      "\x89\xCC\x82\xA2\x82\xBE\x82\xB5\x81@    \x81"
                      "F\x81@%s",
                      q.NowPlayingRecord.OpeningLine);
        p.drawText(130, n.BackLargeY + 90, line, ink);
    }
    formatLengthLine(v, line, sizeof line);
    p.drawText(kLengthX, n.BackLargeY + 130, line, ink);
    if (q.NowPlayingKey != 0) {
        formatKeyText(q.NowPlayingKey, line, sizeof line);
        p.drawText(kKeyLineX, n.BackLargeY + 130, line, ink);
    }
}

}  // namespace

// The tests run in turn on the already reduced y, so one frame can take several steps: 81 px from
// rest goes to 71, 66, then 64. Within 30 px only single pixels are left, which slows the panel to
// a stop. The last test holds a panel at rest in place.
int movePanel(int y, int rest) {
    if (y >= rest + 31) y -= 10;
    if (y >= rest + 71 && y <= rest + 110) y -= 5;
    if (y >= rest + 41 && y <= rest + 70) y -= 2;
    if (y >= rest && y <= rest + 40) y -= 1;
    if (y <= rest) y = rest;
    return y;
}

bool nextStep(NextCardState& n, int& emblemFrames, VideoState& v, SongVideo& song, QueueState& q,
              const Settings& set, const Resources& r, Platform& p, Color ink) {
    // This sees where the last frame left the panels, so counting starts in the frame after they
    // arrive.
    if (cardAtRest(n)) ++n.NextFrames;
    if (n.VideoOpened == 0 && cardAtRest(n)) {
        song.VideoHandle = p.openVideo(q.NowPlayingRecord.VideoPath);
        n.VideoOpened = 1;
    }
    // The length line changes as soon as the open has finished (in this same frame
    // when the platform opens at once); until then it shows what it showed.
    if (n.VideoOpened == 1 && n.VideoMeasured == 0 && p.videoStatus(song.VideoHandle) != kVideoOpening) {
        measureVideoLength(v, p.videoLength(song.VideoHandle));
        n.VideoMeasured = 1;
    }

    // Drawn with whatever blending the previous frame left in force.
    p.drawImageStretched(0, 0, 641, 481, r.WaitBackImage, true);

    n.BackLargeY = movePanel(n.BackLargeY, kLargeRestY);
    for (int k = 0; k < 4; ++k) n.BackY[k] = movePanel(n.BackY[k], kSmallRestY[k]);

    if (n.BackLargeY != kLargeRestY) p.setBlendMode(BlendAlpha, 128);  // half transparent while moving
    p.drawImage(120, n.BackLargeY, r.BackLargeImage, true);
    for (int k = 0; k < 4; ++k) p.drawImage(120, n.BackY[k], r.BackImage, true);
    // Full opacity is set again before the texts, which would otherwise be half transparent while
    // the panels move.
    p.setBlendMode(BlendAlpha, 255);

    if (cardAtRest(n)) drawEmblem(emblemFrames, r, p);
    drawTexts(n, v, q, set, r, p, ink);

    if (n.NextFrames < kFramesAtRest) return false;
    // An unmeasured video holds the card until NextFrames reaches 1200, then is given up.
    if (n.VideoMeasured == 0) {
        if (n.NextFrames < kFramesAtRest + kOpenGraceFrames) return false;
        // Still not open: the song goes on as one whose video cannot be opened.
        p.releaseVideo(song.VideoHandle);
        song.VideoHandle = -1;
        measureVideoLength(v, -1);
    }
    // This also clears the open and measured flags and the frame count, so the next card opens its
    // own video.
    n = NextCardState{};  // the panels back at their start
    chooseNextSlot(q);
    return true;
}
