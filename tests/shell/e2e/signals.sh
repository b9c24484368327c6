#!/usr/bin/env bash
# SIGTERM with the main window up, SIGINT in a dialog: both end with 0.
# platforms: x11 wayland mutter kwin
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
sim_start "$ARTIFACTS/sim-signal.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-sigterm.log"
if log_in sigterm 0; then
  if [ "$PLATFORM" = x11 ]; then
    pid=$(xprop -id "$MAIN_ID" _NET_WM_PID | awk '{print $3}')
    check "the main window names its process" test -n "$pid"
  else
    pid=$(client_pid)
  fi
  [ -n "$pid" ] && kill -TERM "$pid"
  check "SIGTERM ends the program with 0" equals "$(client_status)" "0"
else
  check "signal run reaches the main window" false
fi
client_start "$ARTIFACTS/client-sigint.log"
if dlg=$(win_wait "IP Phone Configuration" 15) && win_focus "$dlg" && press Return &&
   pw=$(win_wait "IP Phone Password Entry" 10); then
  if [ "$PLATFORM" = x11 ]; then pid=$(xprop -id "$pw" _NET_WM_PID | awk '{print $3}'); else pid=$(client_pid); fi
  [ -n "$pid" ] && kill -INT "$pid"
  check "SIGINT in the password dialog ends the program with 0" equals "$(client_status)" "0"
  check "the interrupted run sent nothing (one search: the first run's)" \
    equals "$(netns_count "$ARTIFACTS/sim-signal.log" '^search')" "1"
else
  check "signal run reaches the password dialog" false
fi
sim_stop
checks_done
