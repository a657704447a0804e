#!/bin/bash
# Journey: the host's keys during a song, in the real player, seen on the screen and
# heard at the sound device (SDL's disk driver). Space holds the song: the moving
# square stands, "一時停止" stands at the key indicator's place and the 440 Hz tone goes
# silent; Space again lets picture and sound go on. Right moves the song on and shows
# the place; Equals raises the tempo and leaves its mark; Escape ends the song with its
# sound fading out, not cut.
source "$(dirname "$0")/lib.sh"
e2e_begin 180 "$@"

since() { awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
# The lower half, where the clip's square moves: how much two screenshots differ there.
square_moved() { e2e_diff 0 280 640 140 "$1" "$2"; }
indicator() { e2e_has_ink 320 440 320 18; }

e2e_layout
e2e_long_song 01
e2e_setting BreakMusic 0
E2E_SOUND_FILE=$E2E_TMP/sound.raw
rm -f "$E2E_SOUND_FILE"
e2e_start
started=$(e2e_now)
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 20 "song 1 (blue clip) playing" e2e_playing blue
sleep 3
e2e_expect "nothing at the key indicator's place" e2e_not indicator

e2e_moment "Space holds the song"
held=$(since)
e2e_key space
sleep 0.8
e2e_shot held1
e2e_expect "a text at the key indicator's place" indicator
sleep 1
e2e_shot held2
moved=$(square_moved "$E2E_TMP/held1.png" "$E2E_TMP/held2.png")
e2e_log "lower half while held: $moved apart"
e2e_lt "$moved" 0.001 || e2e_fail "the picture moves on while held ($moved)"

e2e_moment "Space again lets it go on"
resumed=$(since)
e2e_key space
sleep 1
e2e_shot going1
sleep 0.5
e2e_shot going2
moved=$(square_moved "$E2E_TMP/going1.png" "$E2E_TMP/going2.png")
e2e_log "lower half after the hold: $moved apart"
e2e_gt "$moved" 0.002 || e2e_fail "the picture stands after the hold ($moved)"

e2e_moment "Right moves on, Equals raises the tempo"
sleep 2.2  # the hold's text has gone
e2e_shot
e2e_expect "no text at the key indicator's place" e2e_not indicator
e2e_key Right
e2e_shot
e2e_expect "the place shows" indicator
e2e_key equal
sleep 2.5
e2e_shot
e2e_expect "the tempo's mark at (560, 460) after its text has gone" e2e_has_ink 556 460 40 16
e2e_wait_for 3 "still playing" e2e_playing blue

e2e_moment "Escape fades the sound out"
escaped=$(since)
e2e_key Escape
sleep 2
e2e_stop_player

# fade_seconds AROUND: the fade around AROUND seconds of the sound file, found by its
# shape (the file's time drifts from the clock's when the machine is busy): in 10 ms
# windows from 2 s before, the time from the last window within 1 dB of the song's
# level to the first silent one (-70 dBFS) after it.
fade_seconds() {
    python3 - "$E2E_SOUND_FILE" "$1" <<'PY'
import array, math, sys
rate, step = 48000, 480
start = max(0.0, float(sys.argv[2]) - 2.0)
data = array.array('f')
with open(sys.argv[1], 'rb') as f:
    f.seek(int(start * rate) * 8)
    data.frombytes(f.read(5 * rate * 8))
left = data[0::2]
def db(i):
    seg = left[i:i + step]
    rms = math.sqrt(sum(x * x for x in seg) / len(seg)) if seg else 0.0
    return 20 * math.log10(rms) if rms > 0 else -200.0
levels = [db(i) for i in range(0, len(left) - step, step)]
steady = sorted(levels[:100])[50]  # the song's level in the first second
full = None
for k, level in enumerate(levels):
    if level >= steady - 1:
        full = k
    elif level < -70 and full is not None:
        print((k - full) * step / rate)
        sys.exit()
print(-1)
PY
}
# The file's time drifts from the clock's on a busy machine, so the song and its hold
# are found in it by the tone: hold_gap prints where the song's 440 Hz is heard (from,
# to) and the longest silence inside it (its start and length), in 100 ms windows.
hold_gap() {
    python3 - "$E2E_SOUND_FILE" <<'PY'
import array, math, sys
rate, step = 48000, 4800
data = array.array('f')
with open(sys.argv[1], 'rb') as f:
    data.frombytes(f.read())
left = data[0::2]
w = 2 * math.pi * 440 / rate
levels = []
for start in range(0, len(left) - step, step):
    re = sum(left[start + i] * math.cos(w * i) for i in range(step))
    im = sum(left[start + i] * math.sin(w * i) for i in range(step))
    amp = 2 * math.hypot(re, im) / step
    levels.append(20 * math.log10(amp) if amp > 0 else -200.0)
loud = [k for k, level in enumerate(levels) if level > -40]
if not loud:
    print(-1, -1, -1, 0)
    sys.exit()
best_from, best_len, run_from = -1, 0, None
for k in range(loud[0], loud[-1] + 1):
    if levels[k] < -70:
        run_from = k if run_from is None else run_from
        if k - run_from + 1 > best_len:
            best_from, best_len = run_from, k - run_from + 1
    else:
        run_from = None
t = step / rate
print(loud[0] * t, (loud[-1] + 1) * t, best_from * t, best_len * t)
PY
}
read -r song_from song_to gap_from gap_seconds < <(hold_gap)
gap_to=$(plus "$gap_from" "$gap_seconds")
level() { e2e_tone_db "$E2E_SOUND_FILE" 440 "$(plus "$1" "$2")" "$(plus "$1" "$3")"; }
before=$(level "$gap_from" -1.2 -0.1)
after=$(level "$gap_to" 0.3 1.3)
gone=$(level "$song_to" 0.2 1.0)
fade=$(fade_seconds "$song_to")
e2e_log "440 Hz from ${song_from}s to ${song_to}s of the sound file, silent for ${gap_seconds}s from ${gap_from}s" \
    "(held ${held}s to ${resumed}s by the clock); before the hold $before, after it $after, after the song" \
    "$gone dBFS; Escape's fade $fade s"
e2e_gt "$gap_seconds" 1.2 && e2e_lt "$gap_seconds" 4 ||
    e2e_fail "no silence of the hold's length in the song (${gap_seconds}s; held $(awk -v a="$resumed" -v b="$held" 'BEGIN { print a - b }')s)"
e2e_gt "$before" -40 || e2e_fail "the song's tone is not heard before the hold ($before dBFS)"
e2e_gt "$after" -40 || e2e_fail "the tone does not come back after the hold ($after dBFS)"
# A 0.5 s fade that keeps the power (a sine's quarter) is 1 dB under after 0.15 s and
# silent at 0.5 s; a cut takes one window.
e2e_gt "$fade" 0.25 && e2e_lt "$fade" 0.6 || e2e_fail "Escape's fade took $fade s from 1 dB under, not about 0.35 s"
e2e_lt "$gone" -70 || e2e_fail "the sound goes on after its fade ($gone dBFS)"
grep -qi "error\|sanitizer" "$E2E_TMP/player.log" && e2e_fail "the player's log has errors: $(grep -i 'error' "$E2E_TMP/player.log" | head -3)"

e2e_pass
