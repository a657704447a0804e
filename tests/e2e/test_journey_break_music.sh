#!/bin/bash
# Journey: break music between songs, heard at the sound device (SDL's disk driver
# writes what the device plays, in real time). bgm/ holds a 3 kHz track (named in
# Japanese) and a damaged one; the song's own sound is 440 Hz, so the track's level
# is read at 3 kHz alone: heard within 2 s of the first waiting screen, under the
# NEXT card, below -70 dBFS while the song plays, back within 2 s of Escape. A run
# with BreakMusic 0 stays silent at 3 kHz.
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"

at_least() { e2e_gt "$1" "$2"; }
below() { e2e_lt "$1" "$2"; }

make_bgm() {
    mkdir -p "$E2E_RUN/bgm/休憩"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=3000:sample_rate=44100:d=120" \
        -ac 2 -c:a libmp3lame -b:a 128k "$E2E_RUN/bgm/休憩/一曲目.mp3" || e2e_fail "ffmpeg could not make the track"
    head -c 20000 /dev/urandom >"$E2E_RUN/bgm/damaged.mp3"
}

# ---------------------------------------------------------------------------
e2e_moment "BreakMusic absent (a twelve-line file): heard on the waiting screen"
e2e_layout
make_bgm
LC_ALL=C sed -i '/,BreakMusic,/d' "$E2E_RUN/data/config.csv"
E2E_SOUND_FILE=$E2E_TMP/sound.raw
rm -f "$E2E_SOUND_FILE"
e2e_start
started=$(e2e_now)
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
waiting=$(awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }')
sleep 3
e2e_moment "the NEXT card and the song"
e2e_choose 0001
chose=$(awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }')
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 20 "song 1 (blue clip) playing" e2e_playing blue
playing=$(awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }')
sleep 4
e2e_key Escape
escaped=$(awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }')
sleep 4
e2e_stop_player
e2e_log "waiting screen at ${waiting}s, chose at ${chose}s, playing at ${playing}s, Escape at ${escaped}s"

level=$(e2e_tone_db "$E2E_SOUND_FILE" 3000 "$(awk -v t="$waiting" 'BEGIN { print t + 1.5 }')" \
        "$(awk -v t="$waiting" 'BEGIN { print t + 2.5 }')")
e2e_log "3 kHz 1.5-2.5 s into the waiting screen: $level dBFS"
at_least "$level" -40 || e2e_fail "break music not heard within 2 s of the waiting screen ($level dBFS)"
level=$(e2e_tone_db "$E2E_SOUND_FILE" 3000 "$(awk -v t="$chose" 'BEGIN { print t + 4 }')" \
        "$(awk -v t="$chose" 'BEGIN { print t + 6 }')")
e2e_log "3 kHz on the NEXT card: $level dBFS"
at_least "$level" -40 || e2e_fail "break music not heard on the NEXT card ($level dBFS)"
# The song in the file, by its 440 Hz tone: from its first sound to the end of the
# fade Escape starts (0.5 s), under which the break music begins to rise.
read -r song_from song_to < <(e2e_tone_span "$E2E_SOUND_FILE" 440)
e2e_log "the song's tone in the sound file: ${song_from}s to ${song_to}s"
e2e_gt "$song_from" 0 || e2e_fail "the song's tone is not in the sound file"
level=$(e2e_tone_db "$E2E_SOUND_FILE" 3000 "$(awk -v t="$song_from" 'BEGIN { print t + 0.3 }')" \
        "$(awk -v t="$song_to" 'BEGIN { print t - 1.0 }')")
e2e_log "3 kHz while the song plays: $level dBFS"
below "$level" -70 || e2e_fail "break music sounds under the song ($level dBFS)"
level=$(e2e_tone_db "$E2E_SOUND_FILE" 3000 "$(awk -v t="$song_to" 'BEGIN { print t + 1.7 }')" \
        "$(awk -v t="$song_to" 'BEGIN { print t + 2.7 }')")
e2e_log "3 kHz 2.2-3.2 s after Escape: $level dBFS"
at_least "$level" -40 || e2e_fail "break music not back within 2 s of the song's end ($level dBFS)"
grep -q "break music: .*damaged.mp3 .*skipped" "$E2E_TMP/player.log" ||
    e2e_log "(the damaged track did not come up in this run's order)"

# ---------------------------------------------------------------------------
e2e_moment "BreakMusic 0: silence between songs"
e2e_layout
make_bgm
e2e_setting BreakMusic 0
rm -f "$E2E_SOUND_FILE"
e2e_start
started=$(e2e_now)
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
waiting=$(awk -v a="$(e2e_now)" -v b="$started" 'BEGIN { print a - b }')
sleep 3
e2e_stop_player
level=$(e2e_tone_db "$E2E_SOUND_FILE" 3000 "$(awk -v t="$waiting" 'BEGIN { print t }')" \
        "$(awk -v t="$waiting" 'BEGIN { print t + 2.5 }')")
e2e_log "3 kHz on the waiting screen with BreakMusic 0: $level dBFS"
below "$level" -70 || e2e_fail "break music sounds with BreakMusic 0 ($level dBFS)"

e2e_pass
