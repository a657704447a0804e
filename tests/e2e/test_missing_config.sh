#!/bin/bash
# Journey: the settings file is missing. The player shows the white error line
# at the top left of an empty screen, waits for a key and ends with status -1.
source "$(dirname "$0")/lib.sh"
e2e_begin 60 "$@"
e2e_layout
rm -f "$E2E_RUN/data/config.csv"
e2e_start

e2e_wait_for 5 "white message at the top left" e2e_has_ink 0 0 230 18
e2e_expect "the message is on one line at y 0" e2e_is_dark 0 20 640 460
e2e_expect "nothing to the right of the message" e2e_is_dark 260 0 380 20
e2e_expect "the message is white" e2e_ink_is 0 0 230 18 'r > 240 && g > 240 && b > 240'

# It waits for a key: still there two seconds later.
sleep 2
e2e_alive || e2e_fail "the player ended without a key press"
e2e_shot still
e2e_expect "the message stays on screen" e2e_has_ink 0 0 230 18

# The window unmapped and mapped again while the player waits for the key (a
# screen saver, a minimised window): the window system keeps no copy of its
# contents, so the player must show the message again by itself.
e2e_moment "window hidden and shown during the key wait"
xdotool windowunmap --sync "$E2E_WIN" || e2e_fail "could not unmap the window"
sleep 0.3
xdotool windowmap --sync "$E2E_WIN" || e2e_fail "could not map the window"
e2e_wait_for 3 "the message drawn again after the window came back" e2e_has_ink 0 0 230 18
e2e_expect "the rest of the screen is black again" e2e_is_dark 0 20 640 460

e2e_key Return
e2e_wait_exit 10
[ "$E2E_STATUS" = 255 ] || e2e_fail "exit status $E2E_STATUS, expected 255 (-1)"
e2e_pass
