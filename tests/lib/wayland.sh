# A private headless Wayland session for whole-program scenarios, with no X
# server; sourced. Start reading at wayland_start.
#
#   wayland_start [--scale S] [--compositor sway|weston|kwin|mutter] [--weston-shell kiosk|desktop]
#                 [--layout L[:VARIANT]] [--no-input]
#                             folders, a private bus, the compositor, the input client (before
#                             the program: see below); exports WAYLAND_DISPLAY (the compositor
#                             the program is to use), XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS;
#                             sets WAYLAND_AS and WAYLAND_HOME. 77: something to skip for.
#                               sway    headless, output HEADLESS-1 at scale S (1280x720 physical)
#                               weston  sway at scale 1 with weston 10 as its window, weston's output
#                                       at S (whole numbers only; kiosk shell:
#                                       the program fills weston's output); WL_WESTON_ORIGIN is
#                                       "X Y", the corner of weston's output in sway's coordinates;
#                                       --weston-shell desktop: its desktop shell (windows where
#                                       weston puts them, none filling it; no WL_WESTON_ORIGIN)
#                               kwin    kwin's virtual backend, WL_KWIN_SIZE (1280x720) logical at S;
#                                       --input-method CMD: the input-method server kwin starts
#                                       (its output goes to kwin's log, $WL_DIR/kwin.log)
#                               mutter  mutter headless, one virtual monitor of WL_MUTTER_SIZE (1280x720)
#                                       at scale 1; new windows centred on it
#   wayland_as CMD...         CMD as the session's user, with its home and XDG folders; in the
#                             background or after ip netns exec NS, "${WAYLAND_AS[@]}" CMD &
#                             makes $! the program itself (setpriv and env exec it). Its output
#                             goes to files root opens (2>"$dir/log"): the user writes only
#                             under WAYLAND_HOME and the XDG folders
#   wayland_input CMD...      one command to the input client (tests/wayland/wl_input.c lists them:
#                             press/release/tap KEY, type KEYSYM, text STRING, abs X Y, rel DX DY,
#                             button press|release|click left|right|middle, scroll DY)
#   wayland_layout L[:VARIANT]  switch the keyboard layout (the program gets the keymap again)
#   wayland_xdotool ACTION...   xdotool's key/keydown/keyup/click/sleep actions on the virtual
#                             devices (tables written for X11), then a sync
#   wayland_input_start       the input client, when wayland_start had --no-input
#   wayland_sync [SECS]       until the compositor has handled every input sent before (its
#                             clients may still be reading it: wait for what they show)
#   wayland_wait SECS CMD...  until CMD succeeds (every 0.05 s)
#   wayland_wait_line FILE ERE SECS   until a line of FILE matches
#   wayland_window_rect APP_ID [SECS] "X Y W H" of its content in layout coordinates (sway's tree;
#                             a window with no app id by the start of its title)
#   wayland_window_size APP_ID [SECS] "WxH" of that content, in logical pixels (sway's tree)
#   wayland_output_scale      the output's scale (sway's HEADLESS-1, or kwin's or mutter's)
#   wayland_output_size       "W H" of the output in logical pixels (the extent of abs)
#   wayland_pixel_ratio       how many of those make one of the program's compositor's (weston: S)
#   wayland_add_output S [WxH]  (sway) another output right of the first, at scale S; prints its
#                             name. wayland_extent: abs's extent again, the box around the outputs
#   wayland_buffer_size LOG   "WxH" of the wl_shm buffer last attached, from a WAYLAND_DEBUG=1 log
#   wayland_windows LOG [MARK]  the top-level windows, their focus and sizes and the pointer's
#                             place, from weston's protocol log ($WL_DIR/weston.log, never kept:
#                             it has the keys) or a client's WAYLAND_DEBUG=1 lines after line MARK
#   wayland_screenshot FILE [OUTPUT]  PNG of sway's whole output (physical pixels; HEADLESS-1 unless
#                             another is named), through grim; not kwin nor mutter
#   wayland_stop              ends everything and removes the folders; on exit too
#
# Why this shape: sway refuses root, so everything runs as a uid the user
# database does not know, with a home and XDG folders of its own (0700) set
# before the bus starts: services the bus starts take its environment, and
# Mesa caches under the home it finds. Headless seats have no keyboard or
# pointer until a virtual device exists, and weston takes its parent's seat
# as it is when it starts, so the input client comes before the program (and
# before weston). Weston's headless backend has no seat at all: weston runs
# as a client of sway (its wayland backend) and takes sway's seat.
#
# The size of what a program drew: wayland_window_size gives the logical
# size sway placed; the buffer's own size (scale applied by the program) is
# in the program's WAYLAND_DEBUG=1 stderr, read by wayland_buffer_size.
#
# Every wait is bounded. Safe under `set -euo pipefail`. Call wayland_start
# in the script's own shell, not in $(...). The input client and the probe
# come from the build (WAYLAND_INPUT_CLIENT, WAYLAND_PROBE; build/tests/wayland/
# by default).

