#!/bin/bash
# Journey: venues set the player up differently in data/config.csv. One player
# run per settings variant:
#   red    TextColorCode 1, VideoLayout 1 (picture in the band y 20 .. 459),
#          everything else shown: red ticker, opening line on the card, red
#          clock and red comments over the band.
#   blue   TextColorCode 2, VideoLayout 2 (no picture), ShowClock,
#          ShowProgress, ShowComments and ShowOpeningLine 0: blue ticker, no
#          opening line, a black playback screen with only what the guest
#          types, and a song that still ends by itself.
#   green  TextColorCode 3: green ticker, header and rule lines.
#   black  TextColorCode 7: black text, nothing of it visible on black.
source "$(dirname "$0")/lib.sh"
e2e_begin 360 "$@"

ink_red() { e2e_ink_is "$@" 'r > 200 && g < 40 && b < 40'; }
ink_green() { e2e_ink_is "$@" 'g > 200 && r < 40 && b < 40'; }
ink_blue() { e2e_ink_is "$@" 'b > 200 && r < 40 && g < 40'; }
# The ticker text at y 430, between the rule lines at y 420 and 450.
TICKER="0 431 640 16"

# ---------------------------------------------------------------------------
e2e_moment "red: start"
e2e_layout
e2e_long_song 01
e2e_setting TextColorCode 1
e2e_setting VideoLayout 1
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
# shellcheck disable=SC2086 # the area is four words
e2e_expect "ticker ink in (0, 431) .. (640, 447) is red" ink_red $TICKER
e2e_expect "header ink in (0, 0) .. (200, 18) is red" ink_red 0 0 200 18
e2e_expect "rule line at y 420 is red" e2e_avg_is 0 420 640 1 'r > 200 && g < 40 && b < 40'

e2e_moment "red: NEXT card"
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_expect "opening line at (130, 130) .. (510, 146)" e2e_has_ink 130 130 380 16
e2e_expect "the artist line at (130, 110) .. (430, 126) is red" e2e_red_ink 130 110 300 16

e2e_moment "red: song in the band"
in_band() {
    e2e_part "blue clip in (300, 190) .. (640, 235)" test "$(e2e_song_colour)" = blue &&
        e2e_part "picture from y 20: (0, 20) .. (640, 23) lit" e2e_gt "$(e2e_lit_mean 0 20 640 3)" 0.15 &&
        e2e_part "picture to y 459: (0, 457) .. (640, 460) lit" e2e_gt "$(e2e_lit_mean 0 457 640 3)" 0.15 &&
        e2e_part "black strip (0, 0) .. (390, 20)" e2e_is_dark 0 0 390 20 &&
        e2e_part "black strip (0, 460) .. (640, 480)" e2e_is_dark 0 460 640 20 &&
        e2e_part "no NEXT card" e2e_not e2e_next_card
}
e2e_wait_for 16 "picture in the band y 20 .. 459, black strips y 0 .. 19 (left of the clock) and 460 .. 479" in_band
e2e_expect "the clock at (400, 0) .. (640, 16) is red" e2e_red_ink 400 0 240 16
e2e_expect "the progress bar in (350, 30) .. (580, 58)" e2e_progress
# In the first 6.7 s of the 120 s clip a comment starts in one frame of 41.
e2e_wait_for 15 "red comments in the lanes at y 60 .. 176" e2e_red_ink 0 60 640 116 0.001
e2e_key Escape
e2e_wait_for 10 "waiting screen after Escape" e2e_waiting_screen
e2e_stop_player

# ---------------------------------------------------------------------------
e2e_moment "blue: start"
e2e_layout
e2e_long_song 01
e2e_setting TextColorCode 2
e2e_setting VideoLayout 2
e2e_setting ShowClock 0
e2e_setting ShowProgress 0
e2e_setting ShowComments 0
e2e_setting ShowOpeningLine 0
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
# shellcheck disable=SC2086
e2e_expect "ticker ink in (0, 431) .. (640, 447) is blue" ink_blue $TICKER

e2e_moment "blue: NEXT card without the opening line"
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_expect "the artist line at (130, 110) .. (430, 126) is blue" e2e_blue_ink 130 110 300 16
e2e_expect "no opening line at (130, 130) .. (510, 146)" e2e_not e2e_has_ink 130 130 380 16

e2e_moment "blue: long song without picture or overlays"
e2e_wait_for 16 "black playback screen" eval 'e2e_lt "$(e2e_lit_mean 0 0 640 480)" 0.01 && ! e2e_next_card'
# Comments would start in one frame of 41 during the first 6.7 s of the clip.
e2e_holds 7 "no picture, clock, progress bar or comments: all black" e2e_is_dark 0 0 640 480
# The screen is the playback screen all the same: the entry and the banner show.
e2e_key Return 0 0
e2e_shot entry
e2e_expect "blue entry digits at (0, 0) and (45, 0)" \
    eval 'ink_blue 0 0 9 16 && ink_blue 45 0 9 16'
e2e_key 0 2 Return
e2e_wait_for 3 "blue banner line at (150 .. 270, 10), right of the entry" ink_blue 150 10 120 16

e2e_moment "blue: reserved song plays without picture and ends by itself"
e2e_key Escape
e2e_wait_for 8 "NEXT card of song 2" e2e_next_card
e2e_wait_for 16 "the card gives way to a black screen" e2e_is_dark 0 0 640 480
started=$EPOCHREALTIME
e2e_holds 5 "song 2 plays on a black screen" e2e_is_dark 0 0 640 480
# 9 s of clip and then the 4.2 s pause.
e2e_wait_for 14 "waiting screen after song 2" e2e_waiting_screen
took=$(e2e_elapsed "$started")
e2e_log "waiting screen $took s after song 2 began (9 s clip + 4.2 s)"
e2e_gt "$took" 11 || e2e_fail "song 2 ended after $took s, before its 9 s clip had played"
e2e_stop_player

# ---------------------------------------------------------------------------
e2e_moment "green: waiting screen"
e2e_layout
e2e_setting TextColorCode 3
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
# shellcheck disable=SC2086
e2e_expect "ticker ink in (0, 431) .. (640, 447) is green" ink_green $TICKER
e2e_expect "header ink in (0, 0) .. (200, 18) is green" ink_green 0 0 200 18
e2e_expect "rule line at y 420 is green" e2e_avg_is 0 420 640 1 'g > 200 && r < 40 && b < 40'
e2e_expect "date and time at (0, 460) is green" ink_green 0 460 300 18
e2e_stop_player

# ---------------------------------------------------------------------------
e2e_moment "black: waiting screen"
e2e_layout
e2e_setting TextColorCode 7
e2e_start
e2e_wait_for 6 "title logo in (120, 160) .. (520, 280)" e2e_has_ink 120 160 400 120
e2e_wait_for 12 "black screen after the logo" e2e_is_dark 0 0 640 480
curtain() {
    local r g b
    read -r r g b <<<"$(e2e_pixel 20 36)"
    ((r > g + 30 && r > b + 10))
}
e2e_wait_for 10 "the first slide (red curtain at (20, 36))" curtain
sleep 1
e2e_shot black_text
e2e_expect "the slide fills y 30 .. 419" e2e_gt "$(e2e_mean 0 40 640 370)" 0.05
e2e_expect "no header or notice ink in y 0 .. 29" e2e_is_dark 0 0 640 30
e2e_expect "no rule lines, ticker or clock ink in y 420 .. 479" e2e_is_dark 0 420 640 60
e2e_alive || e2e_fail "the player ended"
e2e_pass
