# A private X server and the xdotool steps a user takes, sourced by the
# whole-program harness (tests/lib/program.sh). Start reading at xs_start.
#
#   xs_start [WxH]            Xvfb on a claimed display (tests/lib/xvfb.sh), depth 24, no TCP; exports DISPLAY
#   xs_stop                   ends it (also done on exit when xs_on_exit is wired into a cleanup)
#   xs_wait_window NAME SECS  id of the first visible top-level window whose WM_NAME is NAME (exact)
#   xs_wait_gone ID SECS      until the window is no longer viewable
#   xs_control CLASSNAME SECS id of a visible control by its WM_CLASS instance (a control id)
#   xs_focus ID               give a top-level the keyboard focus as a user would (WM or none)
#   xs_click_control ID       left click in the middle of a window
#   xs_shot ID FILE           screenshot of a window (or "root")
#   xs_wm NAME                a window manager (wm.sh: openbox, mutter, kwin_x11, ...) with folders of
#                             its own, once it manages new windows; ended by xs_stop
#
# Keys go in through XTest (xdotool key NAME), never with --window: synthetic
# events carry no key state.

. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wm.sh"

XS_DIR=""
XS_HAVE_WM=0

_xs_say() { echo "xsession: $*" >&2; }

xs_start() {
  XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quendra-x.XXXXXX")
  xvfb_start "$XS_DIR" "${1:-1024x768}" -noreset
}

xs_stop() {
  wm_stop
  xvfb_stop
  XS_HAVE_WM=0
  [ -n "$XS_DIR" ] && rm -rf -- "$XS_DIR"
  XS_DIR=""
  return 0
}

xs_wm() {  # NAME
  wm_start "$1" "$XS_DIR/wm" || { tail -n 30 "$XS_DIR/wm/wm.log" >&2; _xs_say "$1 did not start"; return 1; }
  XS_HAVE_WM=1
}

xs_wait_window() { xvfb_wait_window "$1" "$2"; }  # NAME SECONDS

xs_wait_gone() {  # ID SECONDS
  local id=$1 limit=$(($2 * 10)) i
  for ((i = 0; i < limit; i++)); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  return 1
}

xs_control() { xvfb_wait_class "$1" "$2"; }  # CLASSNAME SECONDS

# Also used by tests/faults.
_xs_regex() { xvfb_regex "$1"; }

xs_focus() {  # ID
  if [ "$XS_HAVE_WM" = 1 ]; then
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || timeout 10 xdotool windowfocus --sync "$1"
  else
    xdotool windowfocus --sync "$1"
  fi
}

# Size of a window's own area (the client area: the frame is the window manager's).
xs_size() {  # ID -> "WxH"
  xwininfo -id "$1" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}'
}

# Top-left corner of a window on the screen.
xs_origin() {  # ID -> "X Y"
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

xs_click_control() {  # ID
  local geometry w h x y
  read -r x y < <(xs_origin "$1")
  geometry=$(xs_size "$1")
  w=${geometry%x*} h=${geometry#*x}
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}

xs_shot() {  # ID|root FILE
  xvfb_shot "$1" "$2" || _xs_say "screenshot $2 failed"
}
