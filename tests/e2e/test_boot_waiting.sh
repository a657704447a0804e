#!/bin/bash
# Journey: the player starts, fades its title logo in and out, and settles on
# the waiting screen with its header, slideshow, ticker and clock.
source "$(dirname "$0")/lib.sh"
e2e_begin 120 "$@"
e2e_layout
e2e_start

# The window carries the title "メロリカ！".
title=$(xprop -id "$E2E_WIN" _NET_WM_NAME 2>/dev/null)
e2e_log "window name: $title"
[[ "$title" == *"メロリカ！"* ]] || e2e_fail "window title is not メロリカ！ ($title)"

# The logo (7 s of fade in / hold / fade out) shows its gold title in the middle.
e2e_wait_for 6 "title logo on screen" e2e_has_ink 120 160 400 120

# Then 3.25 s of black after the logo, and the waiting screen.
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
e2e_expect "date and time line at the bottom left" e2e_has_ink 0 458 300 20
e2e_expect "no number entry shown at the bottom right" e2e_is_dark 478 456 160 22
e2e_expect "no notice at the top right" e2e_is_dark 400 0 240 20
# The first slide is slideshow1.png, the stage with its red curtain at the top.
read -r r g b <<<"$(e2e_pixel 20 36)"
e2e_log "curtain pixel (20, 36): $r $g $b"
(( r > g + 30 && r > b + 10 )) || e2e_fail "the first slide is not the stage (pixel $r $g $b)"

# The ticker moves from right to left, one pixel a frame.
cp "$E2E_SHOT" "$E2E_TMP/ticker1.png"
sleep 1
e2e_shot ticker2
d=$(e2e_diff 0 423 640 25 "$E2E_TMP/ticker1.png" "$E2E_SHOT")
e2e_gt "$d" 0.001 || e2e_fail "the ticker did not move in one second (difference $d)"
e2e_log "ok: ticker moves"
d=$(e2e_diff 0 40 640 370 "$E2E_TMP/ticker1.png" "$E2E_SHOT")
e2e_lt "$d" 0.01 || e2e_fail "the slide changed within one second (difference $d)"

e2e_alive || e2e_fail "the player ended on its own"
e2e_pass
