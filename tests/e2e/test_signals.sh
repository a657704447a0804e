#!/bin/bash
# Journey: the player is told to quit. SIGTERM during the title logo and SIGINT
# on the waiting screen both end it with status 0.
source "$(dirname "$0")/lib.sh"
e2e_begin 120 "$@"
e2e_layout

e2e_start
e2e_wait_for 6 "title logo on screen" e2e_has_ink 120 160 400 120
kill -TERM "$E2E_PLAYER_PID"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || e2e_fail "SIGTERM: exit status $E2E_STATUS, expected 0"
e2e_log "ok: SIGTERM during the logo ends with 0"

e2e_start
e2e_wait_for 25 "waiting screen" e2e_waiting_screen
kill -INT "$E2E_PLAYER_PID"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || e2e_fail "SIGINT: exit status $E2E_STATUS, expected 0"
e2e_log "ok: SIGINT on the waiting screen ends with 0"
e2e_pass
