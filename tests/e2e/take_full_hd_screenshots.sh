#!/bin/bash
# Takes the README pictures of the player full screen on a 1920 x 1080 television
# (WindowMode 1 on an Xvfb of that size, VideoFit 1), on the demo kit with song
# 0001 replaced by a 1080p clip:
#
#   tests/e2e/take_full_hd_screenshots.sh PLAYER_BINARY SOURCE_DIR
#
# Writes, each as the whole display shrunk to 960 x 540 and as a 1:1 crop
# of 640 x 360 display pixels (what a viewer close to the television sees):
#
#   docs/screenshots/full-hd-waiting.png, full-hd-waiting-crop.png
#   docs/screenshots/full-hd-next.png,    full-hd-next-crop.png
#   docs/screenshots/full-hd-song.png,    full-hd-song-crop.png
#
# This is not a test; it gives up with a message if a screen does not come.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=1920x1080x24
E2E_AREA=1440x1080+240+0
e2e_begin 300 "$@"
out=$E2E_SRC/docs/screenshots
mkdir -p "$out"
e2e_layout
e2e_setting WindowMode 1
e2e_setting VideoFit 1
e2e_setting ShowComments 0
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=1920x1080:r=30:d=30" -f lavfi -i "sine=f=440:sample_rate=32000:d=30" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 48k -ac 2 \
    "$E2E_RUN/video/song01.mp4" || e2e_fail "ffmpeg could not make the 1080p clip"

# keep NAME CROP: the whole display shrunk, and a 1:1 crop (WxH+X+Y) of it.
keep() {
    convert "$E2E_FULL" -resize 960x540 -strip -define png:compression-level=9 "$out/full-hd-$1.png" &&
        convert "$E2E_FULL" -crop "$2" +repage -strip -define png:compression-level=9 "$out/full-hd-$1-crop.png" ||
        e2e_fail "cannot write $out/full-hd-$1.png"
    e2e_log "kept $out/full-hd-$1.png and full-hd-$1-crop.png"
}
playing() { e2e_clock && e2e_progress && ! e2e_next_card; }

e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
sleep 6
e2e_shot waiting
keep waiting 640x360+240+0

e2e_choose 0001
e2e_wait_for 20 "NEXT card" e2e_next_card
sleep 1.5
e2e_shot next
keep next 640x360+480+80

e2e_wait_for 40 "song 1 playing" playing
sleep 2
e2e_shot song
keep song 640x360+1040+0
e2e_pass
