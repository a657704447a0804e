#!/bin/bash
# The venue's checker and songbook, run the way a venue runs them: in a run folder
# of the demo kit. The clean kit passes; a damaged one is reported by number; the
# songbook holds every title in UTF-8; outside a venue folder it says so. Then, on a
# fresh kit, the catalogue is written: export and import give back the same file, a
# refused table changes nothing, and scan adds new videos after the last number.
# A table with bare CR line ends is read line by line; one with only its header is
# refused and touches neither the catalogue nor its .bak; a video named in UTF-8
# (as the system names files), written into the catalogue in code page 932, is
# checked and then played to its end by the player. The settings are printed in
# UTF-8 and set from it: written back in code page 932, refused as the checker would.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
tool="$E2E_BUILD/melorica-catalogue"
[ -x "$tool" ] || e2e_fail "no melorica-catalogue next to the player"
e2e_layout
cd "$E2E_RUN" || e2e_fail "no run folder"

# import_expect TABLE OUT STATUS WHAT: imports TABLE, its report in OUT (and the log);
# the import must end with STATUS.
import_expect() {
    "$tool" import "$1" >"$2"
    local rc=$?
    cat "$2"
    [ "$rc" = "$3" ] || e2e_fail "status $rc for $4, expected $3"
}

e2e_moment "the demo kit passes the check"
"$tool" check >"$E2E_TMP/clean.txt" 2>"$E2E_TMP/clean.err"
rc=$?
cat "$E2E_TMP/clean.txt"
[ "$rc" = 0 ] || e2e_fail "status $rc on the demo kit"
[ "$(grep -c '^000[1-8]  [0-9]*分[0-9]*秒  ' "$E2E_TMP/clean.txt")" = 8 ] || e2e_fail "not eight song lines"
grep -q '^0001  0分14秒  ' "$E2E_TMP/clean.txt" || e2e_fail "song 1 does not show the NEXT card's 0分14秒"
grep -q 'problem:' "$E2E_TMP/clean.txt" && e2e_fail "a problem on the demo kit"

e2e_moment "the songbook of the demo kit"
"$tool" songbook -o "$E2E_TMP/book.html" 2>"$E2E_TMP/book.err" || e2e_fail "songbook failed"
cat "$E2E_TMP/book.err"
grep -q '<h2>曲名さくいん</h2>' "$E2E_TMP/book.html" || e2e_fail "the songbook has no index by title"
grep -q '^songbook: the catalogue has no readings, so the indexes are in code point order' "$E2E_TMP/book.err" ||
    e2e_fail "the songbook does not say that its indexes are in code point order"
grep -q 'left out' "$E2E_TMP/book.err" && e2e_fail "the songbook leaves out a song of the demo kit"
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
"$tool" import "$E2E_TMP/none.csv" >/dev/null 2>&1
rc=$?
[ "$rc" = 2 ] || e2e_fail "import: status $rc without data/, expected 2"

e2e_moment "export then import gives the demo kit's catalogue back byte for byte"
e2e_layout
cd "$E2E_RUN" || e2e_fail "no run folder"
cat="data/music list.csv"
cp "$cat" "$E2E_TMP/demo.csv"
"$tool" export -o "$E2E_TMP/songs.csv" 2>"$E2E_TMP/export.err" || e2e_fail "export failed: $(cat "$E2E_TMP/export.err")"
head -n 2 "$E2E_TMP/songs.csv"
[ "$(head -n 1 "$E2E_TMP/songs.csv")" = "number,title,artist,video,opening,genre" ] || e2e_fail "not the table's header"
[ "$(grep -c . "$E2E_TMP/songs.csv")" = 9 ] || e2e_fail "not eight songs in the table"
"$tool" export 2>/dev/null | cmp -s - "$E2E_TMP/songs.csv" || e2e_fail "standard output differs from -o FILE"
"$tool" import "$E2E_TMP/songs.csv" >"$E2E_TMP/import.txt" || e2e_fail "import failed: $(cat "$E2E_TMP/import.txt")"
cat "$E2E_TMP/import.txt"
cmp "$cat" "$E2E_TMP/demo.csv" || e2e_fail "the imported catalogue differs from the demo kit's"
cmp "$cat.bak" "$E2E_TMP/demo.csv" || e2e_fail "the previous catalogue was not kept as .bak"
[ -z "$(find data -name '.music*')" ] || e2e_fail "a temporary file was left in data/"

