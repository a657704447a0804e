#!/bin/bash
# Journey: the player started where there is no display to show it on (a login
# over ssh: DISPLAY and WAYLAND_DISPLAY unset, or a DISPLAY where no X server
# answers). It says so on standard error and ends by itself with status 1 instead
# of running with no window. A driver that SDL_VIDEODRIVER asks for is kept, as the
# tests choose theirs: offscreen and dummy run unseen on purpose.
source "$(dirname "$0")/lib.sh"
e2e_begin 120 "$@"
e2e_layout

# A display number that no X server of this machine holds.
free_display=""
for ((n = 150; n < 400; n++)); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        free_display=:$n
        break
    fi
done
[ -n "$free_display" ] || e2e_fail "no free display number"

# no_display_run ENV...: the player in the run folder as an ssh login starts it,
# with ENV (NAME=VALUE) on top; its status in rc, its output in $E2E_TMP/out and err.
# It is ended after 5 s if it has not ended by itself.
no_display_run() {
    (
        cd "$E2E_RUN" || exit 99
        exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR \
            SSH_CONNECTION="192.0.2.7 50022 192.0.2.1 22" SSH_TTY=/dev/pts/3 SDL_AUDIODRIVER=dummy "$@" \
            timeout 5 "$E2E_BIN"
    ) >"$E2E_TMP/out" 2>"$E2E_TMP/err"
    rc=$?
    sed 's/^/    /' "$E2E_TMP/err" | head -n 8
}

refused=(
    "nothing set|"
    "SDL_VIDEODRIVER set empty|SDL_VIDEODRIVER="
    "DISPLAY where no X server answers|DISPLAY=$free_display"
)
for case in "${refused[@]}"; do
    name=${case%%|*}
    env_set=${case#*|}
    e2e_moment "no display: $name"
    # shellcheck disable=SC2086 # one NAME=VALUE word or none
    no_display_run $env_set
    [ "$rc" != 124 ] || e2e_fail "the player ran on for 5 s without a display"
    [ "$rc" = 1 ] || e2e_fail "status $rc, expected 1"
    grep -q '^melorica: there is no display to show the player on: ' "$E2E_TMP/err" ||
        e2e_fail "no message about the display on standard error"
    grep -q 'SDL_VIDEODRIVER=offscreen runs it unseen on purpose' "$E2E_TMP/err" ||
        e2e_fail "the message does not say how to run unseen on purpose"
    grep -q 'there is no display' "$E2E_TMP/out" && e2e_fail "the message went to standard output"
    if [ -n "$env_set" ] && [ "${env_set%%=*}" = DISPLAY ]; then
        grep -q "no display answers at DISPLAY=$free_display" "$E2E_TMP/err" ||
            e2e_fail "the message does not name DISPLAY=$free_display"
    else
        grep -q 'DISPLAY and WAYLAND_DISPLAY are not set' "$E2E_TMP/err" ||
            e2e_fail "the message does not say that DISPLAY and WAYLAND_DISPLAY are not set"
    fi
done

for driver in offscreen dummy; do
    e2e_moment "SDL_VIDEODRIVER=$driver asked for"
    no_display_run SDL_VIDEODRIVER=$driver
    [ "$rc" = 124 ] || e2e_fail "status $rc: the player did not run on with the $driver driver it was given"
    grep -q "video driver: $driver" "$E2E_TMP/err" || e2e_fail "the player did not use the $driver driver"
    grep -q 'there is no display' "$E2E_TMP/err" && e2e_fail "the $driver driver asked for was refused"
done
e2e_pass
