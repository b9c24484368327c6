# The input method a desktop test runs with; sourced. Every desktop test states
# one, since XMODIFIERS from the caller's session must not decide what runs.
#
#   im_start local|ibus|fcitx5 DIR   exports XMODIFIERS; a server gets a D-Bus session bus of its
#                                    own (socket and settings in DIR) and is up, answering XIM,
#                                    when this returns; 77 when the server is not installed
#   im_stop                          ends the server and its bus (bounded), removes nothing else
#   IM_KEY_LOG                       fcitx5: its log, with a line for every key event it was sent
#   im_xim_pid                       the pid of the server's process that answers XIM (a test may
#                                    stop and continue it, to make every answer late)
#   im_start_wayland ibus|fcitx5 DIR in the session of wayland.sh: under sway the server as the
#                                    session's user on its bus, up on sway's input-method-v2 when this
#                                    returns; under kwin the one kwin started (wayland_start --compositor
#                                    kwin --input-method "$(im_kwin_command NAME)"), up on its
#                                    input-method-v1 when this returns (IM_KEY_LOG, im_xim_pid as
#                                    above); 77 when it is not installed, 78 when it cannot serve the
#                                    compositor (ibus under sway: it speaks no input-method-v2)
#   IM_KEY_LINE                      on Wayland: the pattern of IM_KEY_LOG's line for a key sent
#   im_kwin_command ibus|fcitx5      the server's command line for kwin to start
#
# Keys reach a server through XIM only: the program under test needs no bus.
# On Wayland they reach it through the compositor (text-input-v3 there).

IM_PIDS=()
IM_ENV=()
IM_KEY_LOG="" IM_KEY_LINE=""
IM_WAYLAND_PID=""

_im_say() { echo "input method: $*" >&2; }

# Until the root window lists the XIM server NAME (XIM_SERVERS), SECS at most.
_im_wait_xim() {  # NAME SECS
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    xprop -root XIM_SERVERS 2>/dev/null | grep -q "@server=$1" && return 0
    sleep 0.1
  done
  return 1
}

_im_bus() {  # DIR
  local pid
  mkdir -p "$1/config" "$1/cache" "$1/runtime"
  chmod 700 "$1/runtime"
  pid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$1/bus") || return 1
  IM_PIDS+=("$pid")
  IM_ENV=(DBUS_SESSION_BUS_ADDRESS="unix:path=$1/bus" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
          XDG_RUNTIME_DIR="$1/runtime" GSETTINGS_BACKEND=memory)
}

im_start() {  # NAME DIR
  local name=$1 dir=$2 i
  case $name in
  local)
    export XMODIFIERS=@im=none
    return 0 ;;
  ibus)
    command -v ibus-daemon >/dev/null && command -v dbus-daemon >/dev/null || { _im_say "ibus is missing"; return 77; }
    _im_bus "$dir" || return 1
    env "${IM_ENV[@]}" ibus-daemon --xim --panel=disable --emoji-extension=disable --config=disable \
      >"$dir/ibus.log" 2>&1 &
    IM_PIDS+=($!)
    for ((i = 0; i < 100; i++)); do
      env "${IM_ENV[@]}" ibus engine xkb:us::eng >/dev/null 2>&1 && break
      sleep 0.1
    done
    [ "$(env "${IM_ENV[@]}" ibus engine 2>/dev/null)" = xkb:us::eng ] || { _im_say "ibus did not start"; return 1; }
    _im_wait_xim ibus 10 || { _im_say "ibus offers no XIM"; return 1; }
    export XMODIFIERS=@im=ibus ;;
  fcitx5)
    command -v fcitx5 >/dev/null && command -v dbus-daemon >/dev/null || { _im_say "fcitx5 is missing"; return 77; }
    _im_bus "$dir" || return 1
    IM_KEY_LOG=$dir/fcitx5.log
    # Not with the caller's XMODIFIERS (say @im=none): fcitx5 then offers no XIM.
    env -u XMODIFIERS "${IM_ENV[@]}" fcitx5 --disable=all --enable=xim,keyboard,xcb --verbose key_trace=5 >"$IM_KEY_LOG" 2>&1 &
    IM_PIDS+=($!)
    _im_wait_xim fcitx 10 || { _im_say "fcitx5 offers no XIM"; return 1; }
    export XMODIFIERS=@im=fcitx ;;
  *)
    _im_say "unknown input method $name"
    return 1 ;;
  esac
}

