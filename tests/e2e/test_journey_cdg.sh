#!/bin/bash
# Journey: CD+G songs. Song 2 is a zip holding "Artist - Title.cdg" and a sound file
# of another name (deflated, written by Python's zipfile); song 3 is a loose pair, the
# catalogue naming its .cdg and the sound beside it in upper-case letters. Each is
# chosen by number, its NEXT card comes, its graphics fill the picture (green, then
# red) and stay up after they end at 2 s, and the song ends with its 6 s of sound:
# the waiting screen comes back.
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"

# make_cdg OUT R G B: 4 s of CD+G graphics, the screen one colour (0..15 a channel)
# from the start, nothing drawn after 2 s.
make_cdg() {
    python3 - "$@" <<'PY' || e2e_fail "could not write $1"
import sys
out, r, g, b = sys.argv[1], *map(int, sys.argv[2:5])
def packet(instruction, data):
    return bytes([9, instruction, 0, 0]) + bytes(data) + bytes(16 - len(data)) + bytes(4)
table = [0, 0, (r << 2) | (g >> 2), ((g & 3) << 4) | b]   # colour 0 black, colour 1 ours
body = packet(30, table) + packet(1, [1, 0])
body += bytes(24 * 300 * 4 - len(body))  # 300 packets a second, empty after the preset
open(out, "wb").write(body)
PY
}

e2e_moment "start"
e2e_layout
cdg=$E2E_RUN/video/cdg
mkdir -p "$cdg"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:sample_rate=44100:d=6" -ac 2 \
    -af volume=0.2 -c:a libmp3lame -b:a 96k "$E2E_TMP/tone.mp3" || e2e_fail "could not make the sound"
make_cdg "$E2E_TMP/green.cdg" 0 5 1
make_cdg "$cdg/song03.cdg" 5 0 0
cp "$E2E_TMP/tone.mp3" "$cdg/song03.MP3"
python3 - "$E2E_TMP" "$cdg/song02.zip" <<'PY' || e2e_fail "could not zip song 2"
import sys, zipfile
tmp, out = sys.argv[1:3]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(tmp + "/green.cdg", "Artist - Title.cdg")
    z.write(tmp + "/tone.mp3", "audio track.mp3")
PY
catalogue=$E2E_RUN/data/music\ list.csv
LC_ALL=C sed -i -e 's|video/song02\.mp4|video/cdg/song02.zip|' -e 's|video/song03\.mp4|video/cdg/song03.cdg|' \
    "$catalogue" || e2e_fail "could not edit the catalogue"
LC_ALL=C grep -q 'video/cdg/song02.zip' "$catalogue" && LC_ALL=C grep -q 'video/cdg/song03.cdg' "$catalogue" ||
    e2e_fail "the catalogue does not name the CD+G songs"
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

# cdg_song NUMBER COLOUR: chosen, announced, played in its colour past the graphics'
# end, and over when its sound ends.
cdg_song() {
    e2e_moment "song $1, a CD+G song"
    e2e_choose "$1"
    e2e_wait_for 12 "NEXT card" e2e_next_card
    e2e_wait_for 22 "song $1 playing" e2e_playing "$2"
    local started=$EPOCHREALTIME played
    e2e_shot "cdg_$1"
    sleep 3
    e2e_expect "the last picture stays after the graphics end" e2e_playing "$2"
    e2e_wait_for 12 "waiting screen after the song" e2e_waiting_screen
    played=$(e2e_elapsed "$started")
    e2e_log "song $1 played about $played s after its picture came (6 s of sound, then 4.2 s)"
    # Ended with the graphics it would be back after about 2 + 4.2 s.
    e2e_gt "$played" 8.5 || e2e_fail "song $1 ended after $played s, before its sound did"
}

cdg_song 0002 green
cdg_song 0003 red
grep -q "not opened" "$E2E_TMP/player.log" && e2e_fail "a CD+G song was refused: $(grep 'not opened' "$E2E_TMP/player.log")"
e2e_pass