WL_DIR="" WL_UID="" WL_COMPOSITOR="" WL_SCALE=1 WL_LAYOUT=us
WL_PIDS=() WL_SWAY_PID="" WL_KWIN_PID="" WL_INPUT_PID="" WL_CMD_FD="" WL_SYNCS=0
WL_SEAT_DISPLAY="" WL_SWAYSOCK="" WL_SWAY_DISPLAY=""
WAYLAND_AS=() WAYLAND_HOME=""
WAYLAND_INPUT_CLIENT=${WAYLAND_INPUT_CLIENT:-} WAYLAND_PROBE=${WAYLAND_PROBE:-}
WL_WESTON_RECT="" WL_WESTON_ORIGIN=""

_wl_say() { echo "wayland: $*" >&2; }

# A uid no one has: from the shell's pid, so runs side by side differ.
_wl_pick_uid() {
  local uid=$((300000 + $$ % 1000000)) i
  for ((i = 0; i < 50; i++, uid++)); do
    getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null || { echo "$uid"; return 0; }
  done
  return 1
}

wayland_as() { "${WAYLAND_AS[@]}" "$@"; }

# Root's view of the session: swaymsg and grim as root, on the uid's sockets.
_wl_swaymsg() { SWAYSOCK=$WL_SWAYSOCK timeout 10 swaymsg "$@"; }

wayland_wait() {  # SECS COMMAND...
  local limit=$(($1 * 20)) i; shift
  for ((i = 0; i < limit; i++)); do
    "$@" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

_wl_alive() { kill -0 "$1" 2>/dev/null; }

_wl_spawn() {  # LOG COMMAND...: in the background as the session's user; pid in WL_PIDS
  "${WAYLAND_AS[@]}" "${@:2}" >"$1" 2>&1 </dev/null &
  WL_PIDS+=($!)
}

wayland_start() {
  local no_input=0 home d
  WL_COMPOSITOR=sway WL_SCALE=1 WL_LAYOUT=us WL_WESTON_SHELL=kiosk WL_INPUT_METHOD=""
  while [ $# -gt 0 ]; do
    case $1 in
      --scale) WL_SCALE=$2; shift 2 ;;
      --compositor) WL_COMPOSITOR=$2; shift 2 ;;
      --layout) WL_LAYOUT=$2; shift 2 ;;
      --weston-shell) WL_WESTON_SHELL=$2; shift 2 ;;
      --no-input) no_input=1; shift ;;
      --input-method) WL_INPUT_METHOD=$2; shift 2 ;;
      *) _wl_say "wayland_start: unknown option $1"; return 2 ;;
    esac
  done
  case $WL_COMPOSITOR in sway|weston|kwin|mutter) ;; *) _wl_say "no compositor '$WL_COMPOSITOR'"; return 2 ;; esac
  [ "$WL_COMPOSITOR" != weston ] || [[ $WL_SCALE =~ ^[1-9]$ ]] ||
    { _wl_say "weston 10 takes whole scales only, not $WL_SCALE"; return 2; }
  [ "$(id -u)" -eq 0 ] || { _wl_say "needs root (setpriv to a uid of its own)"; return 77; }
  WAYLAND_INPUT_CLIENT=${WAYLAND_INPUT_CLIENT:-$(dirname "${BASH_SOURCE[0]}")/../../build/tests/wayland/wl_input}
  WAYLAND_PROBE=${WAYLAND_PROBE:-$(dirname "$WAYLAND_INPUT_CLIENT")/wl_probe}
  [ "$no_input" = 1 ] || [ -x "$WAYLAND_INPUT_CLIENT" ] || { _wl_say "no input client at $WAYLAND_INPUT_CLIENT"; return 77; }
  _wl_on_exit
  WL_UID=$(_wl_pick_uid) || { _wl_say "no free uid"; return 1; }
  WL_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wl.XXXXXX")
  chmod 711 "$WL_DIR"  # the user reaches its own folders below; root's logs stay root's
  home=$WL_DIR/home
  for d in home run config cache data state; do
    mkdir -m 700 "$WL_DIR/$d"
    chown "$WL_UID:$WL_UID" "$WL_DIR/$d"
  done
  WAYLAND_HOME=$home
  export XDG_RUNTIME_DIR=$WL_DIR/run DBUS_SESSION_BUS_ADDRESS=unix:path=$WL_DIR/run/bus
  # No screen reader: on this bus one would be started for the session's uid, whose accessibility
  # bus then refuses it (the user database does not know it). The screen-reader tests unset this
  # and start theirs as root.
  export NO_AT_BRIDGE=1
  WAYLAND_AS=(setpriv --reuid "$WL_UID" --regid "$WL_UID" --clear-groups
              env HOME="$home" USER=quendra-test LOGNAME=quendra-test
              XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$WL_DIR/config" XDG_CACHE_HOME="$WL_DIR/cache"
              XDG_DATA_HOME="$WL_DIR/data" XDG_STATE_HOME="$WL_DIR/state"
              DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")

  # The bus first: whatever it starts later gets this environment.
  _wl_bus_config >"$WL_DIR/bus.conf"
  chmod 644 "$WL_DIR/bus.conf"
  _wl_spawn "$WL_DIR/dbus.log" dbus-daemon --config-file="$WL_DIR/bus.conf" --nofork --nopidfile
  wayland_wait 10 test -S "$WL_DIR/run/bus" || { _wl_say "the bus did not start"; return 1; }

  if [ "$WL_COMPOSITOR" = kwin ] || [ "$WL_COMPOSITOR" = mutter ]; then
    "_wl_$WL_COMPOSITOR" || return 1
  else
    _wl_sway || return 1
  fi
  export WAYLAND_DISPLAY=$WL_SEAT_DISPLAY
  [ "$no_input" = 1 ] || wayland_input_start || return 1
  if [ "$WL_COMPOSITOR" = weston ]; then
    _wl_weston || return 1
  fi
  return 0
}

