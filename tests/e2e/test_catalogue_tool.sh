#!/bin/bash
# The venue's checker and songbook, run the way a venue runs them: in a run folder
# of the demo kit. The clean kit passes; a damaged one is reported by number; the
# songbook holds every title in UTF-8; outside a venue folder it says so.
source "$(dirname "$0")/lib.sh"
e2e_begin 120 "$@"
tool="$E2E_BUILD/melorica-catalogue"
[ -x "$tool" ] || e2e_fail "no melorica-catalogue next to the player"
e2e_layout
cd "$E2E_RUN" || e2e_fail "no run folder"

e2e_moment "the demo kit passes the check"
"$tool" check >"$E2E_TMP/clean.txt" 2>"$E2E_TMP/clean.err"
rc=$?
cat "$E2E_TMP/clean.txt"
[ "$rc" = 0 ] || e2e_fail "status $rc on the demo kit"
[ "$(grep -c '^000[1-8]  [0-9]*分[0-9]*秒  ' "$E2E_TMP/clean.txt")" = 8 ] || e2e_fail "not eight song lines"
grep -q '^0001  0分14秒  ' "$E2E_TMP/clean.txt" || e2e_fail "song 1 does not show the NEXT card's 0分14秒"
grep -q 'problem:' "$E2E_TMP/clean.txt" && e2e_fail "a problem on the demo kit"

e2e_moment "the songbook of the demo kit"
"$tool" songbook -o "$E2E_TMP/book.html" 2>/dev/null || e2e_fail "songbook failed"
header=$(iconv -f CP932 -t UTF-8 data/config.csv | sed -n 4p | cut -d, -f4 | cut -d' ' -f1 | tr -d '\r')
grep -q "<h1>$header</h1>" "$E2E_TMP/book.html" || e2e_fail "the venue heading \"$header\" is not the book's heading"
iconv -f CP932 -t UTF-8 "data/music list.csv" | tail -n +2 | while IFS=, read -r _ _ _ title _; do
    grep -qF "$title" "$E2E_TMP/book.html" || { echo "missing title: $title"; exit 1; }
done || e2e_fail "a title of the catalogue is missing from the songbook"
grep -q '>0008</span>' "$E2E_TMP/book.html" || e2e_fail "number 8 is not written in four digits"
"$tool" songbook | cmp -s - "$E2E_TMP/book.html" || e2e_fail "standard output differs from -o FILE"

e2e_moment "a damaged kit is reported by number"
# Number 3 loses the comma after its path; number 6 names a video that is not there.
LC_ALL=C sed -i -e '4s/,\r$/\r/' -e '7s|video/song06.mp4|video/gone.mp4|' "data/music list.csv" ||
    e2e_fail "could not damage the catalogue"
head -c 3000 /dev/urandom >video/song07.mp4                         # number 7: not a video
ffmpeg -nostdin -loglevel error -y -i video/song08.mp4 -an -c copy video/song08.tmp.mp4 &&
    mv video/song08.tmp.mp4 video/song08.mp4 || e2e_fail "could not strip the sound of song 8"
"$tool" check >"$E2E_TMP/bad.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/bad.txt"
[ "$rc" = 1 ] || e2e_fail "status $rc on a damaged kit, expected 1"
grep -q '^0003  problem: no comma after the video path' "$E2E_TMP/bad.txt" || e2e_fail "number 3 not reported"
grep -q '^0006  problem: video not found: "video/gone.mp4"' "$E2E_TMP/bad.txt" || e2e_fail "number 6 not reported"
grep -q '^0007  problem: video cannot be played' "$E2E_TMP/bad.txt" || e2e_fail "number 7 not reported"
grep -q '^0008  problem: video has no sound' "$E2E_TMP/bad.txt" || e2e_fail "number 8 not reported"
grep -q '^0007  0分0秒  ' "$E2E_TMP/bad.txt" || e2e_fail "number 7's NEXT card length is not 0分0秒"

e2e_moment "outside a venue folder"
cd "$E2E_TMP" || e2e_fail "no temp folder"
"$tool" check >/dev/null 2>"$E2E_TMP/nodata.err"
rc=$?
[ "$rc" = 2 ] || e2e_fail "status $rc without data/, expected 2"
grep -q 'no data/ folder' "$E2E_TMP/nodata.err" || e2e_fail "no clear message without data/"
e2e_pass
