# Helpers for the end-to-end journeys: the real player in a run folder of the
# demo kit, under its own Xvfb, driven with xdotool key presses and checked with
# screenshots (ImageMagick) and its exit status.
#
# A journey script does:
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin LIMIT_SECONDS "$@"      # $1 player binary, $2 source dir
#   e2e_layout                        # fresh run folder in $E2E_RUN
#   e2e_start                         # Xvfb + player; $E2E_WIN is its window
#   ...
#   e2e_pass
#
# Every wait is bounded; the whole script runs under `timeout` and a trap ends
# the player and Xvfb whatever happens. On a failure the last screenshot is
# kept as <build>/<journey>-actual.png.
#
# Screen facts the checks rely on (60 frames a second): the logo runs 420
# frames and is followed by 3.25 s of black; a NEXT card comes 2 s after its
# number and stays 667 frames; a notice or a reservation banner stays 300
# frames; after the last song the waiting screen returns 4.2 s later.

set -uo pipefail

E2E_NAME=$(basename "$0" .sh)
E2E_PLAYER_PID=""
E2E_XVFB_PID=""
E2E_WIN=""
E2E_SHOT=""
E2E_FULL=""
E2E_STATUS=""
E2E_MOMENT="start"
E2E_MEDIA=""

e2e_log() { echo "[$E2E_NAME $(date +%H:%M:%S)] $*"; }

# e2e_moment TEXT: names the moment of the journey that the next checks belong
# to; a failure message starts with it.
e2e_moment() {
    E2E_MOMENT=$1
    e2e_log "--- $1"
}

e2e_fail() {
    e2e_log "FAIL at \"$E2E_MOMENT\": $*"
    if [ -n "$E2E_SHOT" ] && [ -f "$E2E_SHOT" ] && [ -n "${E2E_BUILD:-}" ]; then
        cp "$E2E_SHOT" "$E2E_BUILD/$E2E_NAME-actual.png"
        e2e_log "last screenshot: $E2E_BUILD/$E2E_NAME-actual.png"
    fi
    if [ -n "${E2E_TMP:-}" ] && [ -f "$E2E_TMP/player.log" ]; then
        e2e_log "player output (last lines):"
        tail -n 20 "$E2E_TMP/player.log" | sed 's/^/    /'
    fi
    exit 1
}

e2e_pass() {
    # A journey run with a canvas forced finds it named in the log.
    if [ -n "${MELORICA_CANVAS:-}" ] && [ -f "$E2E_TMP/player.log" ]; then
        grep -q "canvas: $MELORICA_CANVAS (" "$E2E_TMP/player.log" ||
            e2e_fail "the log does not name the $MELORICA_CANVAS canvas"
    fi
    e2e_log "PASS in $SECONDS s"
    exit 0
}

e2e_cleanup() {
    local rc=$?
    e2e_stop_player
    if [ -n "$E2E_XVFB_PID" ]; then
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=""
    fi
    if [ -n "${E2E_TMP:-}" ] && [ -z "${E2E_KEEP:-}" ]; then
        rm -rf "$E2E_TMP"
    fi
    exit "$rc"
}

