#!/usr/bin/env bash
# Escape in the first dialog of a first run: exit 0, nothing sent, nothing stored.
# platforms: x11
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_args "$@"
program_require
program_start

sim_start "$ARTIFACTS/sim-escape.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-escape.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_shot "$dlg" "$ARTIFACTS/escape-config-dialog.png"
  xs_focus "$dlg"
  xdotool key Escape
  check "Escape in the configuration dialog ends with 0" equals "$(client_status)" "0"
  sleep 0.5
  check "nothing reached the phone" equals "$(grep -vc '^ready' "$ARTIFACTS/sim-escape.log")" "0"
  check "nothing was stored" equals "$(find "$XDG_CONFIG_HOME" -type f | wc -l)" "0"
else
  check "configuration dialog shown" false
fi
sim_stop
checks_done