# The session bus's own rules, anonymous: the daemon looks a client's uid
# up in the user database to find its groups and refuses one it cannot find.
# Only this uid reaches the socket (its folder is 0700).
_wl_bus_config() {
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$DBUS_SESSION_BUS_ADDRESS</listen>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

_wl_sway() {
  local scale=$WL_SCALE
  [ "$WL_COMPOSITOR" = weston ] && scale=1  # weston's output takes the scale
  printf '%s\n' "xwayland disable" "output HEADLESS-1 scale $scale" \
    "focus_follows_mouse no" >"$WL_DIR/sway.config"
  chmod 644 "$WL_DIR/sway.config"
  _wl_spawn "$WL_DIR/sway.log" env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway --config "$WL_DIR/sway.config"
  WL_SWAY_PID=${WL_PIDS[-1]}
  WL_SWAYSOCK="" WL_SWAY_DISPLAY=""
  wayland_wait 15 _wl_sway_up || { _wl_say "sway did not start"; tail -n 20 "$WL_DIR/sway.log" >&2; return 1; }
  WL_SEAT_DISPLAY=$WL_SWAY_DISPLAY
}

# kwin's virtual backend. Its installed binary carries a file capability that
# a container refuses to exec: a copy (no capability, the same name, which
# kwin goes by) runs. Its layout comes from its configuration, set here; it
# offers no virtual devices, only its fake input, opened to any client by
# KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (the input client's other backend), and
# its pictures to any with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
WL_KWIN_SIZE=1280x720
_wl_kwin() {
  command -v kwin_wayland >/dev/null || { _wl_say "kwin_wayland is missing"; return 77; }
  mkdir -m 755 "$WL_DIR/bin"
  cp "$(command -v kwin_wayland)" "$WL_DIR/bin/kwin_wayland"
  _wl_kxkbrc
  _wl_spawn "$WL_DIR/kwin.log" env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    "$WL_DIR/bin/kwin_wayland" --virtual \
    --width "${WL_KWIN_SIZE%x*}" --height "${WL_KWIN_SIZE#*x}" --scale "$WL_SCALE" --socket wayland-kwin \
    --no-lockscreen --no-global-shortcuts --no-kactivities ${WL_INPUT_METHOD:+--inputmethod "$WL_INPUT_METHOD"}
  WL_KWIN_PID=${WL_PIDS[-1]}
  wayland_wait 30 test -S "$WL_DIR/run/wayland-kwin" && sleep 0.5 && _wl_alive "$WL_KWIN_PID" ||
    { _wl_say "kwin did not start"; tail -n 20 "$WL_DIR/kwin.log" >&2; return 1; }
  WL_SEAT_DISPLAY=wayland-kwin
}

# mutter as a display server of its own, headless, with no Xwayland. Its
# settings come from a key file (no dconf on this bus): new windows centred,
# so that the output's middle is on any window just shown. It offers no
# virtual devices: the input client drives a remote-desktop session of its
# bus name, which this waits for.
WL_MUTTER_SIZE=1280x720
_wl_mutter() {
  local pid
  command -v mutter >/dev/null || { _wl_say "mutter is missing"; return 77; }
  [ "$WL_SCALE" = 1 ] || { _wl_say "mutter runs here at scale 1 only"; return 2; }
  mkdir -p "$WL_DIR/config/glib-2.0/settings"
  printf '%s\n' "[org/gnome/mutter]" "center-new-windows=true" >"$WL_DIR/config/glib-2.0/settings/keyfile"
  chown -R "$WL_UID:$WL_UID" "$WL_DIR/config/glib-2.0"
  _wl_spawn "$WL_DIR/mutter.log" env GSETTINGS_BACKEND=keyfile mutter --wayland --headless --no-x11 \
    --virtual-monitor "$WL_MUTTER_SIZE" --wayland-display wayland-mutter
  pid=${WL_PIDS[-1]}
  wayland_wait 30 test -S "$WL_DIR/run/wayland-mutter" && _wl_alive "$pid" &&
    wayland_wait 10 _wl_has_name org.gnome.Mutter.RemoteDesktop ||
    { _wl_say "mutter did not start"; tail -n 20 "$WL_DIR/mutter.log" >&2; return 1; }
  WL_SEAT_DISPLAY=wayland-mutter
}

_wl_has_name() {  # BUS-NAME
  wayland_as timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

_wl_sway_up() {
  local sock
  _wl_alive "$WL_SWAY_PID" || return 1
  sock=$(ls "$WL_DIR/run"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -S "$sock" ] || return 1
  WL_SWAYSOCK=$sock
  _wl_swaymsg -t get_outputs >/dev/null || return 1
  WL_SWAY_DISPLAY=$(cd "$WL_DIR/run" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
  [ -n "$WL_SWAY_DISPLAY" ]
}

# Weston as a window of sway, kiosk shell: the program's window fills
# weston's output. That output is at scale S and covers sway's (at 1): weston
# draws it at scale 1 into sway, so S of sway's pixels make one of weston's
# (wayland_pixel_ratio). Where that output's corner lies on sway's (weston draws a
# frame around it) is measured once with the probe, when the input client runs.
_wl_weston() {
  local w h
  read -r w h < <(wayland_output_size)
  _wl_spawn "$WL_DIR/weston.log" env WAYLAND_DISPLAY="$WL_SWAY_DISPLAY" \
    weston --backend=wayland-backend.so --width="$((w / WL_SCALE))" --height="$((h / WL_SCALE))" --use-pixman --shell="$WL_WESTON_SHELL-shell.so" \
    --socket=wayland-weston --idle-time=0 --no-config --logger-scopes=log,proto --scale="$WL_SCALE"
  if ! wayland_wait 15 test -S "$WL_DIR/run/wayland-weston" ||
     ! WL_WESTON_RECT=$(wayland_window_rect "Weston Compositor" 15); then
    _wl_say "weston did not start"; tail -n 20 "$WL_DIR/weston.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=wayland-weston
  [ -n "$WL_INPUT_PID" ] && [ -x "$WAYLAND_PROBE" ] && [ "$WL_WESTON_SHELL" = kiosk ] || return 0
  _wl_weston_origin || { _wl_say "could not find weston's output on sway's"; return 1; }
}

_wl_weston_origin() {
  local x y w h px py out=$WL_DIR/origin.out pid ok=1
  read -r x y w h <<<"$WL_WESTON_RECT"
  "${WAYLAND_AS[@]}" "$WAYLAND_PROBE" >"$out" 2>&1 &
  pid=$!
  if wayland_wait_line "$out" '^buffer' 10; then
    wayland_input abs $((x + w / 2)) $((y + h / 2)) && wayland_sync &&
      wayland_wait_line "$out" '^pointer (enter|motion)' 5 && ok=0
  fi
  if [ "$ok" = 0 ]; then
    WL_WESTON_ORIGIN=$(grep -E '^pointer (enter|motion)' "$out" | tail -n 1 |
      awk -v x=$((x + w / 2)) -v y=$((y + h / 2)) -v r="$(wayland_pixel_ratio)" \
        '{printf "%d %d\n", x - $3 * r + 0.5, y - $4 * r + 0.5}')
  fi
  _wl_end "$pid"
  return "$ok"
}

wayland_input_start() {
  local replies=$WL_DIR/input.replies
  mkfifo -m 600 "$WL_DIR/input.fifo"
  : >"$replies"
  chown "$WL_UID:$WL_UID" "$WL_DIR/input.fifo" "$replies"
  # Held open read-write here: writes never block, and the client never reads an end.
  exec {WL_CMD_FD}<>"$WL_DIR/input.fifo"
  _wl_spawn "$WL_DIR/input.log" env WAYLAND_DISPLAY="$WL_SEAT_DISPLAY" "$WAYLAND_INPUT_CLIENT" \
    --commands "$WL_DIR/input.fifo" --replies "$replies" --layout "$WL_LAYOUT" \
    --extent "$(wayland_output_size | tr ' ' x)"
  WL_INPUT_PID=${WL_PIDS[-1]}
  wayland_wait 10 grep -qx ready "$replies" ||
    { _wl_say "the input client is not ready"; cat "$replies" "$WL_DIR/input.log" >&2; return 1; }
  # The seat has its devices once sway lists them (kwin makes its fake ones on the first event,
  # mutter its virtual ones when the session starts, before "ready").
  [ "$WL_COMPOSITOR" = kwin ] || [ "$WL_COMPOSITOR" = mutter ] || wayland_wait 10 _wl_seat_has_devices ||
    { _wl_say "sway's seat has no virtual devices"; return 1; }
}

_wl_seat_has_devices() {
  local types
  types=$(_wl_swaymsg -t get_inputs -r | jq -r '.[].type' | sort -u | tr '\n' ' ')
  [[ $types == *keyboard* && $types == *pointer* ]]
}

# A layout switch, as the compositor sees it: the input client's keymap, and
# under kwin (whose keymap is its own) its configuration, reloaded.
wayland_layout() {  # L[:VARIANT]
  WL_LAYOUT=$1
  if [ "$WL_COMPOSITOR" = kwin ]; then
    _wl_kxkbrc
    wayland_as dbus-send --session --type=signal /Layouts org.kde.keyboard.reloadConfig || return 1
    # Answered after the signal before it was handled: kwin has the new keymap.
    wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /KWin org.freedesktop.DBus.Peer.Ping \
      >/dev/null || return 1
  fi
  wayland_input layout "$1"
}

_wl_kxkbrc() {
  local layout=${WL_LAYOUT%%:*} variant=""
  [[ $WL_LAYOUT == *:* ]] && variant=${WL_LAYOUT#*:}
  printf '%s\n' "[Layout]" "LayoutList=$layout" "VariantList=$variant" "Use=true" >"$WL_DIR/config/kxkbrc"
  chown "$WL_UID:$WL_UID" "$WL_DIR/config/kxkbrc"
}

wayland_input() {  # CMD...
  [ -n "$WL_CMD_FD" ] || { _wl_say "no input client"; return 1; }
  _wl_alive "$WL_INPUT_PID" || { _wl_say "the input client has ended"; cat "$WL_DIR/input.replies" >&2; return 1; }
  printf '%s\n' "$*" >&"$WL_CMD_FD"
}

wayland_sync() {  # [SECS]
  local token
  WL_SYNCS=$((WL_SYNCS + 1))
  token=$BASHPID.$WL_SYNCS  # unique in a $(...) too, whose count goes no further
  wayland_input sync "$token" || return 1
  wayland_wait "${1:-10}" grep -qx "sync $token" "$WL_DIR/input.replies" ||
    { _wl_say "no answer to sync $token"; cat "$WL_DIR/input.replies" >&2; return 1; }
  ! grep '^error' "$WL_DIR/input.replies" >&2 || { _wl_say "the input client reported errors"; return 1; }
}

wayland_wait_line() {  # FILE ERE SECS
  wayland_wait "$3" grep -Eq -- "$2" "$1"
}

wayland_output_scale() {
  [ "$WL_COMPOSITOR" = kwin ] && { echo "$WL_SCALE"; return 0; }
  [ "$WL_COMPOSITOR" = mutter ] && { echo 1; return 0; }
  _wl_swaymsg -t get_outputs -r | jq -r '.[] | select(.name == "HEADLESS-1") | .scale'
}

# Pixels of the input's coordinates (sway's layout) to one of the program's
# compositor: S under weston at S, else 1.
wayland_pixel_ratio() { if [ "$WL_COMPOSITOR" = weston ]; then echo "$WL_SCALE"; else echo 1; fi; }

wayland_output_size() {
  if [ "$WL_COMPOSITOR" = kwin ]; then
    echo "${WL_KWIN_SIZE%x*} ${WL_KWIN_SIZE#*x}"  # kwin's --width and --height are logical already
    return 0
  fi
  [ "$WL_COMPOSITOR" = mutter ] && { echo "${WL_MUTTER_SIZE%x*} ${WL_MUTTER_SIZE#*x}"; return 0; }
  _wl_swaymsg -t get_outputs -r | jq -r '.[] | select(.name == "HEADLESS-1") | "\(.rect.width) \(.rect.height)"'
}

# A second headless output of sway's, right of HEADLESS-1, at scale S (its
# mode WxH physical, 1280x720 unless told); the pointer's extent grows to the
# new layout.
wayland_add_output() {  # S [WxH]
  local before name x
  before=$(_wl_swaymsg -t get_outputs -r | jq -r '.[].name' | sort)
  _wl_swaymsg create_output >/dev/null || return 1
  name=$(comm -13 <(echo "$before") <(_wl_swaymsg -t get_outputs -r | jq -r '.[].name' | sort) | head -n 1)
  [ -n "$name" ] || { _wl_say "sway made no output"; return 1; }
  # At the first one's physical width: clear of it at any scale it is given later.
  x=$(_wl_swaymsg -t get_outputs -r | jq -r '.[] | select(.name == "HEADLESS-1") | .current_mode.width')
  # Both placed: sway would move the first to make room, and abs counts from the layout's corner.
  _wl_swaymsg "output HEADLESS-1 position 0 0" >/dev/null &&
    _wl_swaymsg "output $name mode ${2:-1280x720} position $x 0 scale $1" >/dev/null || return 1
  wayland_extent || return 1
  echo "$name"
}

# The pointer's extent: the box around every output (from the layout's 0, 0).
wayland_extent() {
  wayland_input extent $(_wl_swaymsg -t get_outputs -r |
    jq -r '[.[] | select(.active) | .rect] | "\(map(.x + .width) | max) \(map(.y + .height) | max)"') && wayland_sync
}

_wl_rect() {  # APP_ID
  local r
  r=$(_wl_swaymsg -t get_tree -r | jq -r --arg id "$1" \
    '[recurse(.nodes[]?, .floating_nodes[]?) | select(.app_id == $id or (.app_id == null and (.name // "" | startswith($id))))][0]
     | select(. != null) | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"')
  [ -n "$r" ] && echo "$r"
}

wayland_window_rect() {  # APP_ID [SECS]
  local i limit=$((${2:-10} * 20))
  for ((i = 0; i < limit; i++)); do
    _wl_rect "$1" && return 0
    sleep 0.05
  done
  return 1
}

wayland_window_size() {  # APP_ID [SECS]
  local x y w h
  read -r x y w h < <(wayland_window_rect "$@") || return 1
  echo "${w}x$h"
}

# The last wl_shm buffer attached to any surface, by the WAYLAND_DEBUG lines
# of its creation (wl_shm_pool.create_buffer: id, offset, width, height, ...)
# and of the attach that names it.
wayland_buffer_size() {  # LOG
  awk '
    /-> wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@/ {
      s = $0; sub(/.*new id wl_buffer@/, "", s); split(s, a, /[,)] */)
      size[a[1]] = a[3] "x" a[4]
    }
    /-> wl_surface@[0-9]+\.attach\(wl_buffer@/ {
      s = $0; sub(/.*attach\(wl_buffer@/, "", s); split(s, a, /[,)]/)
      if (a[1] in size) last = size[a[1]]
    }
    END { if (last == "") exit 1; print last }' "$1"
}

wayland_screenshot() {  # FILE [OUTPUT] (under weston: sway's output, weston's window on it)
  command -v grim >/dev/null || { _wl_say "grim is missing"; return 1; }
  XDG_RUNTIME_DIR=$WL_DIR/run WAYLAND_DISPLAY=$WL_SWAY_DISPLAY timeout 10 grim -o "${2:-HEADLESS-1}" "$1"
}

# What a compositor told its clients and they asked of it, from a protocol
# log after line MARK: weston's own (its "proto" scope, in weston.log: every
# client) or one client's WAYLAND_DEBUG=1 output. Prints a line per top-level
# window, oldest first, "CLIENT:SURFACE<TAB>STATE<TAB>WxH<TAB>BxH<TAB>TITLE"
# (STATE new: no buffer yet, or hidden by a nil one; mapped, focused or gone;
# WxH logical: the viewport's size or the last buffer over its scale; BxH
# that buffer's own), then the pointer's last place on a surface, "pointer
# CLIENT:SURFACE X Y" (as told: a fractional scale puts it between pixels). Weston, mutter and kwin tell a test nothing
# of a client's windows: the scenarios find windows, focus and places by this.
wayland_windows() {  # LOG [MARK]
  tail -n +"$((${2:-0} + 1))" "$1" | awk '
    /\]\[proto\] client / { c = $4; dir = $5; m = substr($0, index($0, $6)) }
    /^\[ *[0-9]+\.[0-9]+\] / {
      c = "-"; m = $0; sub(/^\[[^]]*\] +/, "", m)
      dir = "ev"; if (m ~ /^-> /) { dir = "rq"; sub(/^-> /, "", m) }
    }
    !/\]\[proto\] client / && !/^\[ *[0-9]+\.[0-9]+\] / { next }
    {
      obj = m; sub(/\..*/, "", obj); id = obj; sub(/.*@/, "", id)
      call = m; sub(/^[^.]*\./, "", call); sub(/\(.*/, "", call)
      args = m; sub(/^[^(]*\(/, "", args); sub(/\)$/, "", args); split(args, a, /, /)
    }
    function ref(s) { sub(/.*@/, "", s); return s }
    dir == "rq" && call == "get_xdg_surface" { xs[c, ref(a[1])] = ref(a[2]) }
    dir == "rq" && call == "get_toplevel" {
      w = c ":" xs[c, id]; tl[c, ref(a[1])] = xs[c, id]
      seq[w] = ++count; state[w] = "new"; title[w] = ""; buf[w] = ""; scale[w] = 1; view[w] = ""
    }
    dir == "rq" && call == "get_viewport" { vp[c, ref(a[1])] = ref(a[2]) }
    dir == "rq" && call == "set_destination" { view[c ":" vp[c, id]] = a[1] "x" a[2] }
    dir == "rq" && obj ~ /^xdg_toplevel@/ && call == "set_title" { t = args; gsub(/^"|"$/, "", t); title[c ":" tl[c, id]] = t }
    dir == "rq" && obj ~ /^xdg_toplevel@/ && call == "destroy" { state[c ":" tl[c, id]] = "gone" }
    dir == "rq" && call == "create_buffer" { buffer[c, ref(a[1])] = a[3] "x" a[4] }
    dir == "rq" && obj ~ /^wl_surface@/ {
      w = c ":" id
      if (call == "set_buffer_scale") scale[w] = a[1]
      else if (call == "attach" && (w in state) && state[w] != "gone") {
        if (a[1] == "nil") { buf[w] = ""; state[w] = "new" } else { buf[w] = buffer[c, ref(a[1])]; state[w] = "mapped" }
      } else if (call == "destroy" && (w in state)) state[w] = "gone"
    }
    dir == "ev" && obj ~ /^wl_keyboard@/ && call == "enter" { focus[c] = ref(a[2]) }
    dir == "ev" && obj ~ /^wl_keyboard@/ && call == "leave" { focus[c] = "" }
    dir == "ev" && obj ~ /^wl_pointer@/ && call == "enter" { pw = c ":" ref(a[2]); px = a[3]; py = a[4] }
    dir == "ev" && obj ~ /^wl_pointer@/ && call == "motion" { px = a[2]; py = a[3] }
    dir == "ev" && obj ~ /^wl_pointer@/ && call == "leave" { pw = "" }
    END {
      sorted = "sort -n | cut -f2-"
      for (w in seq) {
        split(w, cs, ":"); st = state[w]
        if (st == "mapped" && focus[cs[1]] == cs[2]) st = "focused"
        size = view[w]
        if (size == "" && buf[w] != "") { split(buf[w], wh, "x"); size = int(wh[1] / scale[w]) "x" int(wh[2] / scale[w]) }
        printf "%d\t%s\t%s\t%s\t%s\t%s\n", seq[w], w, st, size, buf[w], title[w] | sorted
      }
      close(sorted)
      if (pw != "") print "pointer", pw, px + 0, py + 0
    }'
}

_wl_end() {  # PID: TERM, up to 3 s, then KILL; reaps it
  local pid=$1 i
  if kill -TERM "$pid" 2>/dev/null; then
    for ((i = 0; i < 30; i++)); do
      _wl_alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

wayland_stop() {
  local i pid
  [ -n "$WL_CMD_FD" ] && { printf 'quit\n' >&"$WL_CMD_FD" 2>/dev/null || true; exec {WL_CMD_FD}>&-; }
  WL_CMD_FD=""
  # Last started, first ended: the input client and weston before sway, the bus last.
  for ((i = ${#WL_PIDS[@]} - 1; i >= 0; i--)); do _wl_end "${WL_PIDS[i]}"; done
  WL_PIDS=()
  # Whatever else runs as the session's user was started by this test (the
  # program, a service the bus started): each goes by its pid.
  if [ -n "$WL_UID" ]; then
    for pid in $(ps -o pid= -u "$WL_UID" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  if [ -n "$WL_DIR" ]; then
    # Weston's protocol log has every key typed: it goes with the folder.
    rm -f -- "$WL_DIR/weston.log"
    [ -n "${WAYLAND_ARTIFACTS:-}" ] && mkdir -p "$WAYLAND_ARTIFACTS" &&
      cp -f "$WL_DIR"/*.log "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
    rm -rf -- "$WL_DIR"
  fi
  WL_DIR="" WL_UID=""
  return 0
}

# Into the netns cleanup when the script has one (tests/lib/netns.sh), else
# first in the script's own EXIT trap (kept), once.
_wl_on_exit() {
  local old=""
  if declare -F netns_on_exit >/dev/null && [ -n "${NETNS_TMP:-}" ]; then
    [[ " ${_netns_hooks[*]:-} " == *" wayland_stop "* ]] || netns_on_exit wayland_stop
    return 0
  fi
  [ -n "$(trap -p EXIT)" ] && eval "set -- $(trap -p EXIT)" && old=$3
  [[ $old == *wayland_stop* ]] && return 0
  trap "wayland_stop${old:+; $old}" EXIT
  trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM
}

# xdotool's actions on the session's virtual devices, for tables written for
# X11: key CHORD... (shift, ctrl, alt, super: the left-hand keys; the last key
# typed with the keys its level needs), keydown/keyup KEY, mousemove X Y (plus
# WAYLAND_XDOTOOL_SHIFT, "DX DY"), click/mousedown/mouseup BUTTON (4 and 5: a
# wheel step away from and towards the user), sleep SECS; a number of two or
# more digits is an X keycode (evdev code + 8). Ends with a sync.
WAYLAND_XDOTOOL_SHIFT="0 0"
wayland_xdotool() {  # ACTION ARGS...
  local verb dx dy
  read -r dx dy <<<"$WAYLAND_XDOTOOL_SHIFT"
  while [ $# -gt 0 ]; do
    verb=$1
    shift
    case $verb in
    key)
      while [ $# -gt 0 ] && [[ ! $1 =~ ^(key|keydown|keyup|mousemove|click|mousedown|mouseup|sleep)$ ]]; do
        _wl_chord "$1" || return 1
        shift
      done ;;
    keydown) wayland_input "press $(_wl_key_name "${1:?}")" || return 1; shift ;;
    keyup) wayland_input "release $(_wl_key_name "${1:?}")" || return 1; shift ;;
    mousemove) wayland_input "abs $((${1:?} + dx)) $((${2:?} + dy))" || return 1; shift 2 ;;
    click|mousedown|mouseup)
      case ${1:?} in
      4|5) wayland_input "scroll $([ "$1" = 4 ] && echo -15 || echo 15)" ;;
      *) wayland_input "button $(case $verb in click) echo click ;; mousedown) echo press ;; *) echo release ;; esac) \
           $(case $1 in 2) echo middle ;; 3) echo right ;; *) echo left ;; esac)" ;;
      esac || return 1
      shift ;;
    sleep) wayland_sync && sleep "${1:?}" || return 1; shift ;;
    *) _wl_say "wayland_xdotool: no action '$verb'"; return 1 ;;
    esac
  done
  wayland_sync
}

_wl_key_name() {  # xdotool's name of a key -> the input client's
  case $1 in
  shift) echo Shift_L ;; ctrl) echo Control_L ;; alt) echo Alt_L ;; super) echo Super_L ;;
  [0-9][0-9]*) echo $(($1 - 8)) ;;
  *) echo "$1" ;;
  esac
}

_wl_chord() {  # MOD+...+KEY
  local parts i last
  IFS=+ read -ra parts <<<"$1"
  last=$((${#parts[@]} - 1))
  for ((i = 0; i < last; i++)); do wayland_input "press $(_wl_key_name "${parts[i]}")" || return 1; done
  case ${parts[last]} in
  [0-9][0-9]*) wayland_input "tap $(_wl_key_name "${parts[last]}")" ;;
  *) wayland_input "type $(_wl_key_name "${parts[last]}")" ;;
  esac || return 1
  for ((i = last - 1; i >= 0; i--)); do wayland_input "release $(_wl_key_name "${parts[i]}")" || return 1; done
}
