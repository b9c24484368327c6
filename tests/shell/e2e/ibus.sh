#!/usr/bin/env bash
# Under an input-method server (ibus's XIM front end): every key once. The
# server takes every key and hands back those it does not use: the dialogs'
# editing keys, the password and the main window's keys still act once per
# press. ibus runs outside the namespaces; XIM goes through the X server.
# platforms: x11
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

im_start ibus "$NETNS_TMP/ibus"
case $? in
0) ;;
77) echo "skipped: ibus is not installed"; exit 77 ;;
*) check "ibus starts" false; checks_done; exit ;;
esac
pw=""
sim_start "$ARTIFACTS/sim-ibus.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-ibus.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_focus "$dlg"
  xs_click_control "$(xs_control 1001 5)"
  # One Tab from the E164 edit is the MAC edit; three Backspaces take "XYZ" only.
  xs_click_control "$(xs_control 1008 5)"
  xdotool key Tab
  xdotool type --delay 30 "${MAC}XYZ"
  xdotool key BackSpace BackSpace BackSpace
  sleep 0.3
  xs_shot "$dlg" "$ARTIFACTS/ibus-config-dialog.png"
  xdotool key Return
  if pw=$(xs_wait_window "IP Phone Password Entry" 10); then
    xs_focus "$pw"
    xdotool type --delay 30 "$PASSWORD"
    xdotool key Return
    MAIN_ID=$(xs_wait_window "$TITLE" 30)
  fi
fi
check "under ibus one Tab reaches the MAC edit and three Backspaces delete three characters" \
  equals "$(tr -d '\0' <"$XDG_CONFIG_HOME/$STORE_FOLDER/MAC Address" 2>/dev/null)" "$MAC"
if [ -n "$MAIN_ID" ] && [ -n "$pw" ]; then
  check "under ibus the typed password logs in" has_line "$ARTIFACTS/sim-ibus.log" "^login ok"
  xs_shot "$MAIN_ID" "$ARTIFACTS/ibus-main-window.png"
  read -r wx wy < <(xs_origin "$MAIN_ID")
  xs_focus "$MAIN_ID"
  xdotool mousemove --sync $((wx + 200)) $((wy + 50))
  sentinel "$ARTIFACTS/sim-ibus.log" 0 End 23
  mark=$(wc -l <"$ARTIFACTS/sim-ibus.log")
  for k in x Left Delete Home KP_Enter space BackSpace Tab Return Escape shift+c; do xdotool key "$k"; done
  sentinel "$ARTIFACTS/sim-ibus.log" "$mark" Next 22
  tail -n +"$((mark + 1))" "$ARTIFACTS/sim-ibus.log" | grep -v -e '^keepalive$' -e '^key 0x22$' \
    >"$ARTIFACTS/sim-ibus-events.log"
  check "under ibus each key reaches the phone once" equals "$(paste -sd'|' "$ARTIFACTS/sim-ibus-events.log")" \
    "char 'x' 0x78 flags 0x00|key 0x25|key 0x2e|key 0x24|key 0x0d|char '\\r' 0x0d flags 0x00|char ' ' 0x20 flags 0x00|char '\\b' 0x08 flags 0x00|char '\\t' 0x09 flags 0x00|char '\\r' 0x0d flags 0x00|char '\\x1b' 0x1b flags 0x00|char 'C' 0x43 flags 0x03"
  close_main
  check "closing the window under ibus ends with 0" equals "$(client_status)" "0"
else
  check "under ibus the run reaches the main window" false
  xs_shot root "$ARTIFACTS/ibus-failure.png"
fi
sim_stop
checks_done
