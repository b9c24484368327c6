#!/usr/bin/env bash
# The whole program under an input-method server that takes every key and
# hands back those it does not use (the variant: ibus or fcitx5; through XIM
# on X11, through sway's input-method-v2 and the program's text-input-v3 on
# Wayland): the configuration dialog's editing keys, the password and the main
# window's keys act once per press, and dead keys compose as they do without a
# server; a character the server answers late reaches the phone with its
# press's flags. No key of the password reaches the server. The server runs
# outside the namespaces; it is reached through the X server or the compositor.
# platforms: x11 wayland
# variants: ibus fcitx5
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
server=${SCENARIO_VARIANT:?the input-method server: SCENARIO_VARIANT=ibus or fcitx5}
if [ "${1:-}" = wayland ]; then
  program_scenario "$@"
  im_start_wayland "$server" "$NETNS_TMP/im"
else
  program_scenario "$@" --needs setxkbmap /usr/bin/import
  im_start "$server" "$NETNS_TMP/im"
fi
case $? in
0) ;;
77) skip "$server is not installed" ;;
78) skip "$server cannot serve this compositor" ;;
*) fail "$server does not start" ;;
esac

# Key events the server logged (fcitx5's key trace).
keys_seen() { grep -c 'KeyEvent:' "$IM_KEY_LOG"; }

# One step of a course: a key (xdotool's names), a key held or let go, the
# layout, the server stopped or let go on, a wait.
step() {  # WHAT[:ARG]
  case $1 in
  stop) kill -STOP "$im_pid" ;;
  continue) kill -CONT "$im_pid" ;;
  wait) sleep 2 ;;
  layout:*) if [ "$PLATFORM" = wayland ]; then wayland_layout "${1#*:}"; else setxkbmap "${1#*:}"; fi ;;
  key:*+*) key_combo "${1#*:}" ;;
  key:*) press "${1#*:}" ;;
  keydown:*|keyup:*)
    if [ "$PLATFORM" = wayland ]; then
      wayland_input "$([ "${1%%:*}" = keydown ] && echo press || echo release) ${1#*:}" && wayland_sync
    else
      xdotool "${1%%:*}" "${1#*:}"
    fi ;;
  esac
}

sim_log=$ARTIFACTS/sim.log
sim_start "$sim_log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client.log"
pw=""
if dlg=$(win_wait "IP Phone Configuration" 15); then
  win_focus "$dlg"
  if [ "$PLATFORM" = wayland ]; then
    # Focus starts on the E164 radio: Down checks MAC Address, two Tabs reach the E164 edit.
    press Down Tab Tab
  else
    xs_click_control "$(xs_control 1001 5)"
    xs_click_control "$(xs_control 1008 5)"
  fi
  # One Tab from the E164 edit is the MAC edit; three Backspaces take "XYZ" only.
  press Tab
  type_any "${MAC}XYZ"
  press BackSpace BackSpace BackSpace
  sleep 0.3
  win_shot "$dlg" "$ARTIFACTS/$server-config-dialog.png"
  press Return
  if pw=$(win_wait "IP Phone Password Entry" 10); then
    win_focus "$pw"
    keys_before=$(keys_seen)
    type_any "$PASSWORD"
    press Return
    MAIN_ID=$(win_wait "$TITLE" 30)
    keys_typed=$(keys_seen)
  fi
fi
check "under $server one Tab reaches the MAC edit and three Backspaces delete three characters" \
  equals "$(tr -d '\0' <"$XDG_CONFIG_HOME/$STORE_FOLDER/MAC Address" 2>/dev/null)" "$MAC"
if [ -n "$IM_KEY_LOG" ] && [ -n "$pw" ]; then
  check "under $server the server saw keys before the password, and none of it" \
    equals "$([ "$keys_before" -gt 0 ] && echo some) $((keys_typed - keys_before))" "some 0"
fi
if [ -n "$MAIN_ID" ]; then
  check "under $server the typed password logs in" has_line "$sim_log" "^login ok"
  win_shot "$MAIN_ID" "$ARTIFACTS/$server-main-window.png"
  read -r wx wy < <(main_origin "$MAIN_ID")
  win_focus "$MAIN_ID"
  pointer_to $((wx + 200)) $((wy + 50))
  sentinel "$sim_log" 0 End 23
  mark=$(wc -l <"$sim_log")
  for k in x Left Delete Home KP_Enter space BackSpace Tab Return Escape shift+c XF86AudioMute; do step "key:$k"; done
  # German: 'z' where US has 'y' (the server's keymap is the one followed), then dead keys,
  # composed by the server: with a letter, with Space (the accent alone).
  for k in layout:de key:z key:dead_acute key:e key:dead_acute key:space layout:us; do step "$k"; done
  sentinel "$sim_log" "$mark" Next 22
  events=$ARTIFACTS/events.log
  tail -n +"$((mark + 1))" "$sim_log" | grep -v -e '^keepalive$' -e '^key 0x22$' >"$events"
  check "under $server each key reaches the phone once" equals "$(paste -sd'|' "$events")" \
    "char 'x' 0x78 flags 0x00|key 0x25|key 0x2e|key 0x24|key 0x0d|char '\\r' 0x0d flags 0x00|char ' ' 0x20 flags 0x00|char '\\b' 0x08 flags 0x00|char '\\t' 0x09 flags 0x00|char '\\r' 0x0d flags 0x00|char '\\x1b' 0x1b flags 0x00|char 'C' 0x43 flags 0x03|key 0xad|char 'z' 0x7a flags 0x00|char '\\xe9' 0xe9 flags 0x00|char '\\xb4' 0xb4 flags 0x00"
  # A server that answers late: its process stopped past the layer's wait (1 s) on X11, so
  # the key goes first and its character with the server's answer (on Wayland the compositor
  # holds the keys). The character is sent with the modifiers of its own press, whatever was
  # pressed or released in between.
  if im_pid=$(im_xim_pid); then
    while IFS='|' read -r steps want; do
      mark=$(wc -l <"$sim_log")
      for k in $steps; do step "$k"; done
      kill -CONT "$im_pid"
      sentinel "$sim_log" "$mark" Next 22
      check "under $server, answered late: $steps" equals \
        "$(tail -n +"$((mark + 1))" "$sim_log" | grep '^char ' | paste -sd'|')" "$want"
    done <<'ROWS'
stop key:shift+a wait continue|char 'A' 0x41 flags 0x03
stop key:a wait keydown:Shift_L wait continue keyup:Shift_L|char 'a' 0x61 flags 0x00
ROWS
  else
    check "under $server the server's process is found" false
  fi
  close_main
  check "closing the window under $server ends with 0" equals "$(client_status)" "0"
else
  check "under $server the run reaches the main window" false
  win_shot root "$ARTIFACTS/$server-failure.png"
fi
sim_stop
[ -z "$IM_KEY_LOG" ] || cp -f "$IM_KEY_LOG" "$ARTIFACTS/" 2>/dev/null
checks_done
