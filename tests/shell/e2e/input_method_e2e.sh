#!/usr/bin/env bash
# The whole program under an input-method server that takes every key and
# hands back those it does not use (fcitx5 or ibus, through XIM): the
# configuration dialog's editing keys, the password and the main window's
# keys act once per press, and dead keys compose as they do without a server.
# Usage: input_method_e2e.sh BUILD-DIR SERVER [ARTIFACT-DIR]   (root; exits 77 to skip)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
server=${2:?input-method server}
artifacts=${3:-$build/artifacts/shell-$server}
client_bin=$build/quendra-km

. "$top/tests/net/netns.sh"
. "$here/xsession.sh"
. "$here/checks.sh"
. "$top/tests/lib/input_method.sh"

netns_require
for tool in Xvfb xdotool xwininfo setxkbmap /usr/bin/import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x "$client_bin" ] && [ -x "$build/quendra-phone-sim" ] || { echo "skipped: build first" >&2; exit 77; }

netns_init
netns_on_exit im_stop
netns_on_exit xs_stop
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log
export LC_ALL=C.UTF-8
title="Quendra K&M Client - Version 1.03" mac="00:1A:2b:3C:4d:5E" password="desk-pw"
netns_pair km 10.82.0.1/24 phone 10.82.0.2/24 || { echo "FAIL: namespaces"; exit 1; }
xs_start 1024x768 || { echo "FAIL: Xvfb"; exit 1; }
# The server runs outside the namespaces; XIM goes through the X server.
im_start "$server" "$NETNS_TMP/im"
case $? in
0) ;;
77) echo "skipped: $server is not installed"; exit 77 ;;
*) echo "FAIL: $server does not start"; exit 1 ;;
esac

sim_log=$artifacts/sim.log
netns_spawn phone 120 "$sim_log" "$build/quendra-phone-sim" --address 10.82.0.2 --mac "$mac" --e164 4711 \
  --password "$password" --width 240 --height 64 --flags 3 --name "Desk 1"
netns_wait_line "$sim_log" '^ready' 10 || { echo "FAIL: simulator"; exit 1; }
config=$NETNS_TMP/config
mkdir -p "$config"
client_exit=$NETNS_TMP/client-exit
netns_spawn km 90 "$artifacts/client.log" env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$config" LC_ALL=C.UTF-8 \
  XMODIFIERS="$XMODIFIERS" sh -c '"$1"; echo $? >"$2"' sh "$client_bin" "$client_exit"

main_id=""
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_focus "$dlg"
  xs_click_control "$(xs_control 1001 5)"
  # One Tab from the E164 edit is the MAC edit; three Backspaces take "XYZ" only.
  xs_click_control "$(xs_control 1008 5)"
  xdotool key Tab
  xdotool type --delay 30 "${mac}XYZ"
  xdotool key BackSpace BackSpace BackSpace
  sleep 0.3
  xs_shot "$dlg" "$artifacts/$server-config-dialog.png"
  xdotool key Return
  if pw=$(xs_wait_window "IP Phone Password Entry" 10); then
    xs_focus "$pw"
    xdotool type --delay 30 "$password"
    xdotool key Return
    main_id=$(xs_wait_window "$title" 30)
  fi
fi
check "under $server one Tab reaches the MAC edit and three Backspaces delete three characters" \
  equals "$(tr -d '\0' <"$config/Quendra/Brevant Resource Sharing/MAC Address" 2>/dev/null)" "$mac"
if [ -n "$main_id" ]; then
  check "under $server the typed password logs in" has_line "$sim_log" "^login ok"
  xs_shot "$main_id" "$artifacts/$server-main-window.png"
  read -r wx wy < <(xs_origin "$main_id")
  xs_focus "$main_id"
  xdotool mousemove --sync $((wx + 200)) $((wy + 50))
  sentinel "$sim_log" 0 End 23
  mark=$(wc -l <"$sim_log")
  for k in x Left Delete Home KP_Enter space BackSpace Tab Return Escape shift+c XF86AudioMute; do xdotool key "$k"; done
  # German dead keys, composed by the server: with a letter, with Space (the accent alone).
  setxkbmap de
  xdotool key dead_acute e dead_acute space
  setxkbmap us
  sentinel "$sim_log" "$mark" Next 22
  events=$artifacts/events.log
  tail -n +"$((mark + 1))" "$sim_log" | grep -v -e '^keepalive$' -e '^key 0x22$' >"$events"
  check "under $server each key reaches the phone once" equals "$(paste -sd'|' "$events")" \
    "char 'x' 0x78 flags 0x00|key 0x25|key 0x2e|key 0x24|key 0x0d|char '\\r' 0x0d flags 0x00|char ' ' 0x20 flags 0x00|char '\\b' 0x08 flags 0x00|char '\\t' 0x09 flags 0x00|char '\\r' 0x0d flags 0x00|char '\\x1b' 0x1b flags 0x00|char 'C' 0x43 flags 0x03|key 0xad|char '\\xe9' 0xe9 flags 0x00|char '\\xb4' 0xb4 flags 0x00"
  xs_focus "$main_id"
  xdotool key alt+F4
  for ((i = 0; i < 100; i++)); do [ -s "$client_exit" ] && break; sleep 0.1; done
  check "closing the window under $server ends with 0" equals "$(cat "$client_exit" 2>/dev/null)" "0"
else
  check "under $server the run reaches the main window" false
  xs_shot root "$artifacts/$server-failure.png"
fi
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