# e2e_begin LIMIT BIN SRC: re-runs the script under `timeout LIMIT` once, then
# sets up the temp folder and the trap.
e2e_begin() {
    local limit=$1; shift
    if [ $# -lt 2 ]; then
        echo "usage: $0 PLAYER_BINARY SOURCE_DIR" >&2
        exit 2
    fi
    if [ -z "${E2E_UNDER_TIMEOUT:-}" ]; then
        E2E_UNDER_TIMEOUT=1 exec timeout --kill-after=15 "$limit" bash "$0" "$@"
    fi
    E2E_BIN=$(realpath "$1")
    E2E_SRC=$(realpath "$2")
    [ -x "$E2E_BIN" ] || { echo "no player binary at $E2E_BIN" >&2; exit 1; }
    for tool in Xvfb xdotool import convert ffmpeg iconv; do
        command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps --test)" >&2; exit 1; }
    done
    E2E_BUILD=$(dirname "$E2E_BIN")
    rm -f "$E2E_BUILD/$E2E_NAME-actual.png"
    E2E_TMP=$(mktemp -d /tmp/melorica-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    trap 'e2e_log "time limit or signal at \"$E2E_MOMENT\""; exit 124' TERM INT
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    SECONDS=0
}

# --- Test media ---------------------------------------------------------------
# The demo kit's images, and test clips of our own: a dark plain picture in the
# song's own colour with a lighter square moving in its lower half (y 280 ..
# 420 on screen), and a quiet tone. The top half of every clip is one flat
# colour whose brightest channel stays below 0.4, so text of any colour drawn
# over it stands out, and the colour tells which song plays.
#
#   song   colour    seconds      song   colour    seconds
#   01     blue      14           05     purple    9
#   02     green     9            06     teal      9
#   03     red       9            07     grey      9
#   04     amber     9            08     rose      9
#
# Song 1 is longer so that two reservations fit into it. extra/long.mp4 is a
# 120 s clip (blue) for journeys that keep a song playing a long time.
E2E_CLIPS=(
    "video/song01.mp4 14 0x18285a"
    "video/song02.mp4 9 0x184a20"
    "video/song03.mp4 9 0x5a1818"
    "video/song04.mp4 9 0x4a3a10"
    "video/song05.mp4 9 0x3a1850"
    "video/song06.mp4 9 0x104848"
    "video/song07.mp4 9 0x404040"
    "video/song08.mp4 9 0x502838"
    "extra/long.mp4 120 0x18285a"
)

# e2e_make_clip OUT SECONDS COLOUR
e2e_make_clip() {
    local out=$1 secs=$2 colour=$3
    mkdir -p "$(dirname "$out")"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "color=c=$colour:s=320x240:r=30:d=$secs" \
        -f lavfi -i "color=c=0x485868:s=36x36:r=30:d=$secs" \
        -f lavfi -i "sine=f=440:sample_rate=32000:d=$secs" \
        -filter_complex "[0:v][1:v]overlay=x='20+250*(0.5+0.5*sin(t*1.7))':y='140+34*(0.5+0.5*cos(t*2.3))':shortest=1,format=yuv420p[v];[2:a]volume=0.2,aformat=channel_layouts=stereo[a]" \
        -map '[v]' -map '[a]' -c:v libx264 -preset ultrafast -crf 30 -g 60 \
        -c:a aac -b:a 48k -t "$secs" -movflags +faststart "$out.tmp.mp4" &&
        mv "$out.tmp.mp4" "$out"
}

# Made once under the build tree and reused; remade when the image script or
# the list of clips changes.
e2e_media() {
    local stamp clip
    E2E_MEDIA=$E2E_BUILD/e2e-media
    stamp=$( { cat "$E2E_SRC/demo/make_images.sh"; printf '%s\n' "${E2E_CLIPS[@]}"; declare -f e2e_make_clip; } |
             md5sum | cut -d' ' -f1)
    mkdir -p "$E2E_BUILD"
    (
        flock -w 300 9 || { echo "media cache lock timed out" >&2; exit 1; }
        if [ "$(cat "$E2E_MEDIA/stamp" 2>/dev/null)" != "$stamp" ]; then
            e2e_log "making the test media in $E2E_MEDIA"
            rm -rf "$E2E_MEDIA"
            mkdir -p "$E2E_MEDIA"
            bash "$E2E_SRC/demo/make_images.sh" "$E2E_MEDIA" >/dev/null || exit 1
            for clip in "${E2E_CLIPS[@]}"; do
                # shellcheck disable=SC2086 # three words on purpose
                set -- $clip
                e2e_make_clip "$E2E_MEDIA/$1" "$2" "$3" || exit 1
            done
            echo "$stamp" >"$E2E_MEDIA/stamp"
        fi
    ) 9>"$E2E_BUILD/e2e-media.lock" || e2e_fail "could not make the test media"
    [ -f "$E2E_MEDIA/stamp" ] || e2e_fail "could not make the test media"
}

# A fresh run folder of the demo kit with the test clips in $E2E_RUN.
e2e_layout() {
    [ -n "${E2E_MEDIA:-}" ] || e2e_media
    E2E_RUN=$E2E_TMP/run
    rm -rf "$E2E_RUN"
    bash "$E2E_SRC/scripts/layout-demo" "$E2E_RUN" --media "$E2E_MEDIA" >/dev/null ||
        e2e_fail "layout-demo failed"
}

# e2e_long_song NN: song NN plays the 120 s clip in this run folder.
e2e_long_song() {
    cp "$E2E_MEDIA/extra/long.mp4" "$E2E_RUN/video/song$1.mp4" || e2e_fail "could not copy the long clip"
}

# e2e_setting NAME VALUE: the value (fourth column) of one line of
# data/config.csv, found by its name in the second column; the file stays
# code page 932 with CR LF line ends.
e2e_setting() {
    local cfg=$E2E_RUN/data/config.csv
    LC_ALL=C awk -F, -v OFS=, -v name="$1" -v value="$2" \
        '$2 == name { $4 = value "\r" } { print }' "$cfg" >"$cfg.new" && mv "$cfg.new" "$cfg" ||
        e2e_fail "could not edit the settings"
    LC_ALL=C grep -q "^[^,]*,$1,[^,]*,$2"$'\r$' "$cfg" || e2e_fail "setting $1 was not set to $2"
}

# --- Sound at the device -----------------------------------------------------
# With E2E_SOUND_FILE set, e2e_start has SDL's disk driver write what the device
# plays there, in real time from the player's start (float stereo at 48 kHz).
e2e_now() { date +%s.%N; }

# e2e_tone_db FILE HZ FROM TO: the level of the tone HZ in the file between FROM and
# TO seconds of sound, in dBFS of its amplitude (-200 for nothing there).
e2e_tone_db() {
    python3 - "$@" <<'PY'
import array, math, sys
path, hz, t0, t1 = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rate = 48000
data = array.array('f')
with open(path, 'rb') as f:
    f.seek(int(t0 * rate) * 8)
    data.frombytes(f.read(int((t1 - t0) * rate) * 8))
left = data[0::2]
n = len(left)
if n == 0:
    print(-200.0)
    sys.exit()
w = 2 * math.pi * hz / rate
re = sum(x * math.cos(w * i) for i, x in enumerate(left))
im = sum(x * math.sin(w * i) for i, x in enumerate(left))
amp = 2 * math.hypot(re, im) / n
print(20 * math.log10(amp) if amp > 0 else -200.0)
PY
}

# e2e_tone_span FILE HZ: where in the file the tone HZ is heard (above -40 dBFS in
# 100 ms windows): its first and last second, "-1 -1" when nowhere. The file's time
# drifts from the clock's when the machine is busy (the disk driver falls behind),
# so a journey that checks what sounds while a song plays finds the song by its tone.
e2e_tone_span() {
    python3 - "$@" <<'PY'
import array, math, sys
path, hz = sys.argv[1], float(sys.argv[2])
rate, step = 48000, 4800
data = array.array('f')
with open(path, 'rb') as f:
    data.frombytes(f.read())
left = data[0::2]
w = 2 * math.pi * hz / rate
first = last = -1.0
for start in range(0, len(left) - step, step):
    re = im = 0.0
    for i in range(step):
        x = left[start + i]
        re += x * math.cos(w * i)
        im += x * math.sin(w * i)
    amp = 2 * math.hypot(re, im) / step
    if amp > 0 and 20 * math.log10(amp) > -40:
        if first < 0:
            first = start / rate
        last = (start + step) / rate
print(first, last)
PY
}

# --- Xvfb and the player ------------------------------------------------------
# Xvfb on a free display (it picks the number itself and reports it), of the size
# E2E_SCREEN gives (WxHxDEPTH, 640x480x24 unless set).
e2e_xvfb() {
    [ -n "$E2E_XVFB_PID" ] && return 0
    local dfile=$E2E_TMP/display i
    : >"$dfile"
    Xvfb -displayfd 9 -screen 0 "${E2E_SCREEN:-640x480x24}" -nolisten tcp -noreset 9>"$dfile" \
        >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    for ((i = 0; i < 100; i++)); do
        if [ -s "$dfile" ]; then break; fi
        sleep 0.1
    done
    [ -s "$dfile" ] || e2e_fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    export DISPLAY=:$(head -n1 "$dfile" | tr -d '[:space:]')
    e2e_log "Xvfb on $DISPLAY"
}

# e2e_start: starts Xvfb (once) and the player in the run folder, and waits
# for its window.
e2e_start() {
    e2e_xvfb
    E2E_STATUS=""
    (
        cd "$E2E_RUN" || exit 99
        unset SDL_VIDEODRIVER
        export SDL_AUDIODRIVER=dummy
        # E2E_SOUND_FILE: the sound the device plays, written there (SDL's disk driver, in real time).
        if [ -n "${E2E_SOUND_FILE:-}" ]; then
            export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_SOUND_FILE
        fi
        exec "$E2E_BIN"
    ) >"$E2E_TMP/player.log" 2>&1 &
    E2E_PLAYER_PID=$!
    E2E_STARTED=$SECONDS
    e2e_log "player started (pid $E2E_PLAYER_PID)"
    local i
    E2E_WIN=""
    for ((i = 0; i < 150; i++)); do
        E2E_WIN=$(xdotool search --onlyvisible --pid "$E2E_PLAYER_PID" 2>/dev/null | head -n1)
        [ -n "$E2E_WIN" ] || E2E_WIN=$(xdotool search --onlyvisible --name 'メロリカ' 2>/dev/null | head -n1)
        [ -n "$E2E_WIN" ] && break
        kill -0 "$E2E_PLAYER_PID" 2>/dev/null || e2e_fail "the player ended before its window appeared"
        sleep 0.1
    done
    [ -n "$E2E_WIN" ] || e2e_fail "no player window within 15 s"
    xdotool windowfocus "$E2E_WIN" 2>/dev/null
    xdotool mousemove --window "$E2E_WIN" 320 240 2>/dev/null
    e2e_log "window $E2E_WIN"
}

# Ends the player if it still runs (TERM, then KILL).
e2e_stop_player() {
    [ -n "$E2E_PLAYER_PID" ] || return 0
    if kill -0 "$E2E_PLAYER_PID" 2>/dev/null; then
        kill -TERM "$E2E_PLAYER_PID" 2>/dev/null
        local i
        for ((i = 0; i < 50; i++)); do
            kill -0 "$E2E_PLAYER_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$E2E_PLAYER_PID" 2>/dev/null
    fi
    wait "$E2E_PLAYER_PID" 2>/dev/null
    E2E_PLAYER_PID=""
}

# e2e_wait_exit SECONDS: waits for the player to end; its status is $E2E_STATUS.
e2e_wait_exit() {
    local limit=$1 i
    for ((i = 0; i < limit * 10; i++)); do
        kill -0 "$E2E_PLAYER_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$E2E_PLAYER_PID" 2>/dev/null; then
        e2e_fail "the player did not end within $limit s"
    fi
    wait "$E2E_PLAYER_PID"
    E2E_STATUS=$?
    E2E_PLAYER_PID=""
    e2e_log "player ended with status $E2E_STATUS"
}

e2e_alive() { [ -n "$E2E_PLAYER_PID" ] && kill -0 "$E2E_PLAYER_PID" 2>/dev/null; }

# --- Keys -------------------------------------------------------------------
# e2e_key NAME...: each key held about 100 ms (as a finger does), then a pause
# so that the player sees a frame with no key down before the next one.
e2e_key() {
    local k
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.1
        xdotool keyup "$k"
        sleep 0.15
    done
}

# e2e_key_hold NAME SECONDS: one key held longer, for the frames after a
# lookup to still see it down.
e2e_key_hold() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
    sleep 0.15
}

