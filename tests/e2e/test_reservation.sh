#!/bin/bash
# Journey: while song 1 plays, a guest reserves song 2. The banner confirms
# it for about five seconds; when song 1's video ends by itself the NEXT card
# announces song 2, which plays to its end, and the waiting screen returns.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
e2e_layout
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

# Title ink on the card: "夜明けのメロディ" (8 characters) is wider than
# "春風ステップ" (6) in the 30 px title font.
# (the panel's gold edge at x 517 stays outside the measured area)
card_title_width() { e2e_ink_width 190 60 310 32; }

e2e_key Return
e2e_digits 0001
e2e_key Return
e2e_wait_for 15 "NEXT card for song 1" e2e_next_card
width1=$(card_title_width)
e2e_log "song 1 title is $width1 px wide"
e2e_wait_for 40 "song 1 playing" e2e_playing

# The entry on the playback screen shows its digits at the top left.
e2e_key Return 0 0
e2e_shot entry
e2e_expect "entry digits at the top left" eval 'e2e_has_ink 0 0 9 16 && e2e_has_ink 45 0 9 16'
e2e_key 0 2 Return
# The banner: a half-dark box over (0, 0) .. (280, 40) with the slot line at y 10.
banner_shown() {
    e2e_has_ink 0 10 270 16 &&
        e2e_lt "$(e2e_mean 0 0 280 40)" "$(awk -v m="$(e2e_mean 290 0 100 40)" 'BEGIN { print m * 0.85 + 0.02 }')"
}
e2e_wait_for 3 "reservation banner" banner_shown
# a notice would be drawn at (0, 20), its lower half below the banner's line
e2e_expect "no notice for a registered song" e2e_not e2e_has_ink 0 28 300 8

# Song 1's video (8 s) ends by itself; the reserved song is announced.
e2e_wait_for 40 "NEXT card for the reserved song" e2e_next_card
width2=$(card_title_width)
e2e_log "song 2 title is $width2 px wide"
(( width2 + 30 < width1 )) || e2e_fail "the card does not announce song 2 ($width2 vs $width1 px)"
e2e_expect "slot 1 is empty again" e2e_not e2e_has_ink 160 240 300 16

e2e_wait_for 40 "song 2 playing" e2e_playing
e2e_wait_for 40 "waiting screen after song 2" e2e_waiting_screen
e2e_alive || e2e_fail "the player ended"
e2e_pass
