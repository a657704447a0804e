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
# the player and Xvfb whatever happens.

set -uo pipefail

# Seconds of each test video: long enough to see it play and press Escape,
# short enough to keep the suite quick.
E2E_VIDEO_SECONDS=8

E2E_NAME=$(basename "$0" .sh)
E2E_PLAYER_PID=""
E2E_XVFB_PID=""
E2E_WIN=""
E2E_SHOT=""
E2E_STATUS=""

e2e_log() { echo "[$E2E_NAME $(date +%H:%M:%S)] $*"; }

e2e_fail() {
    e2e_log "FAIL: $*"
    if [ -n "$E2E_SHOT" ] && [ -f "$E2E_SHOT" ] && [ -n "${E2E_ARTIFACTS:-}" ]; then
        mkdir -p "$E2E_ARTIFACTS"
        cp "$E2E_SHOT" "$E2E_ARTIFACTS/$E2E_NAME-actual.png"
        e2e_log "last screenshot: $E2E_ARTIFACTS/$E2E_NAME-actual.png"
    fi
    if [ -n "${E2E_TMP:-}" ] && [ -f "$E2E_TMP/player.log" ]; then
        e2e_log "player output (last lines):"
        tail -n 20 "$E2E_TMP/player.log" | sed 's/^/    /'
    fi
    exit 1
}

e2e_pass() {
    e2e_log "PASS"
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
# sets up the temp folder, the trap and the media cache.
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
    E2E_ARTIFACTS=$E2E_BUILD/e2e-artifacts
    E2E_TMP=$(mktemp -d /tmp/melorica-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    trap 'e2e_log "time limit or signal"; exit 124' TERM INT
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    e2e_media
}

# The images and short test videos, made once under the build tree and reused.
# The cache is remade when the scripts or the catalogue that make it change.
e2e_media() {
    E2E_MEDIA=$E2E_BUILD/e2e-media
    local stamp
    stamp=$(cat "$E2E_SRC/demo/make_images.sh" "$E2E_SRC/demo/make_videos.sh" \
                "$E2E_SRC/demo/data/music list.csv" | md5sum | cut -d' ' -f1)-$E2E_VIDEO_SECONDS
    mkdir -p "$E2E_BUILD"
    (
        flock -w 300 9 || { echo "media cache lock timed out" >&2; exit 1; }
        if [ "$(cat "$E2E_MEDIA/stamp" 2>/dev/null)" != "$stamp" ]; then
            e2e_log "making the test media in $E2E_MEDIA"
            rm -rf "$E2E_MEDIA"
            mkdir -p "$E2E_MEDIA"
            bash "$E2E_SRC/demo/make_images.sh" "$E2E_MEDIA" >/dev/null &&
                bash "$E2E_SRC/demo/make_videos.sh" "$E2E_MEDIA" --seconds "$E2E_VIDEO_SECONDS" >/dev/null &&
                echo "$stamp" >"$E2E_MEDIA/stamp"
        fi
    ) 9>"$E2E_BUILD/e2e-media.lock" || e2e_fail "could not make the test media"
    [ -f "$E2E_MEDIA/stamp" ] || e2e_fail "could not make the test media"
}

# A fresh run folder of the demo kit in $E2E_RUN.
e2e_layout() {
    E2E_RUN=$E2E_TMP/run
    rm -rf "$E2E_RUN"
    bash "$E2E_SRC/scripts/layout-demo" "$E2E_RUN" --media "$E2E_MEDIA" || e2e_fail "layout-demo failed"
}

# Xvfb on a free display (it picks the number itself and reports it).
e2e_xvfb() {
    [ -n "$E2E_XVFB_PID" ] && return 0
    local dfile=$E2E_TMP/display i
    : >"$dfile"
    Xvfb -displayfd 9 -screen 0 640x480x24 -nolisten tcp -noreset 9>"$dfile" \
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
        exec "$E2E_BIN"
    ) >"$E2E_TMP/player.log" 2>&1 &
    E2E_PLAYER_PID=$!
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

# e2e_digits DDDD: the four digits of a number.
e2e_digits() {
    local n=$1
    e2e_key "${n:0:1}" "${n:1:1}" "${n:2:1}" "${n:3:1}"
}

# The number entry of the waiting screen, from the last screenshot: "-" at
# x 503, 548, 593 and the digits at x 481, 526, 571, 616, all at y 460.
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

# --- Screenshots and checks -------------------------------------------------
# e2e_shot [NAME]: a screenshot of the player's window into $E2E_SHOT.
e2e_shot() {
    local name=${1:-shot}
    E2E_SHOT=$E2E_TMP/$name.png
    import -silent -window "${E2E_WIN:-root}" "png:$E2E_SHOT" 2>/dev/null ||
        e2e_fail "screenshot failed"
}

# Region statistics of the last screenshot, 0 .. 1, over the grey level.
# e2e_max X Y W H / e2e_mean X Y W H
e2e_max() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -colorspace gray -format '%[fx:maxima]' info:
}
e2e_mean() {
    convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -colorspace gray -format '%[fx:mean]' info:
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
# e2e_ink_is X Y W H EXPR: EXPR over r, g, b (awk syntax) holds for the
# brightest value of each channel in a region: the colour of text on black.
e2e_ink_is() {
    local r g b
    read -r r g b <<<"$(convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -separate \
                          -format '%[fx:round(255*maxima)] ' info:)"
    awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($5) }"
}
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
    g=$(convert "$E2E_SHOT" -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% \
            -format '%@' info: 2>/dev/null)
    echo "${g%%x*}"
}

