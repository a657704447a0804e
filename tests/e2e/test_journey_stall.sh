#!/bin/bash
# Journey: a song's video sits on a share that stops answering.
#   Song 3's video is a link into a FUSE filesystem of the tests
#   (tests/support/stall_fs.py) that serves its first 32 KiB and then lets every
#   read hang, as a dead network share does. Song 3 is chosen: its NEXT card
#   comes (the loudness measurement's reads already hang under it), the song
#   starts, its reads hang past 32 KiB, the player stays up and logs the stalled
#   read, and the waiting screen is back within the card's 10 s, the 5 s a read
#   may hang and the 4.2 s after a song. Then song 1 (on the local disk) is
#   chosen and plays.
# Without FUSE (no /dev/fuse, not root, no fuse3 or python3-fusepy) the journey
# is skipped (exit 77, reported as skipped).
source "$(dirname "$0")/lib.sh"
e2e_begin 240 "$@"

STALL_SRC=$E2E_TMP/stall-source
STALL_MNT=$E2E_TMP/stall-mount
STALL_LOG=$E2E_TMP/stalls.log
STALL_PID=""

# Ends every stall (the hung reads fail), unmounts and ends the filesystem.
stall_end() {
    [ -n "$STALL_PID" ] || return 0
    cat "$STALL_MNT/release" >/dev/null 2>&1
    fusermount3 -u -z "$STALL_MNT" 2>/dev/null || umount -l "$STALL_MNT" 2>/dev/null
    kill "$STALL_PID" 2>/dev/null
    wait "$STALL_PID" 2>/dev/null
    STALL_PID=""
}
trap 'rc=$?; stall_end; (exit $rc); e2e_cleanup' EXIT

e2e_moment "start"
e2e_layout
mkdir -p "$STALL_SRC" "$STALL_MNT"
cp "$E2E_RUN/video/song03.mp4" "$STALL_SRC/song03.mp4" || e2e_fail "could not copy song 3"
STALL_AT=32768 STALL_LOG=$STALL_LOG /usr/bin/python3 "$E2E_SRC/tests/support/stall_fs.py" \
    "$STALL_SRC" "$STALL_MNT" >/dev/null 2>"$E2E_TMP/stall_fs.log" &
STALL_PID=$!
for _ in $(seq 50); do [ -e "$STALL_MNT/release" ] && break; sleep 0.1; done
if [ ! -e "$STALL_MNT/release" ]; then
    e2e_log "SKIPPED: FUSE cannot be mounted here (needs /dev/fuse, root, fuse3 and python3-fusepy:" \
        "scripts/install-deps --test)"
    stall_end
    exit 77
fi
ln -sf "$STALL_MNT/read-stall-song03.mp4" "$E2E_RUN/video/song03.mp4"

e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen

e2e_moment "song 3 on the stalled share"
e2e_choose 0003
e2e_wait_for 12 "NEXT card" e2e_next_card
card=$EPOCHREALTIME
e2e_wait_for 30 "a read of song 3 hanging" grep -q "^read read-stall-song03.mp4 " "$STALL_LOG"
e2e_alive || e2e_fail "the player ended while a read hung"
e2e_wait_for 30 "waiting screen after the stalled song" e2e_waiting_screen
back=$(e2e_elapsed "$card")
e2e_log "waiting screen $back s after the NEXT card (10 s card, 5 s stall limit, 4.2 s after the song)"
e2e_lt "$back" 25 || e2e_fail "the waiting screen came back $back s after the card, later than the stall limit allows"
grep -q "a read of .*song03.mp4 has stalled" "$E2E_TMP/player.log" ||
    e2e_fail "the player did not log the stalled read of song 3"

e2e_moment "song 1 after the stalled one"
e2e_choose 0001
e2e_wait_for 12 "NEXT card" e2e_next_card
e2e_wait_for 16 "song 1 playing" e2e_playing blue
e2e_expect "progress bar in (350, 30) .. (580, 58)" e2e_progress
e2e_alive || e2e_fail "the player ended"
e2e_pass
