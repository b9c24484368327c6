# The desktop tests' tools (tests/desktop): a throwaway Xvfb, probes of the
# window layer in the background, bounded waits on the lines they print, and
# table rows; sourced. The checks are checks.sh's; a test ends with checks_done.
# Everything started here ends with the script (trap).
#
#   desktop_start NAME INPUT-METHOD   Xvfb on a display of its own, a fresh config folder, C.UTF-8,
#                            the input method (local: Xlib's own; ibus, fcitx5: servers, skipped
#                            when not installed); its work folder in DESKTOP_WORK
#   desktop_run OUT PROGRAM ARGS...   a program in the background, stdout in OUT, stderr in OUT.err;
#                            pid in DESKTOP_LAST_PID
#   desktop_probe OUT TITLE PROGRAM ARGS...   desktop_run, its READY line, its window TITLE
#                            focused; the id in WIN
#   desktop_wait_count FILE ERE N     until FILE has N lines matching (10 s at most)
#   desktop_wayland_probe PROBE INPUT-CLIENT   in place of desktop_start and desktop_probe: a
#                            headless sway (tests/lib/wayland.sh; its folder is DESKTOP_WORK), the
#                            probe (x11_probe) on it as the session's user, its output in
#                            DESKTOP_WORK/probe.out; its window's client area lies where the X tests
#                            have it plus WAYLAND_XDOTOOL_SHIFT (what wayland_xdotool adds to
#                            xdotool's screen positions)
#   desktop_wait_exit PID SECS        until it ends by itself: its status; 124 when it was ended
#   desktop_window NAME               the id of the first window named exactly NAME (10 s at most)
#   desktop_screenshot NAME           NAME.png (NAME-SERVER.png under an input-method server) in
#                            DESKTOP_ARTIFACTS
#   desktop_rows ROW                  table rows "actions | expected" on stdin ('#' and blank lines
#                            skipped): ROW ACTIONS EXPECTED for each, until one returns 1
#   dialog_open MODE ARGS...          a layer probe dialog (LAYER_PROBE, DIALOG_TITLE) focused;
#                            DIALOG_OUT, DIALOG_WIN and its geometry DIALOG_X/Y/W/H
#   dialog_control ID                 the screen centre of a control, by its id
#   dialog_rows                       rows against that dialog (see _dialog_row)
#   dialog_finished                   waits for the dialog's RESULT line and prints it

set -u
_desktop_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$_desktop_lib/xvfb.sh"
. "$_desktop_lib/input_method.sh"
. "$_desktop_lib/checks.sh"

DESKTOP_PIDS=()

# Every X tool call is bounded: a --sync that waits for a window manager that
# never answers, or a server held by a grab, must fail the test, not hang it.
xdotool() { timeout 20 /usr/bin/env xdotool "$@"; }
xprop() { timeout 20 /usr/bin/env xprop "$@"; }
xwininfo() { timeout 20 /usr/bin/env xwininfo "$@"; }

desktop_cleanup() {
  local pid
  for pid in "${DESKTOP_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${DESKTOP_PIDS[@]}"; do xvfb_end_process "$pid"; done
  im_stop
  xvfb_stop
  [ -n "${DESKTOP_WORK:-}" ] && rm -rf "$DESKTOP_WORK"
}

desktop_start() {  # NAME INPUT-METHOD
  need Xvfb xdotool
  DESKTOP_IM=${2:?desktop_start: name the input method}
  local status
  DESKTOP_WORK=$(mktemp -d "/tmp/desktop-$1.XXXXXX")
  trap desktop_cleanup EXIT
  export XDG_CONFIG_HOME="$DESKTOP_WORK/config" XDG_CONFIG_DIRS="$DESKTOP_WORK/presets" LC_ALL=C.UTF-8
  mkdir -p "$XDG_CONFIG_HOME"
  DESKTOP_ARTIFACTS=${DESKTOP_ARTIFACTS:-$DESKTOP_WORK/artifacts}
  mkdir -p "$DESKTOP_ARTIFACTS"
  local started=0
  xvfb_start "$DESKTOP_WORK" 1024x768 -noreset && started=1
  # Ended with the programs: one that ignores TERM still goes when its display does.
  DESKTOP_PIDS+=("$XVFB_PID")
  [ "$started" = 1 ] || fail "Xvfb did not start"
  unset XAUTHORITY
  # No screen-reader bus of the desktop the tests happen to run in (the accessibility test brings its own).
  export NO_AT_BRIDGE=1
  im_start "$DESKTOP_IM" "$DESKTOP_WORK/im" || {
    status=$?
    [ "$status" = 77 ] && skip "no input method $DESKTOP_IM"
    fail "no input method $DESKTOP_IM"
  }
}

desktop_run() {  # OUT PROGRAM ARGS...
  local out=$1
  shift
  "$@" >"$out" 2>"$out.err" &
  DESKTOP_LAST_PID=$!
  DESKTOP_PIDS+=($DESKTOP_LAST_PID)
}

desktop_probe() {  # OUT TITLE PROGRAM ARGS...
  local out=$1 title=$2
  shift 2
  desktop_run "$out" "$@"
  desktop_wait_count "$out" '^READY' 1 || { echo "   the probe did not start" >&2; return 1; }
  WIN=$(desktop_window "$title") || { echo "   no window '$title'" >&2; return 1; }
  xdotool windowfocus --sync "$WIN"
}

