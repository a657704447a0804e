#!/bin/bash
# Journey: a whole evening at the venue. The player starts, fades its title
# logo and settles on the waiting screen. A guest chooses song 1; its NEXT card
# comes, then its video with the clock and the progress bar. While it plays two
# more songs are reserved, each confirmed by its banner. Song 1 ends by itself,
# and the NEXT card of song 2 lists song 3 as waiting. Song 2 plays (with the
# diagnostics column switched on) and is stopped with Escape; song 3 is
# announced and played, stopped with Escape, and the waiting screen returns.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
e2e_layout
e2e_start

e2e_moment "boot"
title=$(xprop -id "$E2E_WIN" _NET_WM_NAME 2>/dev/null)
e2e_log "window name: $title"
[[ "$title" == *"メロリカ！"* ]] || e2e_fail "window title is not メロリカ！ ($title)"
# The logo (7 s of fade in, hold and fade out) shows its gold title in the middle.
e2e_wait_for 6 "title logo in (120, 160) .. (520, 280)" e2e_has_ink 120 160 400 120
logo_seen=$EPOCHREALTIME
# It fades to black, and the screen stays black for 3.25 s.
e2e_wait_for 12 "black screen after the logo" e2e_is_dark 0 0 640 480
black_seen=$EPOCHREALTIME

e2e_moment "first waiting screen"
e2e_wait_for 8 "waiting screen" e2e_waiting_screen
black=$(e2e_elapsed "$black_seen")
e2e_log "logo seen to waiting screen: $(e2e_elapsed "$logo_seen") s; black for about $black s"
e2e_gt "$black" 2 || e2e_fail "the black pause after the logo lasted only $black s"
e2e_expect "date and time line at (0, 460)" e2e_has_ink 0 458 300 20
e2e_expect "no number entry in (478, 456) .. (640, 478)" e2e_entry_closed
e2e_expect "no notice in (400, 0) .. (640, 20)" e2e_not e2e_wait_notice
# The first slide is slideshow1.png, the stage with its red curtain at the top.
read -r r g b <<<"$(e2e_pixel 20 36)"
((r > g + 30 && r > b + 10)) || e2e_fail "the first slide is not the stage (pixel (20, 36) is $r $g $b)"
cp "$E2E_SHOT" "$E2E_TMP/ticker1.png"
sleep 1
e2e_shot ticker2
d=$(e2e_diff 0 423 640 25 "$E2E_TMP/ticker1.png" "$E2E_SHOT")
e2e_gt "$d" 0.001 || e2e_fail "the ticker in (0, 423) .. (640, 448) did not move in 1 s (difference $d)"
d=$(e2e_diff 0 40 640 370 "$E2E_TMP/ticker1.png" "$E2E_SHOT")
e2e_lt "$d" 0.01 || e2e_fail "the slide in (0, 40) .. (640, 410) changed within 1 s (difference $d)"
e2e_log "ok: ticker moves, slide stays"

e2e_moment "choosing song 1"
e2e_key Return
e2e_shot entry_open
e2e_expect "Enter opens an empty entry at (481 .. 625, 460)" e2e_entry_empty
e2e_key 0 0
e2e_shot entry_two
e2e_expect "two digits typed: thousands and hundreds at (481, 460) and (526, 460)" \
    eval 'e2e_entry_digit 0 && e2e_entry_digit 1 && ! e2e_entry_digit 2'
e2e_key 0 1
e2e_shot entry_four
e2e_expect "four digits shown" eval 'e2e_entry_digit 2 && e2e_entry_digit 3'
e2e_key Return
chosen=$EPOCHREALTIME

e2e_moment "NEXT card of song 1"
e2e_wait_for 12 "NEXT card at rest" e2e_next_card
card1=$EPOCHREALTIME
e2e_log "card at rest $(e2e_elapsed "$chosen") s after the Enter (2 s pause + 67 frames)"
e2e_gt "$(e2e_elapsed "$chosen")" 2.5 || e2e_fail "the card came without the 2 s pause"
width1=$(e2e_card_title_width)
e2e_log "song 1 title is $width1 px wide"
e2e_expect "slot digits 1 to 4 at x 130, y 240 .. 420" \
    eval 'e2e_has_ink 128 240 12 16 && e2e_has_ink 128 300 12 16 && e2e_has_ink 128 360 12 16 && e2e_has_ink 128 420 12 16'
e2e_expect "no reserved titles in rows 1 to 4" \
    eval '! e2e_card_row 1 && ! e2e_card_row 2 && ! e2e_card_row 3 && ! e2e_card_row 4'
e2e_expect "artist, opening line and length on the large panel" \
    eval 'e2e_has_ink 130 110 300 16 && e2e_has_ink 130 130 300 16 && e2e_has_ink 420 170 80 16'

