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

# The notice line is drawn at (400, 0). "0000は選曲できません" ends near x 544;
# "曲が登録されていません" runs on to about x 576.
notice_any() { e2e_has_ink 400 0 240 18; }
notice_long() { e2e_has_ink 552 0 40 18; }
entry_shown() { e2e_has_ink 478 456 160 22; }

# The entry shows the typed digits at the bottom right while it is open.
e2e_key Return 0 0
e2e_shot entry
e2e_expect "open entry shows its digits" entry_shown
e2e_key 0 0 Return
notice_start=$(date +%s.%N)
e2e_wait_for 3 "notice for 0000" notice_any
e2e_expect "it is the 0000 notice (the shorter text)" e2e_not notice_long
e2e_expect "the entry closed" e2e_not entry_shown
sleep 2.5
e2e_shot notice_mid
e2e_expect "notice still shown after 2.5 s" notice_any
e2e_wait_for 10 "notice cleared" e2e_not notice_any
shown=$(awk -v a="$notice_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
e2e_log "0000 notice shown for about $shown s (300 frames)"
e2e_gt "$shown" 3.5 || e2e_fail "the notice went away too early ($shown s)"

# A number past the end of the catalogue.
e2e_number 0099
e2e_wait_for 3 "notice for an unregistered number" notice_long
e2e_wait_for 10 "notice cleared" e2e_not notice_any

# Song 1: the NEXT card about 2 s later, then the video.
e2e_number 0001
e2e_wait_for 8 "NEXT card" e2e_next_card
e2e_log "NEXT card after about $E2E_WAITED s"
sleep 2
e2e_shot card
e2e_expect "NEXT card at rest" e2e_next_card

# The video: the song's picture (an animated gradient with its title) over
# the whole screen, with the clock and the progress bar above it.
video_playing() {
    # the card's panels are gone: the picture fills the card's right edge area
    e2e_gt "$(e2e_mean 560 100 80 300)" 0.15 && e2e_has_ink 350 30 230 28
}
e2e_wait_for 20 "video playing" video_playing
cp "$E2E_SHOT" "$E2E_TMP/video1.png"
sleep 0.7
e2e_shot video2
d=$(e2e_diff 0 0 640 480 "$E2E_TMP/video1.png" "$E2E_SHOT")
e2e_log "picture difference over 0.7 s: $d"
e2e_gt "$d" 0.002 || e2e_fail "the video picture does not move"
e2e_expect "clock at the top right" e2e_has_ink 400 0 240 18

# Escape stops the song; the waiting screen is back about 4.2 s later.
e2e_key Escape
stop=$(date +%s.%N)
e2e_wait_for 15 "waiting screen after the song" e2e_waiting_screen
back=$(awk -v a="$stop" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
e2e_log "waiting screen $back s after Escape"
e2e_gt "$back" 3 || e2e_fail "the waiting screen came back too early ($back s after Escape)"
e2e_alive || e2e_fail "the player ended"
e2e_pass
