#!/usr/bin/env bash
# The desktop's colour scheme under sway, from a settings portal stand-in
# (fake_portal.py) on the session's own bus, or GTK_THEME without one: dark and
# high contrast before the first window, the portal's switch while the
# configuration dialog is open, and a SettingChanged another client sends
# straight to the program is not taken. Read off the window's face in a
# screenshot: light F6F5F4, dark 353535, high contrast FFFFFF.
# Usage: scheme.sh LAYER_PROBE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"

probe=${1:?layer_probe}
need sway swaymsg setpriv dbus-daemon jq grim /usr/bin/convert
[ "$(id -u)" -eq 0 ] || skip "needs root"
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
  { echo "skipped: python3-dbus and python3-gi are not installed" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wlscheme.XXXXXX")
chmod 755 "$work"
portal_pid="" probe_pid=""
cleanup() {
  stop_probe
  portal_stop
  wayland_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset DISPLAY QUENDRA_KM_BACKEND GTK_THEME

portal_start() {  # COLOR-SCHEME CONTRAST
  echo "$1 $2" >"$work/portal.values"
  chmod 644 "$work/portal.values"
  "${WAYLAND_AS[@]}" /usr/bin/python3 "$here/../desktop/fake_portal.py" "$work/portal.values" \
    >"$work/portal.log" 2>&1 &
  portal_pid=$!
  wayland_wait_line "$work/portal.log" '^PORTAL READY' 10 || fail "no portal"
}
portal_set() {  # COLOR-SCHEME CONTRAST: the portal tells the bus
  echo "$1 $2" >"$work/portal.values"
  kill -HUP "$portal_pid"
}
portal_stop() {
  [ -n "$portal_pid" ] || return 0
  kill "$portal_pid" 2>/dev/null
  wait "$portal_pid" 2>/dev/null
  portal_pid=""
}
forge() {  # KEY VALUE...: sent to the program by a client that is not the portal
  "${WAYLAND_AS[@]}" /usr/bin/python3 "$here/../desktop/bus_players.py" forge "$probe_pid" "$@" \
    >"$work/forge.log" 2>&1 && grep -q '^FORGED' "$work/forge.log" || fail "the forger could not send"
}
start_probe() {  # MODE [ENV...]
  local mode=$1
  shift
  "${WAYLAND_AS[@]}" env "$@" "$probe" "$mode" >"$work/probe.out" 2>"$work/probe.err" &
  probe_pid=$!
  read -r wx wy _ < <(wayland_window_rect quendra-km 10) || fail "no window ($mode)"
  wayland_wait 10 grep -q -e '^READY' -e '^STATE' "$work/probe.out" || fail "the probe is not ready"
  sleep 0.3
}
stop_probe() {
  [ -n "$probe_pid" ] || return 0
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  probe_pid=""
}
face() {  # the colour a little inside the window's corner, as RRGGBB
  wayland_screenshot "$work/face.png" >/dev/null 2>&1 &&
    /usr/bin/convert "$work/face.png" -format "%[hex:p{$((wx + 4)),$((wy + 4))}]" info: | cut -c1-6
}
becomes() {  # RRGGBB: the face, once it is RRGGBB or after five seconds
  local i now=""
  for ((i = 0; i < 25; i++)); do
    now=$(face)
    [ "$now" = "$1" ] && break
    sleep 0.2
  done
  echo "$now"
}
stays() {  # RRGGBB: the face over a second, or the first other colour
  local i now=""
  for ((i = 0; i < 5; i++)); do
    now=$(face)
    [ "$now" = "$1" ] || break
    sleep 0.2
  done
  echo "$now"
}

wayland_start --scale 1 --no-input || fail "no sway"

# No portal on the bus: GTK_THEME's name, any letter case, as on X11.
for row in "Adwaita:dark/353535" "HighContrast/FFFFFF" "Adwaita/F6F5F4"; do
  start_probe main GTK_THEME="${row%/*}"
  check "no portal, GTK_THEME ${row%/*}: the first window's face" equals "$(face)" "${row#*/}"
  stop_probe
done

# The portal's word before the first window, and over GTK_THEME.
for row in "1 0/353535" "0 1/FFFFFF" "2 0/F6F5F4"; do
  portal_start ${row%/*}
  start_probe main GTK_THEME=HighContrast
  check "portal ${row%/*}: the first window's face" equals "$(face)" "${row#*/}"
  stop_probe
  portal_stop
done

# A switch while the dialog is open; another client's word is not taken.
portal_start 2 0
start_probe config
check "the dialog opens light" equals "$(face)" F6F5F4
portal_set 1 0
check "the portal's dark while the dialog is open" equals "$(becomes 353535)" 353535
portal_set 0 1
check "then its high contrast" equals "$(becomes FFFFFF)" FFFFFF
forge contrast 0 color-scheme 2
check "another client cannot turn high contrast off" equals "$(stays FFFFFF)" FFFFFF
portal_set 2 0
check "the portal's light again" equals "$(becomes F6F5F4)" F6F5F4
stop_probe
checks_done