e2e_moment "song 1 playing"
e2e_wait_for 16 "song 1 (blue clip) with the clock" e2e_playing blue
e2e_log "the card stayed about $(e2e_elapsed "$card1") s at rest (600 frames)"
e2e_gt "$(e2e_elapsed "$card1")" 8 || e2e_fail "the card went after $(e2e_elapsed "$card1") s, not about 10 s"
song1=$EPOCHREALTIME
e2e_expect "clock ink in (400, 0) .. (640, 16)" e2e_clock
e2e_expect "progress bar in (350, 30) .. (580, 58)" e2e_progress
e2e_expect "no banner at the top left" e2e_no_banner
cp "$E2E_SHOT" "$E2E_TMP/video1.png"

e2e_moment "reserving song 2"
e2e_key Return 0 0
e2e_shot play_entry
e2e_expect "the entry shows its digits at (0, 0) and (45, 0)" \
    eval 'e2e_play_entry_digit 0 && e2e_play_entry_digit 1 && ! e2e_play_entry_digit 2'
d=$(e2e_diff 0 260 640 180 "$E2E_TMP/video1.png" "$E2E_SHOT")
e2e_gt "$d" 0.002 || e2e_fail "the picture in (0, 260) .. (640, 440) does not move (difference $d)"
e2e_key 0 2 Return
e2e_wait_for 3 "banner box (0, 0) .. (280, 40) with its line" e2e_banner
banner1=$EPOCHREALTIME
e2e_expect "no notice below the banner line at y 28 .. 36" e2e_not e2e_has_ink 0 28 280 8
e2e_wait_for 8 "banner gone" e2e_no_banner
e2e_log "banner shown for about $(e2e_elapsed "$banner1") s (300 frames)"
e2e_gt "$(e2e_elapsed "$banner1")" 3.5 || e2e_fail "the banner went after $(e2e_elapsed "$banner1") s"

e2e_moment "reserving song 3"
e2e_choose 0003
e2e_wait_for 3 "second banner" e2e_banner
e2e_log "second reservation confirmed $(e2e_elapsed "$song1") s into song 1 (14 s clip)"

e2e_moment "song 1 ends by itself"
e2e_wait_for 20 "NEXT card of the first reserved song" e2e_next_card
e2e_log "card at rest $(e2e_elapsed "$song1") s after song 1 began"
width2=$(e2e_card_title_width)
e2e_log "card title is $width2 px wide"
((width2 + 30 < width1)) || e2e_fail "the card does not announce song 2 (title $width2 px, song 1 had $width1 px)"
e2e_expect "song 3 waits in row 1: ink at (180 .. 500, 240 .. 256)" e2e_card_row 1
e2e_expect "rows 2 to 4 are empty" eval '! e2e_card_row 2 && ! e2e_card_row 3 && ! e2e_card_row 4'

e2e_moment "song 2 playing"
e2e_wait_for 16 "song 2 (green clip)" e2e_playing green
e2e_expect "progress bar in (350, 30) .. (580, 58)" e2e_progress
e2e_ctrl_d
red_column() { e2e_red_ink 0 0 100 18; }
e2e_wait_for 3 "diagnostics column in red at (0, 0)" red_column
e2e_expect "its last line, WaitPlaying5, in red at (0, 340)" e2e_red_ink 0 340 120 16
e2e_key Escape
stop2=$EPOCHREALTIME

e2e_moment "song 3 after Escape"
e2e_wait_for 8 "NEXT card of song 3" e2e_next_card
e2e_log "card at rest $(e2e_elapsed "$stop2") s after Escape (2 s pause + 67 frames)"
e2e_expect "no overlay on the card" e2e_not red_column
e2e_expect "nothing waits: rows 1 to 4 are empty" \
    eval '! e2e_card_row 1 && ! e2e_card_row 2 && ! e2e_card_row 3 && ! e2e_card_row 4'
e2e_wait_for 16 "song 3 (red clip)" e2e_playing red
e2e_expect "the diagnostics column is still on" red_column
e2e_ctrl_d
e2e_wait_for 3 "diagnostics column off" e2e_not red_column
e2e_key Escape
stop3=$EPOCHREALTIME

e2e_moment "back to the waiting screen"
e2e_wait_for 10 "waiting screen after song 3" e2e_waiting_screen
back=$(e2e_elapsed "$stop3")
e2e_log "waiting screen $back s after Escape (4.2 s pause)"
e2e_gt "$back" 3.5 || e2e_fail "the waiting screen came back after only $back s"
e2e_expect "no number entry" e2e_entry_closed
e2e_alive || e2e_fail "the player ended"
e2e_pass
