#!/usr/bin/env bash
# The Wayland harness (tests/lib/wayland.sh) delivers exactly the input a
# scenario asks for: a probe client, under sway at scales 1 and 2, under
# weston inside sway, under kwin at 1.5 and under mutter, must see the keys of
# a table on us, de and fr layouts (Shift, AltGr and a dead key pressed as
# keys, evdev codes the layout's own; mutter keeps us, which only its shell
# changes) and the pointer where it was put, and its window
# and buffer sizes must read the same through the harness as the probe saw
# them; the session's bus must serve its user. Last, the order: a seat has
# no devices until the input client runs.
# Usage: harness.sh WL_INPUT WL_PROBE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"

WAYLAND_INPUT_CLIENT=${1:?wl_input} WAYLAND_PROBE=${2:?wl_probe} probe=$2
need sway swaymsg weston setpriv dbus-daemon dbus-send pgrep jq grim convert
[ "$(id -u)" -eq 0 ] || skip "needs root"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wltest.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
export LC_ALL=C.UTF-8

# LAYOUT / input commands (;) / what the probe prints for them: its pressed keys and compositions (|).
keys=(
  'us/type a/key 30 pressed a "a"'
  'us/type A/key 42 pressed Shift_L ""|key 30 pressed A "A"'
  'us/type at/key 42 pressed Shift_L ""|key 3 pressed at "@"'
  'us/press 42;tap 30;release 42/key 42 pressed Shift_L ""|key 30 pressed A "A"'
  'us/text a b/key 30 pressed a "a"|key 57 pressed space " "|key 48 pressed b "b"'
  'de/type z/key 21 pressed z "z"'
  'de/type Y/key 42 pressed Shift_L ""|key 44 pressed Y "Y"'
  'de/type at/key 100 pressed ISO_Level3_Shift ""|key 16 pressed at "@"'
  'de/type EuroSign/key 100 pressed ISO_Level3_Shift ""|key 18 pressed EuroSign "€"'
  'de/type odiaeresis/key 39 pressed odiaeresis "ö"'
  'de/type dead_circumflex;type e/key 41 pressed dead_circumflex ""|key 18 pressed e "e"|composed "ê"'
  'fr/type a/key 16 pressed a "a"'
  'fr/type 1/key 42 pressed Shift_L ""|key 2 pressed 1 "1"'
)

pressed() { grep -E '^(key [0-9]+ pressed|composed)' "$1" || true; }

# Sends each row's commands on its layout and checks the probe's new lines.
check_keys() {  # OUT
  local out=$1 row layout cmds want got before n cmd c layout_now=""
  for row in "${keys[@]}"; do
    IFS=/ read -r layout cmds want <<<"$row"
    [ "$WL_COMPOSITOR" = mutter ] && [ "$layout" != us ] && continue
    if [ "$layout" != "$layout_now" ]; then
      wayland_layout "$layout" || fail "$scenario: no layout switch to $layout"
      layout_now=$layout
    fi
    before=$(pressed "$out" | wc -l)
    IFS=';' read -ra cmd <<<"$cmds"
    for c in "${cmd[@]}"; do wayland_input "$c"; done
    wayland_sync || fail "the input client did not answer"
    n=$(tr '|' '\n' <<<"$want" | wc -l)
    wayland_wait 5 test "$(pressed "$out" | wc -l)" -ge $((before + n)) || true
    got=$(pressed "$out" | tail -n +$((before + 1)) | paste -sd '|')
    check "$scenario: $layout: $cmds" equals "$got" "$want"
  done
  check "$scenario: every key pressed was released, nothing after" \
    equals "$(grep -c '^key [0-9]* released' "$out")" "$(grep -c '^key [0-9]* pressed' "$out")"
  check "$scenario: no modifier left down" equals "$(grep '^modifiers' "$out" | tail -n 1)" "modifiers 0 0 0 0"
}

pointer_lines() { grep -c '^pointer' "$1" || true; }