# e2e_digits DDDD: the four digits of a number.
e2e_digits() {
    local n=$1
    e2e_key "${n:0:1}" "${n:1:1}" "${n:2:1}" "${n:3:1}"
}

# e2e_choose DDDD: Enter, the four digits, Enter.
e2e_choose() {
    e2e_key Return
    e2e_digits "$1"
    e2e_key Return
}

# Left Ctrl + D, the diagnostics switch.
e2e_ctrl_d() {
    xdotool keydown Control_L
    sleep 0.05
    xdotool keydown d
    sleep 0.1
    xdotool keyup d
    sleep 0.05
    xdotool keyup Control_L
    sleep 0.15
}

# --- Screenshots and checks -------------------------------------------------
# e2e_shot [NAME]: a screenshot of the player's window into $E2E_SHOT. With
# E2E_AREA set (WxH+X+Y, where the 640 x 480 layout lies on a larger display),
# the whole window goes to $E2E_FULL and $E2E_SHOT is that area scaled to
# 640 x 480, so the checks below keep their layout coordinates.
e2e_shot() {
    local name=${1:-shot}
    E2E_SHOT=$E2E_TMP/$name.png
    if [ -n "${E2E_AREA:-}" ]; then
        E2E_FULL=$E2E_TMP/$name-full.png
        import -silent -window "${E2E_WIN:-root}" "png:$E2E_FULL" 2>/dev/null ||
            e2e_fail "screenshot failed"
        convert "$E2E_FULL" -crop "$E2E_AREA" +repage -resize '640x480!' "png:$E2E_SHOT" ||
            e2e_fail "screenshot's layout area failed"
        return 0
    fi
    import -silent -window "${E2E_WIN:-root}" "png:$E2E_SHOT" 2>/dev/null ||
        e2e_fail "screenshot failed"
}