e2e_moment "a refused table leaves the catalogue as it was"
cp "$cat" "$E2E_TMP/before.csv"
printf 'number,title,artist,video,opening\n1,一番,歌手,video/song01.mp4,\n2,歌う🎤,歌手,video/song02.mp4,\n3,"赤,青",歌手,video/song03.mp4,\n' \
    >"$E2E_TMP/bad.csv"
import_expect "$E2E_TMP/bad.csv" "$E2E_TMP/bad-import.txt" 1 "a refused table"
grep -q '^line 3  refused: .*U+1F3A4' "$E2E_TMP/bad-import.txt" || e2e_fail "the emoji on line 3 is not named"
grep -q '^line 4  refused: .*，' "$E2E_TMP/bad-import.txt" || e2e_fail "the comma on line 4 is not refused"
cmp "$cat" "$E2E_TMP/before.csv" || e2e_fail "a refused import changed the catalogue"

e2e_moment "a table with gaps and a missing video is written; check agrees"
printf '\xef\xbb\xbfnumber\ttitle\tartist\tvideo\topening\r\n1\t夜明け\t星野\tvideo/song01.mp4\t\r\n4\t港町\t港\tvideo/nothere.mp4\t灯り\r\n' \
    >"$E2E_TMP/gaps.tsv"
import_expect "$E2E_TMP/gaps.tsv" "$E2E_TMP/gaps.txt" 0 "a table with a missing video"
grep -q '^line 3  warning: video not found: "video/nothere.mp4"' "$E2E_TMP/gaps.txt" || e2e_fail "no warning for line 3"
"$tool" check >"$E2E_TMP/gaps-check.txt" 2>/dev/null
grep -q '^0001  0分14秒  夜明け / 星野  -[0-9.]* LUFS, gain ' "$E2E_TMP/gaps-check.txt" || e2e_fail "check does not read number 1"
grep -q '^numbers 2-3: no song' "$E2E_TMP/gaps-check.txt" || e2e_fail "numbers 2 and 3 are not one line with no song"
grep -q '^0004  problem: video not found' "$E2E_TMP/gaps-check.txt" || e2e_fail "number 4 is not the row with the video"
"$tool" import "$E2E_TMP/songs.csv" >/dev/null || e2e_fail "could not put the demo catalogue back"

e2e_moment "scan adds new videos after the last number and keeps the others"
"$tool" check 2>/dev/null | grep '^000[1-8]  ' >"$E2E_TMP/songs-before.txt"
mkdir -p "video/new/deep folder" || e2e_fail "no folder for new videos"
cp video/song02.mp4 "video/new/deep folder/New Artist - New Song.mp4"
cp video/song03.mp4 "video/new/Just A Title.mp4"
echo "not a video" >"video/new/readme.txt"
"$tool" scan video --dry-run >"$E2E_TMP/dry.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/dry.txt"
[ "$rc" = 1 ] || e2e_fail "status $rc with a skipped file, expected 1"
cmp -s "$cat" "$E2E_TMP/demo.csv" || e2e_fail "--dry-run wrote the catalogue"
"$tool" scan video >"$E2E_TMP/scan.txt" 2>/dev/null
cmp -s <(grep -E '^(0|skipped)' "$E2E_TMP/dry.txt") <(grep -E '^(0|skipped)' "$E2E_TMP/scan.txt") ||
    e2e_fail "--dry-run listed other songs than the scan added"
# In byte order of their paths: "Just ..." before "deep folder/...".
grep -q '^0009  Just A Title  "video/new/Just A Title.mp4"$' "$E2E_TMP/scan.txt" || e2e_fail "the plain name is not number 9"
grep -q '^0010  New Song / New Artist  "video/new/deep folder/New Artist - New Song.mp4"$' "$E2E_TMP/scan.txt" ||
    e2e_fail "the nested video is not number 10"