# Moves the pointer to X Y and returns the probe's position for it: the
# pointer may have been over the window already (enter or motion).
point_at() {  # OUT X Y
  local before
  before=$(pointer_lines "$1")
  wayland_input abs "$2" "$3"
  wayland_sync || fail "the input client did not answer"
  wayland_wait 5 moved_since "$1" "$before" || { echo "none"; return; }
  grep '^pointer' "$1" | tail -n 1 | awk '{print $3, $4}'
}

moved_since() {  # OUT COUNT: a pointer line after the first COUNT, and the last one a position
  [ "$(pointer_lines "$1")" -gt "$2" ] && grep '^pointer' "$1" | tail -n 1 | grep -Eq '^pointer (enter|motion)'
}

# Relative motion, buttons and a scroll from where the pointer is: the lines they give.
move_and_click() {  # OUT
  local before
  before=$(pointer_lines "$1")
  wayland_input rel 5 7
  wayland_input button click left
  wayland_input button press right
  wayland_input button release right
  wayland_input scroll 10
  wayland_sync || fail "the input client did not answer"
  wayland_wait_line "$1" '^pointer axis' 5
  grep '^pointer' "$1" | tail -n +$((before + 1)) | paste -sd '|'
}

clicks='pointer button 272 pressed|pointer button 272 released|pointer button 273 pressed|pointer button 273 released|pointer axis 0 10.00'

# Where the window's place is known (sway's tree; weston's output measured
# when it started), the probe's positions are the window's own, at any scale.
check_pointer_known() {  # OUT X Y: the window's corner in sway's coordinates
  local out=$1
  # Off the window first (onto sway's border), so that the probe sees the pointer come.
  wayland_input abs 0 0
  wayland_sync || fail "the input client did not answer"
  check "$scenario: pointer goes where it was put" equals "$(point_at "$out" $(($2 + 10)) $(($3 + 20)))" "10.00 20.00"
  check "$scenario: motion and buttons" equals "$(move_and_click "$out")" "pointer motion 15.00 27.00|$clicks"
}

# Under kwin and mutter the probe's place is theirs: the point is its own, the motion
# from it is ours. X Y: a point on the probe.
check_pointer_placed() {  # OUT X Y
  local out=$1 ex ey
  read -r ex ey < <(point_at "$out" "$2" "$3")
  check "$scenario: pointer on the probe" test "$ex" != none
  check "$scenario: motion and buttons" equals "$(move_and_click "$out")" \
    "pointer motion $(awk -v x="$ex" -v y="$ey" 'BEGIN {printf "%.2f %.2f", x + 5, y + 7}')|$clicks"
}

# mutter's remote-desktop sessions, by their objects.
rd_sessions() {
  wayland_as timeout 5 dbus-send --session --print-reply --dest=org.gnome.Mutter.RemoteDesktop \
    /org/gnome/Mutter/RemoteDesktop/Session org.freedesktop.DBus.Introspectable.Introspect | grep -c '<node name='
}

no_sessions() { [ "$(rd_sessions)" = 0 ]; }

# The input client holds one session, which ends with it even when it is killed.
check_session_ends() {
  check "$scenario: one remote-desktop session while the input client runs" equals "$(rd_sessions)" 1
  kill -KILL "$WL_INPUT_PID"
  wait "$WL_INPUT_PID" 2>/dev/null
  wayland_wait 5 no_sessions
  check "$scenario: the session ends with the input client" equals "$(rd_sessions)" 0
}

start_probe() {  # OUT DEBUG-LOG [PROBE-ARG...]
  "${WAYLAND_AS[@]}" env WAYLAND_DEBUG=1 "$probe" "${@:3}" >"$1" 2>"$2" &
  probe_pid=$!
  wayland_wait_line "$1" '^buffer' 10 || fail "$scenario: the probe drew nothing"
}

stop_probe() {
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
}

# The session's user has its own bus, started with its home: services the
# bus starts would take the daemon's environment.
check_bus() {
  local pid
  pid=$(pgrep -o -u "$WL_UID" -x dbus-daemon)
  check "$scenario: the bus answers the session's user" \
    wayland_as timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
  check "$scenario: the bus runs with the session's home" \
    equals "$(tr '\0' '\n' <"/proc/$pid/environ" | grep '^HOME=')" "HOME=$WAYLAND_HOME"
}

