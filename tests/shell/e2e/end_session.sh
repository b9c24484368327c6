#!/usr/bin/env bash
# The session ends (log-off, shut-down) while a dialog is up: the program ends
# with 0. (Wine, like Windows, may end a program itself once it has had
# WM_ENDSESSION, so this shows the status a user sees, not which of the two
# ended it.)
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
client_start "$ARTIFACTS/client-endsession.log" || fail "the program did not start"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  sleep 0.5   # mapped before its message loop runs: the session's end must find the dialog waiting
  wine_exec km timeout --foreground 30 "$WINE64" wineboot --end-session >/dev/null 2>&1
  check "the end of the session ends the program with 0" equals "$(client_status)" "0"
else
  check "configuration dialog shown" false
fi
checks_done
