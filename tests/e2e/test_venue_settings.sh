#!/bin/bash
# Journey: a venue sets green text, the letterbox video band and no comments.
# The waiting screen draws its text and rules in green; a song plays inside
# the band from y 20 to 460 with black strips above and below; Left Ctrl + D
# shows the red diagnostics column during the song.
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"
e2e_layout
cfg=$E2E_RUN/data/config.csv
# The value is the fourth column, at the end of its CR LF line.
LC_ALL=C sed -i -e '/TextColorCode/s/,0\r$/,3\r/' -e '/VideoLayout/s/,0\r$/,1\r/' \
    -e '/ShowComments/s/,1\r$/,0\r/' "$cfg"
LC_ALL=C grep -c $',3\r$\\|,1\r$\\|,0\r$' "$cfg" >/dev/null || e2e_fail "could not edit the settings"
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

green() { e2e_ink_is "$@" 'g > 200 && r < 20 && b < 20'; }
e2e_expect "rule line at y 420 is green" green 0 420 640 1
e2e_expect "header text is green" green 0 0 150 18
e2e_expect "ticker text is green" green 0 430 640 18

e2e_key Return
e2e_digits 0001
e2e_key Return
e2e_wait_for 15 "NEXT card" e2e_next_card

# The band: picture from y 20 to 459, black strips above (apart from the
# clock at x 400) and below.
in_band() {
    e2e_gt "$(e2e_mean 0 150 640 200)" 0.1 &&
        e2e_is_dark 0 0 390 20 &&
        e2e_is_dark 0 461 640 19 &&
        e2e_has_ink 400 0 240 18 &&
        ! e2e_next_card
}
e2e_wait_for 40 "video in the band" in_band
e2e_expect "the clock is green" green 400 0 240 18

# Left Ctrl + D: the overlay's first line, the video length in 100 ns units,
# is red at (0, 0) on the black strip.
xdotool keydown Control_L
sleep 0.05
xdotool keydown d
sleep 0.1
xdotool keyup d
sleep 0.05
xdotool keyup Control_L
red() { e2e_ink_is "$@" 'r > 200 && g < 20 && b < 20'; }
e2e_wait_for 3 "diagnostics column" red 0 0 100 18
e2e_alive || e2e_fail "the player ended"
e2e_pass
