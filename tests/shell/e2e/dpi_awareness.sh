#!/usr/bin/env bash
# DPI under Wine: the manifest makes the program per-monitor aware, its main
# window DPI-unaware, its dialogs aware, at 100 % and 150 %.
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

probe_exe=$BUILD/tests/wine/dpi_probe.exe
for dpi in 96 144; do
  wine_exec km timeout --foreground 30 "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
  out=$ARTIFACTS/dpi-$dpi.log
  wine_start km 60 "$out" "$WINE64" "$probe_exe" || fail "the guard refused the DPI probe at $dpi dpi"
  probe_pid=$NETNS_PID
  for ((i = 0; i < 300; i++)); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  netns_stop "$probe_pid"
  tr -d '\r' <"$out" >"$out.txt"
  echo "at $dpi dpi: $(paste -sd' ' "$out.txt")"
  check "at $dpi dpi the manifest makes the program per-monitor aware" has_line "$out.txt" '^process-awareness 2$'
  check "at $dpi dpi the main window is created DPI-unaware" has_line "$out.txt" '^main-awareness 0$'
  check "at $dpi dpi the main window keeps a 240x64 client area in its own units" has_line "$out.txt" '^main-client 240x64$'
  check "at $dpi dpi dialogs are per-monitor aware" has_line "$out.txt" '^dialog-awareness 2$'
done
# The dialogs at 150 %, for the eye: per-monitor aware, so drawn at that scale.
client_start "$ARTIFACTS/client-dpi.log" || fail "the program did not start"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  sleep 0.5
  xs_shot "$dlg" "$ARTIFACTS/dpi-144-config-dialog.png"
  xs_focus "$dlg"
  xdotool key Escape
  check "at 144 dpi Escape in the configuration dialog ends with 0" equals "$(client_status)" "0"
fi
checks_done