# fcitx5's Wayland front end alone (it speaks both input-method protocols), with its key trace.
_im_fcitx5_wayland=(fcitx5 --disable=all --enable=wayland,waylandim,keyboard --verbose key_trace=5,waylandim=5)
im_kwin_command() {  # ibus|fcitx5
  case ${1:-fcitx5} in
  ibus) echo "bash $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/ibus_wayland.sh" ;;
  *) echo "${_im_fcitx5_wayland[*]}" ;;
  esac
}

im_start_wayland() {  # NAME DIR
  local name=$1 dir=$2
  case $name in
  ibus)
    # ibus 1.5.27's Wayland front end (ibus-wayland) speaks input-method-v1, which sway does not offer.
    command -v ibus-daemon >/dev/null && [ -x /usr/libexec/ibus-wayland ] || { _im_say "ibus is missing"; return 77; }
    if [ "$WL_COMPOSITOR" != kwin ]; then
      _im_say "ibus speaks no input-method-v2, the only input-method protocol sway offers"
      return 78
    fi
    IM_KEY_LOG=$WL_DIR/run/ibus/log IM_KEY_LINE='wl_keyboard@[0-9]*\.key('
    wayland_wait 15 grep -q 'bind(.*"zwp_input_method_v1"' "$IM_KEY_LOG" &&
      IM_WAYLAND_PID=$(pgrep -u "$WL_UID" -x ibus-wayland) ||
      { _im_say "kwin started no ibus-wayland (wayland_start --input-method)"; tail -n 20 "$IM_KEY_LOG" >&2; return 1; } ;;
  fcitx5)
    command -v fcitx5 >/dev/null || { _im_say "fcitx5 is missing"; return 77; }
    IM_KEY_LINE='KeyEvent:'
    if [ "$WL_COMPOSITOR" = kwin ]; then
      IM_KEY_LOG=$WL_DIR/kwin.log
      wayland_wait 10 grep -q "WAYLANDIM V1" "$IM_KEY_LOG" && IM_WAYLAND_PID=$(pgrep -u "$WL_UID" -x fcitx5) ||
        { _im_say "kwin started no fcitx5 (wayland_start --input-method)"; return 1; }
      return 0
    fi
    mkdir -p "$dir"
    IM_KEY_LOG=$dir/fcitx5.log
    "${WAYLAND_AS[@]}" env -u XMODIFIERS WAYLAND_DISPLAY="$WL_SWAY_DISPLAY" "${_im_fcitx5_wayland[@]}" \
      >"$IM_KEY_LOG" 2>&1 </dev/null &
    IM_PIDS+=($!)
    IM_WAYLAND_PID=$!
    # It asks sway for the seat's input method as it logs this; the program starts later.
    wayland_wait 10 grep -q "INIT IM V2" "$IM_KEY_LOG" ||
      { _im_say "fcitx5 did not take sway's input method"; tail -n 20 "$IM_KEY_LOG" >&2; return 1; } ;;
  *)
    _im_say "unknown input method $name"
    return 1 ;;
  esac
}

im_xim_pid() {
  [ -n "$IM_WAYLAND_PID" ] && { echo "$IM_WAYLAND_PID"; return 0; }
  [ "${#IM_PIDS[@]}" -ge 2 ] || return 1
  case ${XMODIFIERS:-} in
  @im=ibus)  # the daemon starts it detached: found by the bus it was given
    local pid
    for pid in $(pgrep -x ibus-x11); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "${IM_ENV[0]}" && { echo "$pid"; return 0; }
    done
    return 1 ;;
  @im=fcitx) echo "${IM_PIDS[1]}" ;;
  *) return 1 ;;
  esac
}

im_stop() {
  local pid i
  # A stopped server would not end on TERM.
  for pid in $(im_xim_pid 2>/dev/null); do kill -CONT "$pid" 2>/dev/null; done
  for pid in "${IM_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${IM_PIDS[@]}"; do
    for ((i = 0; i < 30; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  IM_PIDS=()
  IM_WAYLAND_PID=""
  return 0
}
