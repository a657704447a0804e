#!/bin/bash
# Journey: numbers the player refuses. On the waiting screen 0000 and a number
# past the end of the catalogue each raise their notice at (400, 0) for about
# five seconds and nothing else happens. During a long song the same two are
# refused with their notices at (0, 20); five songs are reserved, one banner
# after the other, and a sixth number is refused because the queue is full.
# Escape then announces the first reserved song with the other four waiting.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
e2e_layout
e2e_long_song 01
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

# notice_span LIMIT COMMAND...: waits until COMMAND (the notice is gone)
# holds, and checks that the notice stayed about 300 frames (5 s) from
# $notice_at.
notice_span() {
    local limit=$1; shift
    e2e_wait_for "$limit" "notice gone" "$@"
    local shown
    shown=$(e2e_elapsed "$notice_at")
    e2e_log "notice shown for about $shown s (300 frames)"
    e2e_gt "$shown" 3.5 || e2e_fail "the notice went away after only $shown s"
}
waiting_only() { e2e_waiting_screen && ! e2e_next_card; }

e2e_moment "0000 on the waiting screen"
e2e_key Return
e2e_digits 0000
# Enter is held on: the refusal leaves the key latch free, so the same press
# opens the entry again, empty.
e2e_key_hold Return 0.4
notice_at=$EPOCHREALTIME
e2e_wait_for 3 "notice in (400, 0) .. (640, 20)" e2e_wait_notice
width0=$(e2e_wait_notice_width)
e2e_log "0000 notice is $width0 px wide"
e2e_expect "the held Enter opened the entry again, empty" e2e_entry_empty
e2e_holds 2.5 "notice on the waiting screen, no NEXT card" eval 'e2e_wait_notice && waiting_only'
notice_span 5 e2e_not e2e_wait_notice

e2e_moment "unregistered number on the waiting screen"
e2e_digits 0099
e2e_key_hold Return 0.4
notice_at=$EPOCHREALTIME
e2e_wait_for 3 "notice in (400, 0) .. (640, 20)" e2e_wait_notice
width2=$(e2e_wait_notice_width)
e2e_log "unregistered notice is $width2 px wide"
((width2 > width0 + 8)) || e2e_fail "the notice for 0099 is not the unregistered one ($width2 px, 0000 gave $width0 px)"
e2e_holds 2.5 "notice on the waiting screen, no NEXT card" eval 'e2e_wait_notice && waiting_only'
notice_span 5 e2e_not e2e_wait_notice

e2e_moment "choosing the long song 1"
e2e_shot before_song
e2e_expect "the entry is still open and empty" e2e_entry_empty
e2e_digits 0001
e2e_key Return
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 16 "song 1 playing" e2e_playing blue

e2e_moment "0000 during the song"
e2e_choose 0000
notice_at=$EPOCHREALTIME
e2e_wait_for 3 "notice in (0, 20) .. (340, 37)" e2e_play_notice
pwidth0=$(e2e_play_notice_width)
e2e_log "0000 notice is $pwidth0 px wide"
e2e_expect "no banner box for a refusal" e2e_no_banner
# While a refusal's notice shows, the entry does not work.
e2e_key Return 0
e2e_shot entry_blocked
e2e_expect "Enter and a digit during the notice draw no entry at (0, 0) .. (150, 16)" \
    e2e_not e2e_has_ink 0 0 150 16
notice_span 5 e2e_not e2e_play_notice

e2e_moment "unregistered number during the song"
e2e_shot entry_after_notice
e2e_expect "the entry is closed after the notice" e2e_not e2e_has_ink 0 0 150 16
e2e_choose 0099
notice_at=$EPOCHREALTIME
e2e_wait_for 3 "notice in (0, 20) .. (340, 37)" e2e_play_notice
pwidth2=$(e2e_play_notice_width)
e2e_log "unregistered notice is $pwidth2 px wide"
((pwidth2 > pwidth0 + 8)) || e2e_fail "the notice for 0099 is not the unregistered one ($pwidth2 px, 0000 gave $pwidth0 px)"
notice_span 5 e2e_not e2e_play_notice

for n in 2 3 4 5 6; do
    e2e_moment "reservation $((n - 1)) of five: song $n"
    e2e_choose 000$n
    e2e_wait_for 3 "banner box (0, 0) .. (280, 40) with its line" e2e_banner
    e2e_expect "no notice" e2e_not e2e_has_ink 0 28 280 8
    e2e_wait_for 8 "banner gone" e2e_no_banner
done

e2e_moment "a sixth number with the queue full"
e2e_choose 0007
e2e_wait_for 3 "notice in (0, 20) .. (340, 37)" e2e_play_notice
pwidth3=$(e2e_play_notice_width)
e2e_log "full-queue notice is $pwidth3 px wide"
((pwidth3 > pwidth2 + 30)) ||
    e2e_fail "the notice for a full queue is not wider than the others at y 20 .. 36 ($pwidth3 px, unregistered gave $pwidth2 px)"
e2e_expect "no banner box" e2e_no_banner

e2e_moment "the queue in the diagnostics column"
e2e_wait_for 8 "notice gone" e2e_not e2e_play_notice
e2e_ctrl_d
red_title() { e2e_red_ink 165 "$1" 200 16; }
e2e_wait_for 3 "titles after WaitPlayingTitle1 .. 5 = at (165, 120 .. 200)" \
    eval 'red_title 120 && red_title 140 && red_title 160 && red_title 180 && red_title 200'

e2e_moment "Escape with five songs waiting"
e2e_key Escape
e2e_wait_for 8 "NEXT card of song 2" e2e_next_card
e2e_expect "songs 3 to 6 wait in rows 1 to 4" \
    eval 'e2e_card_row 1 && e2e_card_row 2 && e2e_card_row 3 && e2e_card_row 4'
e2e_alive || e2e_fail "the player ended"
e2e_pass