run_scenario() {  # NAME --scale S --compositor C
  local out debug scale shot px x y w h conf
  scenario=$1; shift
  out=$work/$scenario.out debug=$work/$scenario.debug
  wayland_start --layout us "$@" || fail "$scenario: no session"
  check_bus
  # kwin centres the window: big enough to hold the output's middle.
  start_probe "$out" "$debug" --size 700x400
  check "$scenario: the seat had its devices before the probe came" \
    equals "$(grep -m1 '^seat' "$out")" "seat capabilities keyboard pointer"
  wayland_wait_line "$out" '^keyboard enter' 5
  check_keys "$out"
  scale=$(wayland_output_scale)
  check "$scenario: the output's scale" equals "$scale" "$2"
  # wl_output carries whole numbers: a fractional scale reaches it rounded up.
  check "$scenario: the output's scale reached the client" \
    has_line "$out" "^output scale $(awk -v s="$scale" 'BEGIN {print (s == int(s)) ? s : int(s) + 1}')\$"
  case $WL_COMPOSITOR in
  sway)
    read -r x y w h < <(wayland_window_rect wl_probe 5) || fail "no probe window in sway's tree"
    check_pointer_known "$out" "$x" "$y"
    conf=$(awk '/^configure/ {c = $2 "x" $3} END {print c}' "$out")
    check "$scenario: window size is the configured one" equals "$(wayland_window_size wl_probe)" "$conf"
    # The probe draws at scale 1 whatever the output: its buffer is its logical size.
    check "$scenario: attached buffer from the debug log" equals "$(wayland_buffer_size "$debug")" "$conf"
    shot=$work/$scenario.png
    wayland_screenshot "$shot" || fail "$scenario: no screenshot"
    read -r x y w h < <(wayland_window_rect wl_probe)
    px=$(convert "$shot" -format "%[hex:p{$(((x + w / 2) * scale)),$(((y + h / 2) * scale))}]" info:)
    check "$scenario: the screenshot shows the probe's colour mid-window" equals "${px:0:6}" 3366CC
    [ -n "${WAYLAND_ARTIFACTS:-}" ] && mkdir -p "$WAYLAND_ARTIFACTS" && cp "$shot" "$WAYLAND_ARTIFACTS/" ;;
  weston)
    check "$scenario: the probe fills weston's output" has_line "$out" '^configure [1-9][0-9]* [1-9][0-9]*$'
    check_pointer_known "$out" $WL_WESTON_ORIGIN ;;
  kwin|mutter)
    check "$scenario: the probe keeps the size it asked for" has_line "$out" '^configure 700 400$'
    check "$scenario: attached buffer from the debug log" equals "$(wayland_buffer_size "$debug")" 700x400
    read -r w h < <(wayland_output_size)
    check_pointer_placed "$out" $((w / 2)) $((h / 2))
    [ "$WL_COMPOSITOR" = mutter ] && check_session_ends ;;
  esac
  stop_probe
  wayland_stop
}

run_scenario sway-1 --scale 1 --compositor sway
run_scenario sway-2 --scale 2 --compositor sway
run_scenario weston-in-sway --scale 1 --compositor weston
if command -v kwin_wayland >/dev/null; then
  run_scenario kwin --scale 1.5 --compositor kwin
else
  echo "kwin: not installed, not tried"
fi
if command -v mutter >/dev/null; then
  run_scenario mutter --scale 1 --compositor mutter
else
  echo "mutter: not installed, not tried"
fi

# Started the other way round, the probe finds a seat with nothing on it: the
# harness's order (input client first) is what the program needs.
scenario=order
wayland_start --no-input || fail "order: no session"
start_probe "$work/order.out" "$work/order.debug"
check "order: a probe before the input client sees no devices" \
  equals "$(grep -m1 '^seat' "$work/order.out")" "seat capabilities none"
wayland_input_start || fail "order: no input client"
check "order: the devices come to it when the client starts" \
  wayland_wait_line "$work/order.out" '^seat capabilities keyboard pointer$' 5
stop_probe
wayland_stop

checks_done
