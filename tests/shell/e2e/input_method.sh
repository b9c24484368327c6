#!/usr/bin/env bash
# The whole program under an input-method server that takes every key and
# hands back those it does not use (the variant: ibus or fcitx5, through XIM):
# the configuration dialog's editing keys, the password and the main window's
# keys act once per press, and dead keys compose as they do without a server;
# a character the server answers late reaches the phone with its press's flags.
# The server runs outside the namespaces; XIM goes through the X server.
# platforms: x11
# variants: ibus fcitx5
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
server=${SCENARIO_VARIANT:?the input-method server: SCENARIO_VARIANT=ibus or fcitx5}
program_scenario "$@" --needs setxkbmap /usr/bin/import

im_start "$server" "$NETNS_TMP/im"
case $? in
0) ;;
77) skip "$server is not installed" ;;
*) fail "$server does not start" ;;
esac

sim_log=$ARTIFACTS/sim.log
sim_start "$sim_log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client.log"
pw=""
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_focus "$dlg"
  xs_click_control "$(xs_control 1001 5)"
  # One Tab from the E164 edit is the MAC edit; three Backspaces take "XYZ" only.
  xs_click_control "$(xs_control 1008 5)"
  xdotool key Tab
  xdotool type --delay 30 "${MAC}XYZ"
  xdotool key BackSpace BackSpace BackSpace
  sleep 0.3
  xs_shot "$dlg" "$ARTIFACTS/$server-config-dialog.png"
  xdotool key Return
  if pw=$(xs_wait_window "IP Phone Password Entry" 10); then
    xs_focus "$pw"
    xdotool type --delay 30 "$PASSWORD"
    xdotool key Return
    MAIN_ID=$(xs_wait_window "$TITLE" 30)
  fi
fi
check "under $server one Tab reaches the MAC edit and three Backspaces delete three characters" \
  equals "$(tr -d '\0' <"$XDG_CONFIG_HOME/$STORE_FOLDER/MAC Address" 2>/dev/null)" "$MAC"
if [ -n "$MAIN_ID" ]; then
  check "under $server the typed password logs in" has_line "$sim_log" "^login ok"
  xs_shot "$MAIN_ID" "$ARTIFACTS/$server-main-window.png"
  read -r wx wy < <(xs_origin "$MAIN_ID")
  xs_focus "$MAIN_ID"
  xdotool mousemove --sync $((wx + 200)) $((wy + 50))
  sentinel "$sim_log" 0 End 23
  mark=$(wc -l <"$sim_log")
  for k in x Left Delete Home KP_Enter space BackSpace Tab Return Escape shift+c XF86AudioMute; do xdotool key "$k"; done
  # German dead keys, composed by the server: with a letter, with Space (the accent alone).
  setxkbmap de
  xdotool key dead_acute e dead_acute space
  setxkbmap us
  sentinel "$sim_log" "$mark" Next 22
  events=$ARTIFACTS/events.log
  tail -n +"$((mark + 1))" "$sim_log" | grep -v -e '^keepalive$' -e '^key 0x22$' >"$events"
  check "under $server each key reaches the phone once" equals "$(paste -sd'|' "$events")" \
    "char 'x' 0x78 flags 0x00|key 0x25|key 0x2e|key 0x24|key 0x0d|char '\\r' 0x0d flags 0x00|char ' ' 0x20 flags 0x00|char '\\b' 0x08 flags 0x00|char '\\t' 0x09 flags 0x00|char '\\r' 0x0d flags 0x00|char '\\x1b' 0x1b flags 0x00|char 'C' 0x43 flags 0x03|key 0xad|char '\\xe9' 0xe9 flags 0x00|char '\\xb4' 0xb4 flags 0x00"
  # A server that answers late: its XIM process stopped past the layer's wait (1 s), so the
  # key goes first and its character with the server's answer. The character is sent with the
  # modifiers of its own press, whatever was pressed or released in between.
  if xim=$(im_xim_pid); then
    while IFS='|' read -r steps want; do
      mark=$(wc -l <"$sim_log")
      for step in $steps; do
        case $step in
        stop) kill -STOP "$xim" ;;
        continue) kill -CONT "$xim" ;;
        wait) sleep 2 ;;
        *) xdotool "${step%%:*}" "${step#*:}" ;;
        esac
      done
      kill -CONT "$xim"
      sentinel "$sim_log" "$mark" Next 22
      check "under $server, answered late: $steps" equals \
        "$(tail -n +"$((mark + 1))" "$sim_log" | grep '^char ' | paste -sd'|')" "$want"
    done <<'ROWS'
stop key:shift+a wait continue|char 'A' 0x41 flags 0x03
stop key:a wait keydown:shift wait continue keyup:shift|char 'a' 0x61 flags 0x00
ROWS
  else
    check "under $server the process answering XIM is found" false
  fi
  close_main
  check "closing the window under $server ends with 0" equals "$(client_status)" "0"
else
  check "under $server the run reaches the main window" false
  xs_shot root "$ARTIFACTS/$server-failure.png"
fi
sim_stop
checks_done