desktop_wayland_probe() {  # PROBE INPUT-CLIENT
  local probe=$1 x y w h i
  . "$_desktop_lib/wayland.sh"
  WAYLAND_INPUT_CLIENT=$2
  need sway swaymsg jq setpriv dbus-daemon
  [ "$(id -u)" -eq 0 ] || skip "needs root (sway runs as a uid of its own)"
  unset DISPLAY QUENDRA_KM_BACKEND
  export LC_ALL=C.UTF-8
  wayland_start || fail "no Wayland session"
  DESKTOP_WORK=$WL_DIR
  "${WAYLAND_AS[@]}" "$probe" >"$DESKTOP_WORK/probe.out" 2>"$DESKTOP_WORK/probe.log" &
  desktop_wait_count "$DESKTOP_WORK/probe.out" '^READY' 1 || fail "the probe did not start"
  read -r x y w h < <(wayland_window_rect quendra-km 10) || fail "no probe window"
  # Clear of the output's edges for every position the X tables use (0 0 to 700 600).
  _wl_swaymsg "[app_id=quendra-km] move position 60 60" >/dev/null || fail "sway did not move the probe"
  for ((i = 0; i < 50; i++)); do
    [ "$(wayland_window_rect quendra-km 1)" != "$x $y $w $h" ] && break
    sleep 0.05
  done
  read -r x y w h < <(wayland_window_rect quendra-km 10) || fail "no probe window"
  WAYLAND_XDOTOOL_SHIFT="$((x - 40)) $((y - 40))"  # the X tests' probe has its client area at 40,40
}

desktop_wait_exit() {  # PID SECS
  local i status=0
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || { wait "$1" || status=$?; return "$status"; }
    sleep 0.1
  done
  xvfb_end_process "$1"
  return 124
}

desktop_wait_count() {  # FILE ERE N
  local i
  for i in $(seq 1 200); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.05
  done
  return 1
}

desktop_window() { xvfb_wait_window "$1" 10; }  # NAME

desktop_screenshot() {  # NAME
  local suffix=""
  [ "$DESKTOP_IM" = local ] || suffix=-$DESKTOP_IM
  [ -x /usr/bin/import ] || return 0
  xvfb_shot root "$DESKTOP_ARTIFACTS/$1$suffix.png" || true
}

desktop_rows() {  # ROW
  local actions expected
  while IFS='|' read -r actions expected; do
    actions=$(echo "$actions" | sed 's/ *$//')
    expected=$(echo "$expected" | sed 's/^ *//; s/ *$//')
    [ -z "$actions" ] && continue
    case "$actions" in '#'*) continue ;; esac
    "$1" "$actions" "$expected" || break
  done
}

# Rows against a layer_probe dialog: run xdotool actions, click the dialog's
# empty corner (the probe prints MARK, then the state at the next idle
# moment), and compare what the row printed.
dialog_open() {  # MODE ARGS...
  DIALOG_OUT=$DESKTOP_WORK/$1.out
  desktop_run "$DIALOG_OUT" "$LAYER_PROBE" "$@"
  desktop_wait_count "$DIALOG_OUT" '^STATE' 1 || { echo "   no dialog" >&2; return 1; }
  DIALOG_WIN=$(desktop_window "$DIALOG_TITLE") || { echo "   no dialog window" >&2; return 1; }
  xdotool windowfocus --sync "$DIALOG_WIN"
  eval "$(xdotool getwindowgeometry --shell "$DIALOG_WIN")"
  DIALOG_X=$X DIALOG_Y=$Y DIALOG_W=$WIDTH DIALOG_H=$HEIGHT
  DIALOG_MARKS=0
}

dialog_control() {  # ID: by its WM_CLASS instance
  local id
  id=$(xdotool search --classname "^$1\$" | head -n1)
  # xwininfo: xdotool's geometry of a child window adds the parent offset twice.
  xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print int(x + w / 2), int(y + h / 2) }'
}

# Expected is the row's DLG/TEXT lines and its final STATE, joined by "; ". "click:ID"
# clicks a control; "press:ID" presses the left button over it, "away" moves the
# pointer off the dialog, "release" lets go; anything else is a key.
dialog_rows() { desktop_rows _dialog_row; }
_dialog_row() {  # ACTIONS EXPECTED
  local actions=$1 expected=$2 start got a
  start=$(wc -l <"$DIALOG_OUT")
  for a in $actions; do
    case "$a" in
    click:*) xdotool mousemove $(dialog_control "${a#click:}") click 1 ;;
    press:*) xdotool mousemove $(dialog_control "${a#press:}") mousedown 1 ;;
    away) xdotool mousemove $((DIALOG_X + DIALOG_W + 40)) $((DIALOG_Y + DIALOG_H + 40)) ;;
    release) xdotool mouseup 1 ;;
    *) xdotool key --delay 20 "$a" ;;
    esac
  done
  xdotool mousemove $((DIALOG_X + 3)) $((DIALOG_Y + DIALOG_H - 3)) click 1
  DIALOG_MARKS=$((DIALOG_MARKS + 1))
  desktop_wait_count "$DIALOG_OUT" '^MARK' "$DIALOG_MARKS" || { echo "   no mark after: $actions" >&2; return 1; }
  for i in $(seq 1 100); do
    tail -n +$((start + 1)) "$DIALOG_OUT" | sed -n '/^MARK/,$p' | grep -q '^STATE' && break
    sleep 0.05
  done
  got=$(tail -n +$((start + 1)) "$DIALOG_OUT" | awk '
    /^MARK/ { marked = 1; next }
    /^STATE/ { if (marked) { last = $0; exit } next }
    !marked && (/^DLG/ || /^TEXT/) { out = out sep $0; sep = "; " }
    END { print out (out != "" ? "; " : "") last }')
  check "$actions" equals "$got" "$expected"
}

dialog_finished() {
  desktop_wait_count "$DIALOG_OUT" '^RESULT' 1
  grep '^RESULT' "$DIALOG_OUT"
}