grep -q '^skipped  "video/new/readme.txt": not a playable video' "$E2E_TMP/scan.txt" || e2e_fail "the text file is not listed"
"$tool" check >"$E2E_TMP/scan-check.txt" 2>/dev/null
rc=$?
[ "$rc" = 0 ] || e2e_fail "check: status $rc after the scan"
grep '^000[1-8]  ' "$E2E_TMP/scan-check.txt" | cmp -s - "$E2E_TMP/songs-before.txt" || e2e_fail "numbers 1 to 8 changed"
grep -q '^0010  0分9秒  New Song / New Artist  -[0-9.]* LUFS, gain ' "$E2E_TMP/scan-check.txt" || e2e_fail "check does not play number 10"
e2e_moment "a table with bare CR line ends is read line by line"
"$tool" import "$E2E_TMP/songs.csv" >/dev/null || e2e_fail "could not put the demo catalogue back"
cp "$cat" "$E2E_TMP/before-cr.csv"
printf 'number,title,artist,video,opening\r1,夜明け,星野,video/song01.mp4,\r2,港町,港,video/song02.mp4,灯り\r' \
    >"$E2E_TMP/cr.csv"
import_expect "$E2E_TMP/cr.csv" "$E2E_TMP/cr.txt" 0 "a table with bare CR line ends"
grep -q '^2 songs written' "$E2E_TMP/cr.txt" || e2e_fail "the CR table was not read as two songs"
cmp -s "$cat.bak" "$E2E_TMP/before-cr.csv" || e2e_fail "the catalogue before the CR import is not the .bak"
"$tool" check >"$E2E_TMP/cr-check.txt" 2>/dev/null
grep -q '^0002  0分9秒  港町 / 港  ' "$E2E_TMP/cr-check.txt" || e2e_fail "check does not read number 2 of the CR table"

e2e_moment "a table with only its header is refused and changes nothing, twice"
cp "$cat" "$E2E_TMP/before-empty.csv"
cp "$cat.bak" "$E2E_TMP/bak-before-empty.csv"
printf 'number,title,artist,video,opening\r\n' >"$E2E_TMP/header-only.csv"
for attempt in 1 2; do
    import_expect "$E2E_TMP/header-only.csv" "$E2E_TMP/empty.txt" 1 "a header-only table (attempt $attempt)"
    cmp -s "$cat" "$E2E_TMP/before-empty.csv" || e2e_fail "a header-only table changed the catalogue"
    cmp -s "$cat.bak" "$E2E_TMP/bak-before-empty.csv" || e2e_fail "a header-only table changed the .bak"
done

e2e_moment "songs numbered up to 5003: the numbers with no song are one line"
{ cat "$E2E_TMP/songs.csv"; printf '9,九番,歌手,video/song01.mp4,\n10,十番,歌手,video/song02.mp4,\n'
  printf '5003,最後,歌手,video/song03.mp4,\n'; } >"$E2E_TMP/far.csv"
import_expect "$E2E_TMP/far.csv" "$E2E_TMP/far.txt" 0 "a table numbered up to 5003"
"$tool" check >"$E2E_TMP/far-check.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/far-check.txt"
[ "$rc" = 0 ] || e2e_fail "check: status $rc for songs numbered up to 5003"
[ "$(grep -c '^numbers .*: no song' "$E2E_TMP/far-check.txt")" = 1 ] || e2e_fail "not one line for the numbers with no song"
# A song line and a loudness note for each of the eleven songs, the break music's line, the line of runs,
# the summary.
[ "$(wc -l <"$E2E_TMP/far-check.txt")" -le 25 ] || e2e_fail "more than a line per song and finding"
grep -q '^numbers 11-5002: no song' "$E2E_TMP/far-check.txt" || e2e_fail "the numbers 11-5002 are not one run"
tail -n 1 "$E2E_TMP/far-check.txt" | grep -q '^11 songs, 0 problems, [0-9]* notes, 4992 numbers with no song' ||
    e2e_fail "the summary does not count the numbers with no song apart"

