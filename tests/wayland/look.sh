#!/usr/bin/env bash
# The look on Wayland: the program's two dialogs, its warning box and its main
# window in each colour scheme (the portal's light, dark, high contrast) under
# sway at output scale 1 and 2, against the X11 pictures of the same windows at
# 96 and 192 dpi (tests/desktop/look/), by the look test's own metric
# (tests/lib/look.sh); the dialogs at 2 differ by design (below). One sway for
# both scales: the output's scale changes between them, and every window opens
# after the change. Shots go to the artifacts.
# Usage: look.sh LOOK_PROBE REFERENCES
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"
. "$here/../lib/look.sh"

probe=${1:?look_probe} references=${2:?references}
. "$(dirname "$probe")/../../version.env"
need sway swaymsg setpriv dbus-daemon jq grim identify compare /usr/bin/convert
[ "$(id -u)" -eq 0 ] || skip "needs root"
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
  skip "python3-dbus and python3-gi are not installed"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wllook.XXXXXX")
chmod 755 "$work"
shots=${WAYLAND_ARTIFACTS:-$work/artifacts}/look
mkdir -p "$shots"
portal_pid="" probe_pid=""
stop_probe() {
  [ -n "$probe_pid" ] || return 0
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  probe_pid=""
}
cleanup() {
  stop_probe
  [ -z "$portal_pid" ] || { kill "$portal_pid" 2>/dev/null; wait "$portal_pid" 2>/dev/null; }
  wayland_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset DISPLAY QUENDRA_KM_BACKEND GTK_THEME

wayland_start --scale 1 || fail "no sway"
# The pinned font, in a folder the session's user writes its cache to.
look_fonts "$WAYLAND_HOME/look"
chown -R "$WL_UID:$WL_UID" "$WAYLAND_HOME/look"

echo "2 0" >"$work/portal.values"
chmod 644 "$work/portal.values"
"${WAYLAND_AS[@]}" /usr/bin/python3 "$here/../desktop/fake_portal.py" "$work/portal.values" >"$work/portal.log" 2>&1 &
portal_pid=$!
wayland_wait_line "$work/portal.log" '^PORTAL READY' 10 || fail "no portal"

# The window's content, in the output's pixels: its logical rectangle times the scale.
shot_once() {  # FILE
  local x y w h
  read -r x y w h < <(wayland_window_rect quendra-km 5) || return 1
  wayland_screenshot "$work/output.png" || return 1
  /usr/bin/convert "$work/output.png" -crop "$((w * scale))x$((h * scale))+$((x * scale))+$((y * scale))" +repage "$1"
}
shot() { look_settled "$shots/$1.png" shot_once; }  # NAME: once the picture has settled

shown() {  # TITLE: the program's window on the output has that title
  [ "$(_wl_swaymsg -t get_tree -r | jq -r '.. | objects | select(.app_id? == "quendra-km") | .name')" = "$1" ]
}

# ROW: SCALE SCHEME WINDOW KIND, KIND "check" (the metric against X11's picture
# at 96 x SCALE dpi) or "figure": the dialogs at 2 keep the 96-dpi logical
# size (twice its pixels), where X11 at 192 dpi lays them out anew with the
# 192-dpi font's metrics, which are not twice the 96-dpi ones: their
# difference is told, not checked. The main window is the 96-dpi layout on both.
rows=()
for scheme in light dark contrast; do
  for window in config password box main; do rows+=("1 $scheme $window check"); done
done
for scheme in light dark contrast; do rows+=("2 $scheme main check"); done
for window in config password box; do rows+=("2 light $window figure"); done

declare -A portal_values=([light]="2 0" [dark]="1 0" [contrast]="0 1")
scale=0 scheme_now=""
for row in "${rows[@]}"; do
  read -r row_scale scheme window kind <<<"$row"
  if [ "$row_scale" != "$scale" ]; then
    scale=$row_scale
    _wl_swaymsg output HEADLESS-1 scale "$scale" >/dev/null || fail "no scale $scale"
  fi
  if [ "$scheme" != "$scheme_now" ]; then
    scheme_now=$scheme
    echo "${portal_values[$scheme]}" >"$work/portal.values"
    kill -HUP "$portal_pid"
  fi
  dpi=$((96 * scale)) name=$window-$scheme-$((96 * scale))
  "${WAYLAND_AS[@]}" "$probe" "$window" >"$work/probe.out" 2>&1 &
  probe_pid=$!
  if ! wayland_wait 10 shown "$(look_title "$window")"; then
    check "scale $scale: $name shows" equals none "$(look_title "$window")"
    stop_probe
    continue
  fi
  # The states the X11 pictures show: a checked radio with the focus, a password typed.
  case $window in
  config) wayland_input tap Down ;;
  password) wayland_input text abc ;;
  esac
  wayland_sync || fail "the input client did not answer"
  shot "$name"
  why=""
  for ((i = 0; i < 20; i++)); do
    why=$(look_compare "$shots/$name.png" "$references/$name.png" "$shots/$name-differences.png") && break
    [ "$kind" = figure ] && break
    sleep 0.15
    shot_once "$shots/$name.png" || true
  done
  [ -n "$why" ] || rm -f "$shots/$name-differences.png"
  if [ "$kind" = check ]; then
    check "scale $scale: $name looks like X11's at $dpi dpi" equals "${why:-match}" match
  else
    figure "scale $scale: $name beside X11's at $dpi dpi: ${why:-match}"
  fi
  stop_probe
done
checks_done
