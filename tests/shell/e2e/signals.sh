#!/usr/bin/env bash
# SIGTERM with the main window up, SIGINT in a dialog: both end with 0.
# platforms: x11
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
sim_start "$ARTIFACTS/sim-signal.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-sigterm.log"
if log_in sigterm 0; then
  pid=$(xprop -id "$MAIN_ID" _NET_WM_PID | awk '{print $3}')
  check "the main window names its process" test -n "$pid"
  [ -n "$pid" ] && kill -TERM "$pid"
  check "SIGTERM ends the program with 0" equals "$(client_status)" "0"
else
  check "signal run reaches the main window" false
fi
client_start "$ARTIFACTS/client-sigint.log"
if pw=$( (dlg=$(xs_wait_window "IP Phone Configuration" 15) && xs_focus "$dlg" && xdotool key Return) >/dev/null &&
         xs_wait_window "IP Phone Password Entry" 10); then
  pid=$(xprop -id "$pw" _NET_WM_PID | awk '{print $3}')
  [ -n "$pid" ] && kill -INT "$pid"
  check "SIGINT in the password dialog ends the program with 0" equals "$(client_status)" "0"
  check "the interrupted run sent nothing (one search: the first run's)" \
    equals "$(netns_count "$ARTIFACTS/sim-signal.log" '^search')" "1"
else
  check "signal run reaches the password dialog" false
fi
sim_stop
checks_done