e2e_moment "import names a video typed with 〜 that the player would look for as ～"
cp video/song01.mp4 "video/波〜.mp4" || e2e_fail "could not copy the clip"
printf 'number,title,artist,video,opening\n1,波,歌手,video/波〜.mp4,\n' >"$E2E_TMP/wave.csv"
import_expect "$E2E_TMP/wave.csv" "$E2E_TMP/wave.txt" 0 "a table with a wave dash"
grep -qF 'line 2  warning: video not found: "video/波～.mp4"; "video/波〜.mp4" is there, but the name holds U+301C "〜", which code page 932 reads back as U+FF5E "～"' \
    "$E2E_TMP/wave.txt" || e2e_fail "import does not name the file with 〜"
rm -f "video/波〜.mp4"

e2e_moment "sound files alone are scanned and checked as songs without a picture"
"$tool" import "$E2E_TMP/songs.csv" >/dev/null || e2e_fail "could not put the demo catalogue back"
mkdir -p video/sound || e2e_fail "no folder for sound files"
ffmpeg -nostdin -loglevel error -y -i video/song01.mp4 -vn -c:a libmp3lame -q:a 6 video/sound/Solo.mp3 ||
    e2e_fail "could not make an mp3"
# Beside each copy, something by the .cdg's name that is no regular file.
for kind in Dangling Folder Fifo; do cp video/sound/Solo.mp3 "video/sound/$kind.mp3"; done
ln -s nowhere.cdg video/sound/Dangling.cdg && mkdir video/sound/Folder.cdg && mkfifo video/sound/Fifo.cdg ||
    e2e_fail "could not lay out the .cdg names"
timeout 60 "$tool" scan video/sound >"$E2E_TMP/sound-scan.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/sound-scan.txt"
[ "$rc" = 0 ] || e2e_fail "scan: status $rc for the sound files"
for kind in Dangling Fifo Folder Solo; do
    grep -q "^00[0-9][0-9]  $kind  \"video/sound/$kind.mp3\"  note: no picture: the screen stays black under the overlays" \
        "$E2E_TMP/sound-scan.txt" || e2e_fail "scan does not add $kind.mp3 as a song without a picture"
done
grep -qF 'Fifo.mp3"  note: no picture: the screen stays black under the overlays; "video/sound/Fifo.cdg" beside it is not taken as its CD+G picture (it is a FIFO): the sound plays alone' \
    "$E2E_TMP/sound-scan.txt" || e2e_fail "scan does not say why Fifo.cdg is passed over"
grep -qF '(it is a symbolic link to nothing)' "$E2E_TMP/sound-scan.txt" || e2e_fail "the dangling link is not named"
timeout 120 "$tool" check >"$E2E_TMP/sound-check.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/sound-check.txt"
[ "$rc" = 0 ] || e2e_fail "check: status $rc for sound files alone"
[ "$(grep -c '^00[0-9][0-9]  note: no picture: the screen stays black under the overlays$' "$E2E_TMP/sound-check.txt")" = 4 ] ||
    e2e_fail "check does not note the four songs without a picture"
grep -q '^00[0-9][0-9]  note: "video/sound/Folder.cdg" beside it is not taken as its CD+G picture (it is a directory)' \
    "$E2E_TMP/sound-check.txt" || e2e_fail "check does not say why Folder.cdg is passed over"
grep -q '^00[0-9][0-9]  0分14秒  Fifo  ' "$E2E_TMP/sound-check.txt" || e2e_fail "check does not give Fifo.mp3 its length"
rm -rf video/sound
"$tool" import "$E2E_TMP/songs.csv" >/dev/null || e2e_fail "could not put the demo catalogue back"

e2e_moment "settings set round trips through code page 932; a refused value changes nothing"
cfg=data/config.csv
cp "$cfg" "$E2E_TMP/config-before.csv"
"$tool" settings >"$E2E_TMP/settings.txt" || e2e_fail "settings: status $? on the demo kit"
cat "$E2E_TMP/settings.txt"
grep -q "^HeaderText  *$header\$" "$E2E_TMP/settings.txt" || e2e_fail "settings does not show the header \"$header\" in UTF-8"
grep -q '^TextColorCode  *0$' "$E2E_TMP/settings.txt" || e2e_fail "settings does not show TextColorCode 0"
"$tool" settings set HeaderText 'ナイト　カラオケ' || e2e_fail "settings set HeaderText failed"
"$tool" settings set TextColorCode 3 || e2e_fail "settings set TextColorCode failed"
"$tool" settings | grep -q '^HeaderText  *ナイト　カラオケ$' || e2e_fail "settings does not read the new header back"
iconv -f CP932 -t UTF-8 "$cfg" | sed -n 4p | grep -q '^[^,]*,HeaderText,[^,]*,ナイト　カラオケ'$'\r$' ||
    e2e_fail "line 4 does not hold the header in code page 932 with CR LF"
