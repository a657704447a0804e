#!/bin/bash
# Journey: full screen on a 1920 x 1080 television (WindowMode 1 on a display of
# that size). The 640 x 480 layout lies on the middle 1440 x 1080, black bars
# beside it; the screens' checks run on that area scaled back to 640 x 480. With
# VideoFit 1 a 16:9 1080p song fills the whole display, while the clock and the
# progress bar stay inside the 4:3 area.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=1920x1080x24
E2E_AREA=1440x1080+240+0
e2e_begin 300 "$@"
e2e_layout
e2e_setting WindowMode 1
e2e_setting VideoFit 1
e2e_setting ShowComments 0

# Song 0001: a 1080p clip, bright all over (a test pattern), 16:9.
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=1920x1080:r=30:d=20" -f lavfi -i "sine=f=440:sample_rate=32000:d=20" \
    -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -c:a aac -b:a 48k -ac 2 \
    "$E2E_RUN/video/song01.mp4" || e2e_fail "ffmpeg could not make the 1080p clip"

# e2e_full_lit X Y W H: the mean lit value of a region of the whole display.
full_lit() {
    convert "$E2E_FULL" -crop "$3x$4+$1+$2" +repage -separate -evaluate-sequence max -format '%[fx:mean]' info:
}
bars_dark() { e2e_lt "$(full_lit 0 0 240 1080)" 0.02 && e2e_lt "$(full_lit 1680 0 240 1080)" 0.02; }
bars_lit() { e2e_gt "$(full_lit 0 0 240 1080)" 0.2 && e2e_gt "$(full_lit 1680 0 240 1080)" 0.2; }
playing() { e2e_clock && e2e_progress && ! e2e_next_card; }

e2e_start
e2e_moment "waiting screen on the whole display"
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
size=$(identify -format '%wx%h' "$E2E_FULL")
[ "$size" = 1920x1080 ] || e2e_fail "the window is $size, not the display's 1920x1080"
e2e_expect "the bars beside the 4:3 area are black" bars_dark
# The header is drawn at the display's scale: its ink reaches rows a 640 x 480
# picture blown up could not tell apart (text 2.25 times the height of 16 px).
e2e_expect "header ink in the area's top left" e2e_has_ink 0 0 200 20

e2e_moment "NEXT card"
e2e_choose 0001
e2e_wait_for 20 "NEXT card" e2e_next_card
e2e_expect "the bars stay black under the NEXT card" bars_dark

e2e_moment "a 1080p song on the whole display"
# The NEXT card stands 667 frames; at this size a loaded machine draws them slower
# (E2E_CARD_SECONDS: longer where the CPU draws the GPU canvas's frames).
e2e_wait_for "${E2E_CARD_SECONDS:-40}" "song 1 playing" playing
e2e_shot song
e2e_expect "the 16:9 picture fills the display beside the 4:3 area" bars_lit
e2e_expect "the clock in the 4:3 area" e2e_clock
e2e_expect "the progress bar in the 4:3 area" e2e_progress

e2e_moment "the song ends with Escape"
e2e_key Escape
e2e_wait_for 10 "waiting screen again" e2e_waiting_screen
e2e_expect "the bars are black again" bars_dark
e2e_pass