# Region statistics of the last screenshot, 0 .. 1. Areas are X Y W H.
# "Lit" is the brightest of the three channels of a pixel, so text of any of
# the text colours (white, red, green, blue) counts as ink on a dark ground.
# e2e_max / e2e_mean: grey level; e2e_lit_max / e2e_lit_mean: lit value.
e2e_max() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -colorspace gray -format '%[fx:maxima]' info:
}
e2e_mean() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -colorspace gray -format '%[fx:mean]' info:
}
e2e_lit_max() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -separate -evaluate-sequence max \
        -format '%[fx:maxima]' info:
}
e2e_lit_mean() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -separate -evaluate-sequence max \
        -format '%[fx:mean]' info:
}
# e2e_pixel X Y: "R G B" 0 .. 255 of the last screenshot.
e2e_pixel() {
    convert "$E2E_SHOT" -format "%[fx:round(255*p{$1,$2}.r)] %[fx:round(255*p{$1,$2}.g)] %[fx:round(255*p{$1,$2}.b)]" info:
}
# e2e_avg X Y W H: "R G B" 0 .. 255, the average colour of a region.
e2e_avg() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -scale 1x1\! \
        -format '%[fx:round(255*r)] %[fx:round(255*g)] %[fx:round(255*b)]' info:
}
# e2e_avg_is X Y W H EXPR: EXPR over r, g, b (awk syntax) holds for the average.
e2e_avg_is() {
    local r g b
    read -r r g b <<<"$(e2e_avg "$1" "$2" "$3" "$4")"
    awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($5) }"
}
# e2e_ink X Y W H: "R G B" 0 .. 255, the brightest value of each channel in a
# region: the colour of text on a dark ground.
e2e_ink() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -separate \
        -format '%[fx:round(255*maxima)] ' info: | xargs
}
# e2e_ink_is X Y W H EXPR: EXPR over r, g, b (awk syntax) holds for e2e_ink.
e2e_ink_is() {
    local r g b
    read -r r g b <<<"$(e2e_ink "$1" "$2" "$3" "$4")"
    awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($5) }"
}
# e2e_pixels_are X Y W H FX [SHARE]: some pixels of a region (a share of at
# least SHARE, 0.005 unless given) satisfy the ImageMagick fx expression FX
# over r, g, b (0 .. 1); text of one colour is found this way even where text
# of another colour crosses it.
e2e_pixels_are() {
    local m
    m=$(convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -fx "$5" -colorspace gray -format '%[fx:mean]' info:)
    e2e_gt "$m" "${6:-0.005}"
}
# e2e_red_ink / e2e_green_ink / e2e_blue_ink X Y W H [SHARE]: text of that
# colour, (255, 0, 0), (0, 255, 0) or (0, 0, 255), in a region.
e2e_red_ink() { e2e_pixels_are "$1" "$2" "$3" "$4" 'r > 0.8 && g < 0.25 && b < 0.25' "${5:-0.005}"; }
e2e_green_ink() { e2e_pixels_are "$1" "$2" "$3" "$4" 'g > 0.8 && r < 0.25 && b < 0.25' "${5:-0.005}"; }
e2e_blue_ink() { e2e_pixels_are "$1" "$2" "$3" "$4" 'b > 0.8 && r < 0.25 && g < 0.25' "${5:-0.005}"; }