LC_ALL=C grep -q '^[^,]*,TextColorCode,[^,]*,3'$'\r$' "$cfg" || e2e_fail "line 8 does not hold 3"
diff <(LC_ALL=C sed -e 4d -e 8d "$E2E_TMP/config-before.csv") <(LC_ALL=C sed -e 4d -e 8d "$cfg") >/dev/null ||
    e2e_fail "lines other than the two set changed"
[ "$(LC_ALL=C grep -c $'\r$' "$cfg")" = "$(wc -l <"$cfg")" ] || e2e_fail "a line lost its CR LF"
"$tool" check 2>/dev/null | grep '^config' && e2e_fail "check finds fault with the settings written"
cp "$cfg" "$E2E_TMP/config-set.csv"
"$tool" settings set TextColorCode 7 >"$E2E_TMP/refused.txt"
rc=$?
cat "$E2E_TMP/refused.txt"
[ "$rc" = 1 ] || e2e_fail "status $rc for TextColorCode 7, expected 1"
grep -q '^refused: config line 8 (TextColorCode)  problem: the value 7 selects nothing' "$E2E_TMP/refused.txt" ||
    e2e_fail "the refusal does not give the checker's reason"
cmp -s "$cfg" "$E2E_TMP/config-set.csv" || e2e_fail "a refused value changed the settings"
"$tool" settings set HeaderText '歌う🎤' >/dev/null && e2e_fail "a header code page 932 cannot hold was written"
cmp -s "$cfg" "$E2E_TMP/config-set.csv" || e2e_fail "a refused header changed the settings"
"$tool" settings set TextColorCode 0 >/dev/null || e2e_fail "could not set TextColorCode back"
cp "$cfg" "$E2E_TMP/config-last.csv"
"$tool" settings set HeaderText "$header" >/dev/null || e2e_fail "could not set the header back"
cmp -s "$cfg" "$E2E_TMP/config-before.csv" || e2e_fail "setting both back does not give the file back byte for byte"
cmp -s "$cfg.bak" "$E2E_TMP/config-last.csv" || e2e_fail "the .bak is not the file before the last write"
[ -z "$(find data -name '.config*')" ] || e2e_fail "a temporary file was left in data/"

e2e_moment "a video with a Japanese file name, named in the catalogue, plays"
cp video/song03.mp4 "video/赤い歌.mp4" || e2e_fail "could not copy the red clip"
printf 'number,title,artist,video,opening\n1,赤い歌,歌手,video/赤い歌.mp4,\n' >"$E2E_TMP/utf8-name.csv"
import_expect "$E2E_TMP/utf8-name.csv" "$E2E_TMP/utf8-name.txt" 0 "a UTF-8-named video"
grep -q 'warning' "$E2E_TMP/utf8-name.txt" && e2e_fail "import does not find the UTF-8-named video"
LC_ALL=C grep -q "video/$(printf '\x90\xd4\x82\xa2\x89\xcc').mp4," "$cat" ||
    e2e_fail "the catalogue does not hold the path in code page 932"
"$tool" check >"$E2E_TMP/utf8-check.txt" 2>/dev/null
rc=$?
cat "$E2E_TMP/utf8-check.txt"
[ "$rc" = 0 ] || e2e_fail "check: status $rc for the UTF-8-named video"
grep -q '^0001  0分9秒  赤い歌 / 歌手  ' "$E2E_TMP/utf8-check.txt" || e2e_fail "check does not give its length"
e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 16 "the red clip playing" e2e_playing red
e2e_wait_for 16 "waiting screen after the song" e2e_waiting_screen
grep -q 'not opened\|cannot open' "$E2E_TMP/player.log" && e2e_fail "the player logged a failed open: $(cat "$E2E_TMP/player.log")"
e2e_stop_player
e2e_pass
