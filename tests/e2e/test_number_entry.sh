#!/bin/bash
# Journey: a guest types song numbers on the waiting screen. 0000 and an
# unregistered number raise their notice for about five seconds; 0001 brings
# the NEXT card and then its video; Escape stops the song and the waiting
# screen returns.
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"
e2e_layout
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

# The notice line is drawn at (400, 0) on the header band.
notice_any() { e2e_has_ink 400 0 240 20; }

# Enter opens the entry; the digits appear at the bottom right as they are typed.
e2e_key Return
e2e_shot entry_open
e2e_expect "Enter opens an empty entry" e2e_entry_empty
e2e_key 0 0
e2e_shot entry_two
e2e_expect "two digits typed, thousands and hundreds shown" \
    eval 'e2e_entry_digit 0 && e2e_entry_digit 1 && ! e2e_entry_digit 2'
e2e_key 0 0
e2e_shot entry_four
e2e_expect "four digits shown" eval 'e2e_entry_digit 2 && e2e_entry_digit 3'

# 0000 is refused with "0000は選曲できません".
e2e_key Return
notice_start=$(date +%s.%N)
e2e_wait_for 3 "notice for 0000" notice_any
width0=$(e2e_ink_width 400 0 240 20)
e2e_log "0000 notice is $width0 px wide"
# The refusal leaves the key latch free, so the still-held Enter opens the
# entry again at once, empty.
e2e_shot after_refusal
e2e_expect "the entry is open again and empty" e2e_entry_empty
sleep 2.5
e2e_shot notice_mid
e2e_expect "notice still shown after 2.5 s" notice_any
e2e_wait_for 10 "notice cleared" e2e_not notice_any
shown=$(awk -v a="$notice_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
e2e_log "0000 notice shown for about $shown s (300 frames)"
e2e_gt "$shown" 3.5 || e2e_fail "the notice went away too early ($shown s)"

# A number past the end of the catalogue: "曲が登録されていません", a wider text.
e2e_digits 0099
e2e_key Return
e2e_wait_for 3 "notice for an unregistered number" notice_any
width2=$(e2e_ink_width 400 0 240 20)
e2e_log "unregistered notice is $width2 px wide"
(( width2 > width0 + 8 )) || e2e_fail "the notice for 0099 is not the unregistered one ($width2 vs $width0 px)"
e2e_wait_for 10 "notice cleared" e2e_not notice_any

# Song 1: the NEXT card about 2 s after the Enter, then the video.
e2e_shot before_song
e2e_entry_open || e2e_key Return
e2e_digits 0001
e2e_key Return
e2e_wait_for 15 "NEXT card at rest" e2e_next_card
e2e_log "NEXT card at rest about $E2E_WAITED s after the Enter"
e2e_gt "$E2E_WAITED" 1.5 || e2e_fail "the card came without the 2 s pause"
e2e_expect "slot digits 1 to 4 on the small panels" \
    eval 'e2e_has_ink 128 240 12 16 && e2e_has_ink 128 300 12 16 && e2e_has_ink 128 360 12 16 && e2e_has_ink 128 420 12 16'
e2e_expect "no reserved titles" e2e_not e2e_has_ink 160 240 300 16
sleep 2
e2e_shot card
e2e_expect "the card stays" e2e_next_card

# The video: the song's picture (an animated gradient with its title) over the
# whole screen, with the clock and the progress bar above it, about 11 s later.
e2e_wait_for 40 "video playing" e2e_playing
e2e_log "video after about $E2E_WAITED s more"
cp "$E2E_SHOT" "$E2E_TMP/video1.png"
sleep 0.7
e2e_shot video2
d=$(e2e_diff 0 0 640 480 "$E2E_TMP/video1.png" "$E2E_SHOT")
e2e_log "picture difference over 0.7 s: $d"
e2e_gt "$d" 0.002 || e2e_fail "the video picture does not move"

# Escape stops the song; the waiting screen is back about 4.2 s later.
e2e_key Escape
stop=$(date +%s.%N)
e2e_wait_for 15 "waiting screen after the song" e2e_waiting_screen
back=$(awk -v a="$stop" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
e2e_log "waiting screen $back s after Escape"
e2e_gt "$back" 3 || e2e_fail "the waiting screen came back too early ($back s after Escape)"
e2e_alive || e2e_fail "the player ended"
e2e_pass
