#!/usr/bin/env bash
# Under a window manager: the stored values, the client size, minimise and
# restore, closing through the window manager.
# platforms: x11
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@" --needs openbox

store_preset
xs_wm openbox || echo "FAIL: openbox"
sim_start "$ARTIFACTS/sim-openbox.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-openbox.log"
if log_in openbox 0; then
  check "client area is 240x64 under openbox" equals "$(xs_size "$MAIN_ID")" "240x64"
  xs_shot root "$ARTIFACTS/openbox-screen.png"
  xs_shot "$MAIN_ID" "$ARTIFACTS/openbox-main-window.png"
  xs_focus "$MAIN_ID"
  xdotool key Right
  netns_wait_line "$ARTIFACTS/sim-openbox.log" '^key 0x27$' 5
  check "Right arrives under openbox" has_line "$ARTIFACTS/sim-openbox.log" "^key 0x27$"
  timeout 10 xdotool windowminimize --sync "$MAIN_ID"
  timeout 10 xdotool windowactivate --sync "$MAIN_ID"
  check "after minimise and restore the client area is still 240x64" size_becomes "$MAIN_ID" 240x64
  xs_shot root "$ARTIFACTS/openbox-restored.png"
  close_main
  check "closing the window under openbox ends with 0" equals "$(client_status)" "0"
else
  check "openbox run reaches the main window" false
  xs_shot root "$ARTIFACTS/openbox-failure.png"
fi
sim_stop
checks_done
