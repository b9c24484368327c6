#!/usr/bin/env bash
# The window layer's Wayland driver on sway, headless, with no X server: the
# program picks Wayland by itself (WAYLAND_DISPLAY, no DISPLAY); a dialog has
# the X11 build's logical size at 96 dpi and a buffer of that size times the
# output's scale (a driver drawing at scale 1 fails at 2; kwin's 1.5 through
# the fractional scale and the viewport), the desktop file's
# application id and its title, and sway floats it (equal minimum and maximum
# sizes); a main-style window gets the key and character messages the X11
# build gives for the same keys on the US and German layouts (scan codes from
# evdev codes, AltGr, dead keys, keypad and media keys, key repeat) and the
# pointer's in logical pixels; the clipboard both ways with another client;
# where the compositor's frames always have a close button (KWin) a dialog
# without a close box draws its own frame; a dialog's frame has no minimise;
# QUENDRA_KM_BACKEND forces either driver, and
# without a display the program ends as it always has. Screenshots go to the
# artifacts.
# Usage: driver.sh LAYER_PROBE WL_INPUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"

probe=${1:?layer_probe} WAYLAND_INPUT_CLIENT=${2:?wl_input}
need sway swaymsg setpriv dbus-daemon jq grim wl-copy wl-paste
[ "$(id -u)" -eq 0 ] || skip "needs root"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wldriver.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
artifacts=${WAYLAND_ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
export LC_ALL=C.UTF-8
# Nothing of X: the driver is the one the session gives.
unset DISPLAY QUENDRA_KM_BACKEND

start_probe() {  # OUT DEBUG-LOG MODE
  "${WAYLAND_AS[@]}" env WAYLAND_DEBUG=1 "$probe" "$3" >"$1" 2>"$2" &
  probe_pid=$!
}

stop_probe() {
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
}

# The buffers attached from the first configure to the second, in a WAYLAND_DEBUG=1 log.
first_paint_buffers() {  # LOG
  awk '/xdg_surface@[0-9]+\.configure\(/ && !/ -> / { if (++configures == 2) exit }
       configures == 1 && /-> wl_surface@[0-9]+\.attach\(wl_buffer@/ { n++ }
       END { print n + 0 }' "$1"
}

app_id_of() {  # TITLE: the app id sway shows for the window of that title
  SWAYSOCK=$WL_SWAYSOCK timeout 10 swaymsg -t get_tree |
    jq -r --arg t "$1" '.. | objects | select(.name? == $t) | "\(.app_id) \(.type)"' | head -n 1
}

# The choice, no compositor yet: a WAYLAND_DISPLAY that does not answer falls to
# X11 (none here either: its one line, status 0, as without any display);
# Wayland forced has a line of its own.
no_display() {  # LABEL WANT-LINE ENV...
  local label=$1 want=$2
  shift 2
  env "$@" timeout 10 "$probe" main >"$work/none.out" 2>"$work/none.err"
  check "$label: status 0" equals "$?" 0
  check "$label: its one line" equals "$(cat "$work/none.err")|$(wc -c <"$work/none.out")" "$want|0"
}
no_display "an unanswered Wayland display" "layer_probe: cannot open display ''" \
  XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY=none
no_display "Wayland forced" "layer_probe: cannot connect to Wayland display 'none'" \
  XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY=none QUENDRA_KM_BACKEND=wayland

for scale in 1 2; do
  wayland_start --scale "$scale" --no-input || fail "no sway at scale $scale"
  start_probe "$work/config.out" "$work/config.debug" config
  size=$(wayland_window_size quendra-km 10) || size=none
  check "scale $scale: the dialog's logical size is the X11 build's at 96 dpi" equals "$size" "333x208"
  wayland_wait 5 grep -q '^STATE' "$work/config.out" || true
  sleep 0.5
  check "scale $scale: its buffer is the logical size times the scale" \
    equals "$(wayland_buffer_size "$work/config.debug")" "$((333 * scale))x$((208 * scale))"
  # Drawn whole before it is shown: one buffer goes out before the compositor's next configure.
  check "scale $scale: its first frame is the dialog drawn whole" equals "$(first_paint_buffers "$work/config.debug")" 1
  check "scale $scale: the desktop file's app id, a floating window" \
    equals "$(app_id_of "IP Phone Configuration")" "quendra-km floating_con"
  check "scale $scale: sway draws the frame: no frame code loaded" no_line "/proc/$probe_pid/maps" libdecor
  wayland_screenshot "$artifacts/config-scale$scale.png" || true
  stop_probe
  if [ "$scale" = 1 ]; then
    # X11 forced under a Wayland session: no X display here, so none at all.
    "${WAYLAND_AS[@]}" env QUENDRA_KM_BACKEND=x11 timeout 10 "$probe" main >"$work/x11.out" 2>"$work/x11.err"
    check "X11 forced in a Wayland session: X11's own line" \
      equals "$(cat "$work/x11.err")" "layer_probe: cannot open display ''"
  fi
  wayland_stop
done

# What KWin frames, by its own scripting (printed to its log): "CAPTION WxH"
# of each window's frame, the client's own geometry plus what KWin draws round it.
kwin_frame() {  # CAPTION
  local script=$WAYLAND_HOME/frames.js
  echo 'for (const w of workspace.clientList()) print("FRAME " + w.caption + " " + w.frameGeometry.width + "x" + w.frameGeometry.height);' >"$script"
  chmod 644 "$script"
  local seen
  seen=$(grep -ac 'js: FRAME' "$WL_DIR/kwin.log")
  wayland_as dbus-send --session --dest=org.kde.KWin --print-reply /Scripting \
    org.kde.kwin.Scripting.loadScript string:"$script" string:frames >/dev/null &&
    wayland_as dbus-send --session --dest=org.kde.KWin --print-reply /Scripting org.kde.kwin.Scripting.start >/dev/null &&
    wayland_as dbus-send --session --dest=org.kde.KWin --print-reply /Scripting \
      org.kde.kwin.Scripting.unloadScript string:frames >/dev/null &&
    wayland_wait 5 test "$(grep -ac 'js: FRAME' "$WL_DIR/kwin.log")" -gt "$seen" || return 1
  sleep 0.2
  grep -ao "js: FRAME $1 .*" "$WL_DIR/kwin.log" | tail -n 1 | sed 's/.* //'
}

# A fractional scale where the compositor tells one (kwin): the buffer at 1.5
# times the logical size, shown at that size through the viewport.
if command -v kwin_wayland >/dev/null; then
  wayland_start --scale 1.5 --compositor kwin --no-input || fail "no kwin"
  start_probe "$work/kwin.out" "$work/kwin.debug" config
  wayland_wait 10 grep -q '^STATE' "$work/kwin.out" || true
  sleep 0.5
  # The dialog's own surface: libdecor's frame parts attach buffers of their own.
  check "scale 1.5: the buffer is drawn at 1.5 times" equals \
    "$(wayland_windows "$work/kwin.debug" | awk -F'\t' '$5 == "IP Phone Configuration" {print $4}' | tail -n 1)" "500x312"
  check "scale 1.5: shown at the logical size" \
    equals "$(grep -o 'set_destination([0-9]*, [0-9]*)' "$work/kwin.debug" | tail -n 1)" "set_destination(333, 208)"
  # KWin's frames always have a close button: the dialog, which has no close
  # box, draws its own frame (no close) and KWin adds none; the main window
  # (64 high) is framed by KWin.
  check "kwin: the dialog draws its own frame" has_line "/proc/$probe_pid/maps" libdecor
  own=$(grep -o 'set_window_geometry(0, -\?[0-9]*, [0-9]*, [0-9]*)' "$work/kwin.debug" | tail -n 1 |
    awk -F'[(, )]+' '{print $4 "x" $5}')
  check "kwin: nothing of KWin's round the dialog's own frame" equals "$(kwin_frame "IP Phone Configuration")" "${own:-none}"
  "${WAYLAND_AS[@]}" "$probe" main >"$work/kwin-main.out" 2>&1 &
  main_pid=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    main_frame=$(kwin_frame "layer probe") && [ -n "$main_frame" ] && break
    sleep 0.3
  done
  check "kwin: KWin frames the main window ($main_frame)" test "${main_frame#*x}" -gt 64 2>/dev/null
  check "kwin: the main window's frame is KWin's" no_line "/proc/$main_pid/maps" libdecor
  kill "$main_pid" 2>/dev/null; wait "$main_pid" 2>/dev/null
  stop_probe
  wayland_stop
fi

# Where the compositor draws no frames (weston's desktop shell offers no
# xdg-decoration) the driver draws them: a dark title bar over the content, the
# title, a close button that ends a window with a close box.
content_origin() {  # DEBUG-LOG: sets ox oy, the content's corner in sway's coordinates, found with the pointer
  # (in this shell: the syncs count here)
  local log=$1 surface gx gy gw gh i j k px py enter
  surface=$(grep -m1 -o 'get_xdg_surface(new id xdg_surface@[0-9]*, wl_surface@[0-9]*' "$log" | grep -o 'wl_surface@[0-9]*$')
  [ -n "$surface" ] || return 1
  read -r gx gy gw gh <<<"$WL_WESTON_RECT"
  for j in $(seq 1 13); do
    for i in $(seq 1 9); do
      px=$((gx + gw * i / 10)) py=$((gy + gh * j / 14))
      wayland_input abs "$px" "$py"
      wayland_sync 2 || return 1
      for k in 1 2 3 4; do
        enter=$(grep -m1 "wl_pointer@[0-9]*\.enter([0-9]*, $surface, " "$log") && break
        sleep 0.05
      done
      [ -n "$enter" ] || continue
      # Where the pointer is now, from the next event (the enter may be a step old).
      wayland_input abs $((px + 1)) $((py + 1))
      wayland_sync 2 || return 1
      sleep 0.2
      read -r ox oy < <(grep -E 'wl_pointer@[0-9]+\.(enter|motion)\(' "$log" | tail -n 1 |
        awk -v px=$((px + 1)) -v py=$((py + 1)) -F'[(,)]' '{print px - int($(NF - 2)), py - int($(NF - 1))}')
      [ -n "$oy" ]
      return
    done
  done
  return 1
}
pixel() {  # PNG X Y: RRGGBB
  local px
  px=$(convert "$1" -format "%[hex:p{$2,$3}]" info:) && echo "${px:0:6}"
}
brightest() {  # PNG X Y: the lightest grey of the 20x16 pixels round X Y, 0..255
  convert "$1" -crop "20x16+$(($2 - 10))+$(($3 - 8))" +repage -colorspace Gray -format '%[fx:int(maxima*255)]' info:
}
dark() { [ $((0x${1:0:2})) -lt 64 ] && [ $((0x${1:2:2})) -lt 64 ] && [ $((0x${1:4:2})) -lt 64 ]; }

wayland_start --scale 1 --compositor weston --weston-shell desktop || fail "no weston"
for row in "config/IP Phone Configuration/333" "box/Probe Warning/0" "main/layer probe/240"; do
  IFS=/ read -r mode title width <<<"$row"
  start_probe "$work/$mode-weston.out" "$work/$mode-weston.debug" "$mode"
  wayland_wait 10 grep -q 'wl_surface@[0-9]*.attach' "$work/$mode-weston.debug" || true
  sleep 0.3
  check "weston, $mode: the frame code is loaded" has_line "/proc/$probe_pid/maps" libdecor
  check "weston, $mode: the title" has_line "$work/$mode-weston.debug" "xdg_toplevel@[0-9]*\.set_title\\(\"$title\"\\)"
  ox= oy=
  content_origin "$work/$mode-weston.debug" || ox=
  check "weston, $mode: the pointer finds the content" test -n "$ox"
  if [ -n "$ox" ]; then
    shot=$artifacts/$mode-weston.png
    wayland_screenshot "$shot" || true
    bar=$(pixel "$shot" $((ox + 5)) $((oy - 5))) content=$(pixel "$shot" $((ox + 5)) $((oy + 5)))
    check "weston, $mode: a dark title bar above the content ($bar over $content)" \
      eval '[ "$bar" != "$content" ] && dark "$bar"'
    if [ "$width" != 0 ]; then
      # The minimise button, third from the right: greyed where the window has none (a dialog).
      lit=$(brightest "$shot" $((ox + width - 80)) $((oy - 12)))
      if [ "$mode" = config ]; then
        check "weston, config: its minimise button is off ($lit)" test "${lit:-255}" -lt 128
      else
        check "weston, main: its minimise button is on ($lit)" test "${lit:-0}" -ge 128
      fi
      # The close button: the frame's rightmost, on the title bar's middle.
      wayland_input abs $((ox + width - 16)) $((oy - 12))
      wayland_input button click left
      wayland_sync || true
    fi
    if [ "$mode" = config ]; then
      sleep 0.3
      check "weston, config: no close box, so its place closes nothing" no_line "$work/$mode-weston.out" '^MSG WM_CLOSE '
    elif [ "$mode" = main ]; then
      check "weston, main: the close button ends the window" wayland_wait 5 sh -c "! kill -0 $probe_pid 2>/dev/null"
      check "weston, main: through WM_CLOSE" has_line "$work/$mode-weston.out" '^MSG WM_CLOSE '
    fi
  fi
  stop_probe
  cp "$work/$mode-weston.debug" "$artifacts/"
done
wayland_stop

# Keys: what the X11 build's own test of the same window expects (tests/desktop/main_window.sh),
# releases left out. Row: LAYOUT / input commands (;) / the last messages (;).
rows=(
  'us/tap 30/WM_KEYDOWN 41 001E0001;WM_CHAR 61 001E0001'
  'us/type A/WM_KEYDOWN 41 001E0001;WM_CHAR 41 001E0001'
  'us/press 29;tap 30;release 29/WM_KEYDOWN 41 001E0001;WM_CHAR 1 001E0001'
  'us/press 56;tap 30;release 56/WM_SYSKEYDOWN 41 201E0001;WM_SYSCHAR 61 201E0001'
  'us/tap 28/WM_KEYDOWN D 001C0001;WM_CHAR D 001C0001'
  'us/tap 96/WM_KEYDOWN D 011C0001;WM_CHAR D 011C0001'
  'us/tap 111/WM_KEYDOWN 2E 01530001'
  'us/tap 106/WM_KEYDOWN 27 014D0001'
  'us/tap 54/WM_KEYDOWN 10 00360001'
  'us/tap 97/WM_KEYDOWN 11 011D0001'
  'us/tap 113/WM_KEYDOWN AD 01200001'
  'us/tap 158/WM_KEYDOWN A6 016A0001'
  'de/type at/WM_KEYDOWN 11 001D0001;WM_KEYDOWN 12 21380001;WM_KEYDOWN 51 20100001;WM_CHAR 40 20100001'
  'de/type EuroSign/WM_KEYDOWN 45 20120001;WM_CHAR 80 20120001'
  'de/tap 13;tap 18/WM_KEYDOWN DD 000D0001;WM_DEADCHAR B4 000D0001;WM_KEYDOWN 45 00120001;WM_CHAR E9 00120001'
  'de/tap 13;tap 57/WM_KEYDOWN DD 000D0001;WM_DEADCHAR B4 000D0001;WM_KEYDOWN 20 00390001;WM_CHAR B4 00390001'
  'de/tap 21/WM_KEYDOWN 5A 00150001;WM_CHAR 7A 00150001'
)

messages() { grep '^MSG WM_' "$1" | grep -v -e KEYUP -e WM_MOUSEMOVE -e WM_SETFOCUS -e WM_KILLFOCUS | sed 's/^MSG //'; }

wayland_start --scale 1 || fail "no sway"
out=$work/main.out
start_probe "$out" "$work/main.debug" main
read -r wx wy ww wh < <(wayland_window_rect quendra-km 10) || fail "the main window did not come"
check "the main window's logical size" equals "${ww}x$wh" "240x64"
wayland_wait 5 grep -q '^READY' "$out" || fail "the probe is not ready"
layout_now=us
for row in "${rows[@]}"; do
  IFS=/ read -r layout cmds want <<<"$row"
  if [ "$layout" != "$layout_now" ]; then
    wayland_layout "$layout" || fail "no layout switch to $layout"
    layout_now=$layout
  fi
  before=$(messages "$out" | wc -l)
  IFS=';' read -ra cmd <<<"$cmds"
  for c in "${cmd[@]}"; do wayland_input "$c"; done
  wayland_sync || fail "the input client did not answer"
  n=$(tr ';' '\n' <<<"$want" | wc -l)
  wayland_wait 5 test "$(messages "$out" | wc -l)" -ge $((before + n)) || true
  sleep 0.1
  check "$layout: $cmds" equals "$(messages "$out" | tail -n +$((before + 1)) | tail -n "$n" | paste -sd';')" "$want"
done

# Held past the compositor's delay: repeats, each with the previous-state bit.
wayland_layout us
wayland_input press 30
sleep 1.2
wayland_input release 30
wayland_sync || fail "the input client did not answer"
check "a held key repeats as WM_KEYDOWN with the repeat bit" grep -q '^MSG WM_KEYDOWN 41 401E0001' "$out"

# The pointer: client coordinates in logical pixels (x 100, y 30 is 001E0064), flags after the event.
before=$(messages "$out" | wc -l)
wayland_input abs $((wx + 100)) $((wy + 30))
wayland_input button click left
wayland_sync || fail "the input client did not answer"
wayland_wait 5 test "$(messages "$out" | wc -l)" -ge $((before + 2)) || true
check "a click in logical pixels" \
  equals "$(messages "$out" | tail -n +$((before + 1)) | paste -sd';')" "WM_LBUTTONDOWN 1 001E0064;WM_LBUTTONUP 0 001E0064"
wayland_screenshot "$artifacts/main-scale1.png" || true
stop_probe

# The clipboard both ways (text/plain;charset=utf-8), against another client:
# a number pasted into the dialog's empty E164 edit enables OK (the probe's
# rule); the edit's text copied is what the other client reads.
number=4711
config=$work/clip.out
start_probe "$config" "$work/clip.debug" config
wayland_wait 10 grep -q '^STATE' "$config" || fail "no configuration dialog"
# From the E164 radio past Cancel (OK is disabled) to the E164 edit.
for c in "tap Tab" "tap Tab"; do wayland_input "$c"; done
wayland_sync || fail "the input client did not answer"
"${WAYLAND_AS[@]}" wl-copy --foreground "$number" &
copier=$!
wayland_wait 5 "${WAYLAND_AS[@]}" sh -c 'wl-paste -n | grep -q .' || true
for c in "press Control_L" "tap v" "release Control_L"; do wayland_input "$c"; done
wayland_sync || fail "the input client did not answer"
check "a number pasted from another client enables OK" wayland_wait 5 grep -q 'checks=000 ok=1' "$config"
kill "$copier" 2>/dev/null; wait "$copier" 2>/dev/null
# One more digit typed: what the other client then reads can only be the edit's.
for c in "type 2" "press Shift_L" "tap Home" "release Shift_L" "press Control_L" "tap c" "release Control_L"; do
  wayland_input "$c"
done
wayland_sync || fail "the input client did not answer"
wayland_wait 5 sh -c '[ "$("$@" wl-paste -n 2>/dev/null)" = '"${number}2"' ]' sh "${WAYLAND_AS[@]}" || true
check "the edit's text copied reaches another client" equals "$("${WAYLAND_AS[@]}" timeout 5 wl-paste -n 2>/dev/null)" "${number}2"
stop_probe
wayland_stop
checks_done
