#!/bin/bash
# Journey: things go wrong at the venue.
#   1. Song 4's video file is missing and song 5's is broken (noise bytes
#      named .mp4). Each is announced on its NEXT card as usual, ends at once
#      when the card ends, and the waiting screen comes back 4.2 s later.
#      Then song 1 plays, and the window is closed the way a window manager's
#      close button does it (WM_DELETE_WINDOW): the player ends with status 0.
#   2. The catalogue is deleted while the player runs: the next number typed
#      shows the white "csvファイルが読み込めません!" at (0, 400) over the
#      waiting screen, and a key press ends the player with status 255 (-1).
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"

close_window=$E2E_TMP/close_window
cc -O2 -o "$close_window" "$E2E_SRC/tests/e2e/close_window.c" -lX11 ||
    e2e_fail "could not build close_window.c (libx11-dev)"

# song_fails NUMBER WHAT: the song's card comes and rests; about 10 s later
# (600 frames) it ends at once, and the waiting screen follows 4.2 s after.
song_fails() {
    e2e_moment "song $1 with $2"
    e2e_choose "$1"
    e2e_wait_for 12 "NEXT card" e2e_next_card
    local rest=$EPOCHREALTIME back
    e2e_wait_for 22 "waiting screen after the card" e2e_waiting_screen
    back=$(e2e_elapsed "$rest")
    e2e_log "waiting screen $back s after the card came to rest (10 s card + 4.2 s)"
    e2e_gt "$back" 12 || e2e_fail "the waiting screen came back $back s after the card came to rest, before its end"
}

e2e_moment "start"
e2e_layout
rm -f "$E2E_RUN/video/song04.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "anoisesrc=seed=7:d=1:c=white:r=96000:a=1" \
    -f u8 -ac 1 "$E2E_RUN/video/song05.mp4" || e2e_fail "could not write the broken video"
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

song_fails 0004 "a missing video file"
song_fails 0005 "a broken video file"

e2e_moment "song 1 after the failed ones"
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 16 "song 1 playing" e2e_playing blue
e2e_expect "progress bar in (350, 30) .. (580, 58)" e2e_progress

e2e_moment "the window is closed during the song"
"$close_window" "$E2E_WIN" || e2e_fail "close_window could not send WM_DELETE_WINDOW to $E2E_WIN"
e2e_wait_exit 5
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after the window was closed, expected 0"

# ---------------------------------------------------------------------------
e2e_moment "catalogue deleted: start"
e2e_layout
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
rm -f "$E2E_RUN/data/music list.csv"

e2e_moment "catalogue deleted: a number is typed"
# The slides are dark at y 400 .. 416 at the left (lit below 0.4), so white
# there is the message.
message() {
    e2e_ink_is 0 400 230 17 'r > 240 && g > 240 && b > 240' &&
        e2e_pixels_are 0 400 230 17 'r > 0.9 && g > 0.9 && b > 0.9' 0.05
}
e2e_expect "no white text at (0, 400) .. (230, 417) before" e2e_not message
e2e_choose 0001
e2e_wait_for 3 "white message at (0, 400) .. (230, 417)" message
e2e_expect "the waiting screen it was drawn over stays" e2e_gt "$(e2e_mean 0 40 640 300)" 0.05
cp "$E2E_SHOT" "$E2E_TMP/message1.png"
# The Enter that started the lookup does not dismiss the message; the player
# waits for a new key, with the picture standing still.
sleep 2
e2e_alive || e2e_fail "the player ended without a new key press"
e2e_shot message2
e2e_expect "the message stays" message
d=$(e2e_diff 0 0 640 480 "$E2E_TMP/message1.png" "$E2E_SHOT")
e2e_lt "$d" 0.001 || e2e_fail "the screen changed while the message waits for a key (difference $d)"
e2e_key space
e2e_wait_exit 5
[ "$E2E_STATUS" = 255 ] || e2e_fail "exit status $E2E_STATUS after the message, expected 255 (-1)"
e2e_pass
