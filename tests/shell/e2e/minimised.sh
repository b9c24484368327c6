#!/usr/bin/env bash
# Started minimised, as a shortcut set to "Run: Minimized" starts it: before
# the connection the hidden main window is 100x100 outer; the connected window
# is shown with the start-up show command (minimised) and, restored, has its
# 240x64 client area: its size rule sets the size while it is iconic.
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
probe_exe=$BUILD/tests/wine/main_window_probe.exe
main_class=QuendraKMClientWindow
probe() { wine_exec km timeout --foreground 30 "$WINE64" "$probe_exe" "$@" | tr -d '\r'; }
sim_start "$ARTIFACTS/sim-minimised.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-minimised.log" wine "$probe_exe" start-minimised || fail "the program did not start"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  probe show "$main_class" >"$ARTIFACTS/minimised-before.log"
  echo "before the connection: $(cat "$ARTIFACTS/minimised-before.log")"
  # Windows gives a captioned window at least its minimum tracking size (WM_GETMINMAXINFO's
  # default): 100 wide is raised to that width, wherever it is more.
  read -r min_w min_h < <(sed -n 's/.* mintrack \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$ARTIFACTS/minimised-before.log")
  check "before the connection the hidden main window is 100x100 outer (at least the minimum tracking size)" \
    has_line "$ARTIFACTS/minimised-before.log" "^outer $((min_w > 100 ? min_w : 100))x$((min_h > 100 ? min_h : 100)) .* iconic 0 visible 0 "
  check "the outer size was asked for, not a 100x100 client area" \
    no_line "$ARTIFACTS/minimised-before.log" ' client 100x100 '
  xs_focus "$dlg"
  xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool type --delay 30 "$PASSWORD" &&
    xdotool key Return
  for ((i = 0; i < 200; i++)); do
    probe show "$main_class" >"$ARTIFACTS/minimised-connected.log"
    grep -q 'visible 1' "$ARTIFACTS/minimised-connected.log" && break
    sleep 0.2
  done
  echo "connected, started minimised: $(cat "$ARTIFACTS/minimised-connected.log")"
  check "the connected window is shown minimised" has_line "$ARTIFACTS/minimised-connected.log" ' iconic 1 visible 1 '
  probe restore "$main_class" >"$ARTIFACTS/minimised-restored.log"
  echo "restored: $(cat "$ARTIFACTS/minimised-restored.log")"
  check "restored, it has the 240x64 client area in its 246x89 frame" \
    has_line "$ARTIFACTS/minimised-restored.log" '^outer 246x89 client 240x64 iconic 0 visible 1 '
  if MAIN_ID=$(xs_wait_window "$TITLE" 10); then
    close_main
    check "the minimised start ends with 0" equals "$(client_status 15)" "0"
  fi
else
  check "configuration dialog shown" false
fi
sim_stop
checks_done