# Float comparisons: e2e_gt A B is true when A > B.
e2e_gt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
e2e_lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Ink in a text area: some pixel there is clearly lit.
e2e_has_ink() { e2e_gt "$(e2e_max "$@")" 0.5; }
# Nothing drawn: every pixel there is (nearly) black.
e2e_is_dark() { e2e_lt "$(e2e_max "$@")" 0.08; }

e2e_not() { ! "$@"; }

# e2e_expect DESCRIPTION COMMAND...: checks the last screenshot.
e2e_expect() {
    local what=$1; shift
    if "$@"; then
        e2e_log "ok: $what"
    else
        e2e_fail "$what"
    fi
}

# e2e_wait_for SECONDS DESCRIPTION COMMAND...: takes screenshots until COMMAND
# holds for one, for at most SECONDS. Sets E2E_WAITED to the seconds it took.
e2e_wait_for() {
    local limit=$1 what=$2; shift 2
    local start now
    start=$(date +%s.%N)
    while :; do
        e2e_alive || e2e_fail "the player ended while waiting for: $what"
        e2e_shot wait
        if "$@"; then
            now=$(date +%s.%N)
            E2E_WAITED=$(awk -v a="$start" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
            e2e_log "ok: $what (after ${E2E_WAITED} s)"
            return 0
        fi
        now=$(date +%s.%N)
        if e2e_gt "$(awk -v a="$start" -v b="$now" 'BEGIN { print b - a }')" "$limit"; then
            e2e_fail "not seen within $limit s: $what"
        fi
        sleep 0.25
    done
}

# --- Screens of the player --------------------------------------------------
# The waiting screen: the rule lines at y 420 and 450 across the whole width
# (bright in white and in green text alike),
# black above the ticker text inside the band, header ink at the top left, a
# slide in y 30 .. 419 and the ticker text (y 430 ..) on black.
e2e_waiting_screen() {
    e2e_gt "$(e2e_mean 0 420 640 1)" 0.5 &&
        e2e_gt "$(e2e_mean 0 450 400 1)" 0.5 &&
        e2e_is_dark 0 421 640 8 &&
        e2e_has_ink 0 0 200 20 &&
        e2e_gt "$(e2e_mean 0 40 640 370)" 0.05 &&
        e2e_has_ink 0 430 640 18 &&
        e2e_lt "$(e2e_mean 0 430 640 18)" 0.3
}

# The NEXT card at rest: the large panel's gold left edge (x 121), the light
# blue left edges of the first and last small panels at rest (y 230 and 410),
# the word "NEXT" and the title on the large panel, and the background lit
# beside the card.
e2e_next_card() {
    e2e_avg_is 121 70 2 120 'r > 180 && g > 140 && b < 130' &&
        e2e_avg_is 121 245 1 20 'b > 180 && g > 120 && b > r + 60' &&
        e2e_avg_is 121 425 1 20 'b > 180 && g > 120 && b > r + 60' &&
        e2e_has_ink 130 60 40 16 &&
        e2e_has_ink 190 60 310 32 &&
        e2e_gt "$(e2e_mean 0 250 110 200)" 0.03
}

# The playback screen: the progress bar image at (350, 30) .. (580, 58) with its
# light blue frame, the clock at (400, 0), no card and no waiting screen.
e2e_playing() {
    e2e_avg_is 351 36 1 16 'b > 200 && g > 160 && r < 200' &&
        e2e_has_ink 400 0 240 18 &&
        ! e2e_next_card &&
        ! e2e_waiting_screen
}
