#!/bin/bash
# Retakes the README pictures from the real player on the demo kit (its own
# images and demo videos, not the test clips), under Xvfb:
#
#   tests/e2e/take_screenshots.sh PLAYER_BINARY SOURCE_DIR [RUN_FOLDER]
#
# RUN_FOLDER is a demo run folder laid out by scripts/layout-demo; it is copied,
# never changed. Without it the demo kit in BUILD/figures-run, the run folder
# scripts/figures uses, is laid out where anything is missing (the demo videos
# take about a minute the first time) and copied. Writes, 640 x 480 PNG:
#
#   docs/screenshots/waiting.png      the waiting screen
#   docs/screenshots/next.png         a NEXT card with a song waiting in row 1
#   docs/screenshots/playing.png      a song with a reservation banner and comments
#   docs/screenshots/diagnostics.png  the diagnostics column (Left Ctrl + D)
#   docs/screenshots/key.png          a song sung two semitones up (Up pressed twice)
#
# This is not a test; it gives up with a message if a screen does not come.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
out=$E2E_SRC/docs/screenshots
mkdir -p "$out"

E2E_RUN=$E2E_TMP/run
if [ $# -ge 3 ]; then
    cp -R "$3" "$E2E_RUN" || e2e_fail "cannot copy the run folder $3"
else
    demo=$E2E_BUILD/figures-run
    bash "$E2E_SRC/scripts/layout-demo" "$demo" || e2e_fail "layout-demo failed"
    cp -R "$demo" "$E2E_RUN"
fi
e2e_setting ShowComments 1
e2e_setting VideoLayout 0

# keep NAME: the last screenshot, stripped and compressed, as NAME.png.
keep() {
    convert "$E2E_SHOT" -strip -define png:compression-level=9 -define png:compression-filter=5 \
        "$out/$1.png" || e2e_fail "cannot write $out/$1.png"
    if (($(stat -c %s "$out/$1.png") > 200000)); then
        # a palette of 256 colours keeps the picture and halves the file
        convert "$E2E_SHOT" -strip -colors 256 -define png:compression-level=9 "PNG8:$out/$1.png"
    fi
    e2e_log "kept $out/$1.png ($(stat -c %s "$out/$1.png") bytes)"
}

# White comment text in lanes 1 to 4 (y 60 .. 136), over any picture.
comments() { e2e_pixels_are 0 60 640 76 'r > 0.97 && g > 0.97 && b > 0.97' 0.003; }
playing() { e2e_clock && e2e_progress && ! e2e_next_card; }

e2e_start
e2e_moment "waiting screen"
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
# the ticker has come in from the right by then, and the first slide stays
# until 600 frames
sleep 8
e2e_shot waiting
keep waiting

e2e_moment "a song with a banner and comments"
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 16 "song 1 playing" playing
# The banner of a reservation stays 300 frames; the entry takes the next
# number only after it. (Over the demo videos the banner's end is not told
# from the picture, so this waits its time.)
banner_at=0
after_banner() {
    local left
    left=$(awk -v a="$banner_at" -v b="$EPOCHREALTIME" 'BEGIN { d = a + 5.5 - b; print (d > 0 ? d : 0) }')
    sleep "$left"
}
reserved=0
got=""
for song in 0004 0006 0002; do
    after_banner
    e2e_choose "$song"
    reserved=$((reserved + 1))
    e2e_wait_for 3 "banner" e2e_banner
    banner_at=$EPOCHREALTIME
    while e2e_lt "$(e2e_elapsed "$banner_at")" 4; do
        e2e_shot playing
        if e2e_banner && comments; then got=1; break; fi
        sleep 0.2
    done
    [ -n "$got" ] && break
done
[ -n "$got" ] || e2e_fail "no comments showed beside a banner"
keep playing

e2e_moment "diagnostics column"
if ((reserved < 2)); then
    after_banner
    e2e_choose 0006
    e2e_wait_for 3 "banner" e2e_banner
fi
e2e_ctrl_d
e2e_wait_for 3 "diagnostics column" e2e_red_ink 0 0 100 18
e2e_shot diagnostics
keep diagnostics
e2e_ctrl_d

e2e_moment "NEXT card with a song waiting"
e2e_key Escape
e2e_wait_for 8 "NEXT card" e2e_next_card
sleep 1.5
e2e_shot next
e2e_expect "a song waits in row 1" e2e_card_row 1
keep next

e2e_moment "a song with the key shifted"
e2e_wait_for 16 "the next song playing" playing
e2e_key Up Up
# the new key at (536, 440) for 2 s, the key mark at (600, 460) while it is shifted
e2e_wait_for 2 "the key's indicator" e2e_has_ink 540 440 80 16
e2e_shot key
e2e_expect "the key mark" e2e_has_ink 600 460 30 16
keep key
e2e_pass