# e2e_diff X Y W H A.png B.png: mean absolute difference of a region in two shots.
e2e_diff() {
    local a=$5 b=$6
    convert "$a" "$b" -crop "$3x$4+$1+$2" +repage -compose difference -composite \
        -colorspace gray -format '%[fx:mean]' info:
}

# e2e_ink_width X Y W H: width in pixels of the lit (over half bright) part of a
# region of the last screenshot, 0 when nothing there is lit.
e2e_ink_width() {
    local g
    g=$(convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -separate -evaluate-sequence max \
            -threshold 50% -format '%@' info: 2>/dev/null)
    g=${g%%x*}
    echo "${g:-0}"
}

# Float comparisons: e2e_gt A B is true when A > B.
e2e_gt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
e2e_lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Ink in a text area: some pixel there is clearly lit, in any colour.
e2e_has_ink() { e2e_gt "$(e2e_lit_max "$@")" 0.5; }
# Nothing drawn: every pixel there is (nearly) black.
e2e_is_dark() { e2e_lt "$(e2e_lit_max "$@")" 0.08; }

e2e_not() { ! "$@"; }

# e2e_part DESCRIPTION COMMAND...: one part of a screen test. When it fails,
# $E2E_WHY names it, and a failed wait or check reports it; when it holds,
# $E2E_WHY is cleared (so a part that fails inside a negated test is not
# reported).
E2E_WHY=""
e2e_part() {
    local what=$1; shift
    if "$@"; then
        E2E_WHY=""
        return 0
    fi
    E2E_WHY=$what
    return 1
}
# why: the failed part of the last screen test, for a failure message.
e2e_why() { [ -n "$E2E_WHY" ] && echo " (failed part: $E2E_WHY)"; }

