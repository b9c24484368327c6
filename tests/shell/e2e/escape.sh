#!/usr/bin/env bash
# Escape in the first dialog of a first run: exit 0, nothing sent, nothing stored.
# platforms: x11 wayland weston mutter kwin wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

[ "$PLATFORM" = wine ] && registry clear >/dev/null
sim_start "$ARTIFACTS/sim-escape.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-escape.log" || fail "the program did not start"
if dlg=$(win_wait "IP Phone Configuration" "$(program_wait 15)"); then
  win_shot "$dlg" "$ARTIFACTS/escape-config-dialog.png"
  win_focus "$dlg"
  press Escape
  check "Escape in the configuration dialog ends with 0" equals "$(client_status)" "0"
  sleep 0.5
  check "nothing reached the phone" equals "$(grep -vc '^ready' "$ARTIFACTS/sim-escape.log")" "0"
  if [ "$PLATFORM" != wine ]; then
    check "nothing was stored" equals "$(find "$XDG_CONFIG_HOME" -type f | wc -l)" "0"
  else
    check "nothing was stored" equals "$(registry show | paste -sd' ')" "HKCU missing HKLM missing"
  fi
else
  check "configuration dialog shown" false
fi
sim_stop
checks_done
