# A real window manager on the test's X server, for the desktop rows
# (tests/desktop/window_managers.sh) and the whole-program scenarios
# (xsession.sh); sourced after xvfb.sh.
#
#   wm_start NAME DIR   NAME (xfwm4, metacity, openbox, mutter, kwin_x11) on $DISPLAY, its HOME and
#                       XDG folders and its log (DIR/wm.log) in DIR; returns once it manages and
#                       focuses a new window (20 s at most); pid in WM_PID
#   wm_stop             ends it and its bus (bounded); removes nothing
#   wm_wait_active ID SECS   until the window manager has window ID active; whether it got there
#   wm_settle           before a screenshot: time for a compositing one (mutter) to paint what it maps
#
# Why the wait: a window mapped while a window manager is still starting is
# adopted later without the focus (mutter does so), and a check window on the
# root says only that one has started. So the wait is for the window manager's
# own name on _NET_SUPPORTING_WM_CHECK, then for a probe window (xmessage)
# framed (_NET_FRAME_EXTENTS) and active.
#
# mutter and KWin get a D-Bus session bus of their own that activates nothing
# (no service of the machine's, nothing left running when it goes), settings in
# DIR; KWin without compositing (mutter always composites).

. "$(dirname "${BASH_SOURCE[0]}")/bus.sh"

WM_PID="" WM_BUS_PID="" WM_NAME=""

_wm_say() { echo "window manager: $*" >&2; }

# What each names itself on its check window.
_wm_own_name() {  # NAME
  case $1 in
  xfwm4) echo Xfwm4 ;; metacity) echo Metacity ;; openbox) echo Openbox ;;
  mutter) echo Mutter ;; kwin_x11) echo KWin ;;
  esac
}

# The name on the check window, then the probe framed and focused; SECS at most.
_wm_wait_ready() {  # SECS
  local limit=$(($1 * 10)) name i check probe="" probe_pid
  name=$(_wm_own_name "$WM_NAME")
  for ((i = 0; i < limit; i++)); do
    kill -0 "$WM_PID" 2>/dev/null || { _wm_say "$WM_NAME ended while starting"; return 1; }
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
    [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -qF "= \"$name\"" && break
    sleep 0.1
  done
  ((i < limit)) || { _wm_say "$WM_NAME does not name itself $name"; return 1; }
  xmessage -name quendra-wm-probe -timeout "$1" probe >/dev/null 2>&1 &
  probe_pid=$!
  for (( ; i < limit; i++)); do
    [ -n "$probe" ] || probe=$(xdotool search --classname '^quendra-wm-probe$' 2>/dev/null | head -n1)
    if [ -n "$probe" ] && xprop -id "$probe" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' &&
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$probe" ]; then
      break
    fi
    sleep 0.1
  done
  xvfb_end_process "$probe_pid"
  ((i < limit)) || { _wm_say "$WM_NAME does not frame and focus a new window"; return 1; }
}

wm_start() {  # NAME DIR
  local dir=$2 env
  WM_NAME=$1
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime"
  chmod 700 "$dir/runtime"
  env=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
       XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime")
  case $WM_NAME in
  mutter | kwin_x11)
    bus_start "$dir"
    WM_BUS_PID=$BUS_PID
    [ -S "$dir/bus" ] || { _wm_say "no session bus for $WM_NAME"; return 1; }
    env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1)
    # No map and close animations: a screenshot shows the window, not a fade.
    mkdir -p "$dir/config/glib-2.0/settings"
    printf '[org/gnome/desktop/interface]\nenable-animations=false\n' >"$dir/config/glib-2.0/settings/keyfile" ;;
  esac
  case $WM_NAME in
  xfwm4) env "${env[@]}" xfwm4 --compositor=off --sm-client-disable >"$dir/wm.log" 2>&1 & ;;
  metacity) env "${env[@]}" metacity --sm-disable --no-composite >"$dir/wm.log" 2>&1 & ;;
  openbox) env "${env[@]}" openbox --sm-disable >"$dir/wm.log" 2>&1 & ;;
  mutter) env "${env[@]}" mutter --x11 --sm-disable >"$dir/wm.log" 2>&1 & ;;
  kwin_x11) env "${env[@]}" KWIN_COMPOSE=N kwin_x11 >"$dir/wm.log" 2>&1 & ;;
  *) _wm_say "unknown window manager $WM_NAME"; return 2 ;;
  esac
  WM_PID=$!
  _wm_wait_ready 20
}

wm_wait_active() {  # ID SECS
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

wm_settle() { [ "$WM_NAME" != mutter ] || sleep 0.5; }

wm_stop() {
  xvfb_end_process "$WM_PID"
  xvfb_end_process "$WM_BUS_PID"
  WM_PID="" WM_BUS_PID=""
  return 0
}