# e2e_expect DESCRIPTION COMMAND...: checks the last screenshot.
e2e_expect() {
    local what=$1; shift
    E2E_WHY=""
    if "$@"; then
        e2e_log "ok: $what"
    else
        e2e_fail "$what$(e2e_why)"
    fi
}

# e2e_elapsed START: seconds (one decimal) since START, a value of $EPOCHREALTIME.
e2e_elapsed() {
    awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# e2e_wait_for SECONDS DESCRIPTION COMMAND...: takes screenshots until COMMAND
# holds for one, for at most SECONDS. Sets E2E_WAITED to the seconds it took.
e2e_wait_for() {
    local limit=$1 what=$2; shift 2
    local start=$EPOCHREALTIME
    while :; do
        e2e_alive || e2e_fail "the player ended while waiting for: $what"
        e2e_shot wait
        E2E_WHY=""
        if "$@"; then
            E2E_WAITED=$(e2e_elapsed "$start")
            e2e_log "ok: $what (after ${E2E_WAITED} s)"
            return 0
        fi
        if e2e_gt "$(e2e_elapsed "$start")" "$limit"; then
            e2e_fail "not seen within $limit s: $what$(e2e_why)"
        fi
        sleep 0.2
    done
}

# e2e_holds SECONDS DESCRIPTION COMMAND...: COMMAND holds on every screenshot
# taken during SECONDS.
e2e_holds() {
    local limit=$1 what=$2; shift 2
    local start=$EPOCHREALTIME n=0
    while e2e_lt "$(e2e_elapsed "$start")" "$limit"; do
        e2e_alive || e2e_fail "the player ended while checking: $what"
        e2e_shot hold
        E2E_WHY=""
        "$@" || e2e_fail "no longer true after $(e2e_elapsed "$start") s: $what$(e2e_why)"
        n=$((n + 1))
        sleep 0.2
    done
    e2e_log "ok: $what (held for $limit s, $n screenshots)"
}

# --- Screens of the player --------------------------------------------------
# The waiting screen, in any visible text colour: the rule lines at y 420 and
# 450 across the whole width, black above the ticker text inside the band,
# header ink at the top left, a slide in y 30 .. 419 and the ticker text
# (y 430 ..) on black.
e2e_waiting_screen() {
    e2e_part "rule line (0, 420) .. (640, 421) lit" e2e_gt "$(e2e_lit_mean 0 420 640 1)" 0.5 &&
        e2e_part "rule line (0, 450) .. (400, 451) lit" e2e_gt "$(e2e_lit_mean 0 450 400 1)" 0.5 &&
        e2e_part "black band (0, 421) .. (640, 429)" e2e_is_dark 0 421 640 8 &&
        e2e_part "header ink in (0, 0) .. (200, 20)" e2e_has_ink 0 0 200 20 &&
        e2e_part "slide in (0, 40) .. (640, 410)" e2e_gt "$(e2e_mean 0 40 640 370)" 0.05 &&
        e2e_part "ticker ink in (0, 430) .. (640, 448)" e2e_has_ink 0 430 640 18 &&
        e2e_part "ticker band (0, 430) .. (640, 448) mostly black" e2e_lt "$(e2e_lit_mean 0 430 640 18)" 0.3
}

# The NEXT card at rest: the large panel's gold left edge (x 121), the light
# blue left edges of the first and last small panels at rest (y 230 and 410),
# the word "NEXT" and the title on the large panel, and the background lit
# beside the card.
e2e_next_card() {
    e2e_part "gold edge of the large panel at (121, 70) .. (123, 190)" \
            e2e_avg_is 121 70 2 120 'r > 180 && g > 140 && b < 130' &&
        e2e_part "blue edge of small panel 1 at (121, 245) .. (122, 265)" \
            e2e_avg_is 121 245 1 20 'b > 180 && g > 120 && b > r + 60' &&
        e2e_part "blue edge of small panel 4 at (121, 425) .. (122, 445)" \
            e2e_avg_is 121 425 1 20 'b > 180 && g > 120 && b > r + 60' &&
        e2e_part "\"NEXT\" ink in (130, 60) .. (170, 76)" e2e_has_ink 130 60 40 16 &&
        e2e_part "title ink in (190, 60) .. (500, 92)" e2e_has_ink 190 60 310 32 &&
        e2e_part "background lit in (0, 250) .. (110, 450)" e2e_gt "$(e2e_mean 0 250 110 200)" 0.03
}
# Title of the card's song, in the 30 px title font (the panel's gold edge at
# x 517 stays outside the measured area).
e2e_card_title_width() { e2e_ink_width 190 60 310 32; }
# Reservation row k (1 .. 4) of the card at rest holds a title: ink after the
# row's digit, at y 240, 300, 360, 420.
e2e_card_row() { e2e_has_ink 180 $((240 + 60 * ($1 - 1))) 320 16; }

# The number entry, from the last screenshot. Waiting screen: "-" at x 503,
# 548, 593 and the digits at x 481, 526, 571, 616, all at y 460. Playback
# screen: "-" at x 22, 67, 112 and the digits at x 0, 45, 90, 135, at y 0.
e2e_entry_open() { e2e_has_ink 503 460 9 16; }
e2e_entry_digit() { # e2e_entry_digit 0..3: that position shows a digit
    local xs=(481 526 571 616)
    e2e_has_ink "${xs[$1]}" 460 9 16
}
e2e_entry_empty() {
    e2e_entry_open && ! e2e_entry_digit 0 && ! e2e_entry_digit 1 &&
        ! e2e_entry_digit 2 && ! e2e_entry_digit 3
}
e2e_entry_closed() { e2e_is_dark 478 456 162 22; }
e2e_play_entry_open() { e2e_has_ink 22 0 9 16 && e2e_has_ink 67 0 9 16 && e2e_has_ink 112 0 9 16; }
e2e_play_entry_digit() { # e2e_play_entry_digit 0..3
    local xs=(0 45 90 135)
    e2e_has_ink "${xs[$1]}" 0 9 16
}
e2e_play_entry_closed() { e2e_not e2e_has_ink 0 0 150 16; }

# Overlays of the playback screen:
# the clock "2024年5月1日 9時5分3秒" at (400, 0);
e2e_clock() { e2e_has_ink 400 0 240 16; }
# the progress bar image at (350, 30) .. (580, 58) with its light blue frame;
e2e_progress() { e2e_avg_is 351 36 1 16 'b > 200 && g > 160 && r < 200'; }
# the reservation banner: a half-dark box over (0, 0) .. (280, 40), darker than
# the picture beside it at x 290 .. 344 (left of the clock and the bar), with
# the slot line's ink at y 10.
e2e_banner() {
    e2e_part "banner line ink in (0, 10) .. (270, 26)" e2e_has_ink 0 10 270 16 &&
        e2e_part "box (0, 0) .. (280, 40) darker than (290, 0) .. (345, 40)" \
            e2e_lt "$(e2e_lit_mean 0 0 280 40)" \
                   "$(awk -v m="$(e2e_lit_mean 290 0 55 40)" 'BEGIN { print m * 0.75 }')"
}
# no banner box: the strip at the top left is as bright as the picture beside it.
e2e_no_banner() {
    e2e_gt "$(e2e_lit_mean 150 0 130 40)" \
           "$(awk -v m="$(e2e_lit_mean 290 0 55 40)" 'BEGIN { print m * 0.85 }')"
}
# a notice at (0, 20), 16 px high, on the playback screen (left of the bar)
e2e_play_notice() { e2e_has_ink 0 20 340 17; }
e2e_play_notice_width() { e2e_ink_width 0 21 340 15; }
# a notice at (400, 0) on the waiting screen
e2e_wait_notice() { e2e_has_ink 400 0 240 20; }
e2e_wait_notice_width() { e2e_ink_width 400 0 240 20; }

# e2e_song_colour: which test clip fills the picture, told by the flat colour
# of its upper half at (300, 190) .. (640, 235), beside the diagnostics column
# and below the comment lanes: blue (songs 1 and long), green (2), red (3),
# or "none" when that part of the screen is not one of them.
e2e_song_colour() {
    local r g b
    read -r r g b <<<"$(e2e_avg 300 190 340 45)"
    if ((b > 60 && b < 120 && b > r + 40 && b > g + 20)); then echo blue
    elif ((g > 50 && g < 110 && g > r + 30 && g > b + 30)); then echo green
    elif ((r > 60 && r < 120 && r > g + 40 && r > b + 40)); then echo red
    else echo none
    fi
}

# The playback screen of a test clip of the given colour: that picture in the
# upper half, the clock, and no NEXT card over it.
e2e_playing() {
    local colour
    colour=$(e2e_song_colour)
    e2e_part "picture of the $1 clip in (300, 190) .. (640, 235), not $colour" test "$colour" = "$1" &&
        e2e_part "clock ink in (400, 0) .. (640, 16)" e2e_clock &&
        e2e_part "no NEXT card" e2e_not e2e_next_card
}
