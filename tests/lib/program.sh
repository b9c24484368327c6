# The whole program against the phone simulator, for the end-to-end scenarios
# (tests/shell/e2e), the fault tests, the benches and tools/demo; sourced.
# The program is the Linux build (quendra-km, on X11 or on Wayland) or the
# Windows build (quendra-km.exe under Wine); the phone is the Linux build's
# quendra-phone-sim. Both run in network namespaces made here (netns.sh: "km"
# for the program, "phone"), the program on a private Xvfb (xsession.sh) or a
# headless Wayland compositor (wayland.sh): platform wayland is sway, weston
# is weston nested in sway, mutter GNOME's, kwin KDE's at 150 %. Start reading
# at program_args.
#
#   program_args PLATFORM BUILD [LINUX-BUILD] [ARTIFACT-DIR]
#                            x11|wayland|weston|mutter|kwin BUILD [ARTIFACT-DIR], or wine WIN-BUILD LINUX-BUILD [ARTIFACT-DIR];
#                            sets PLATFORM, BUILD, LINUX_BUILD, ARTIFACTS, TITLE and VERSION (from the
#                            build's version.env); skips (77) when a program is not built
#   program_require TOOL...  skips (77) unless root with `ip netns`, Wine for wine, and each TOOL
#   program_scenario ARGS... [--needs TOOL...]   a scenario's start: program_args ARGS,
#                            program_require TOOLs, program_start
#   program_start [WxH|none] the namespaces, the Xvfb (none: no X server of its own) and, for wine,
#                            the prefix whose wineserver runs in the program's namespace, checked;
#                            all of it goes on exit. On Wayland the arguments are wayland_start's
#                            (--scale S, --compositor kwin: the helpers below follow WL_COMPOSITOR)
#   sim_start LOG ARGS...    the simulator (MAC, E164, PASSWORD, PHONE_NAME, 240x64) with ARGS after;
#                            pid in SIM_PID; fails unless it is ready within 10 s
#   sim_stop                 ends it
#   client_start LOG [x11|wine [STARTER.exe ARG...]]   the program (of the platform, or the one
#                            named: wine's scenarios also run the Linux build's) in its namespace,
#                            under the Wine guard for wine (there started by STARTER.exe ARG... and
#                            its Windows path, when given); its status goes to a file of its own; an
#                            X11 program runs in CLIENT_CORE_DIR, with core files allowed, when set;
#                            a Wayland one under mutter or kwin (or sway with CLIENT_WAYLAND_DEBUG=1)
#                            with WAYLAND_DEBUG=1, its stderr less keys and input-method text in
#                            LOG's "-wayland" twin: the traffic the window helpers read
#   client_pid               the X11 program's own pid (not its wrapper's)
#   client_status [SECS]     its exit status, waiting at most SECS; "timeout" if it still runs
#   log_in PREFIX FIRST-RUN  configuration dialog (FIRST-RUN 1: by MAC, typed) -> password ->
#                            main window; its id in MAIN_ID; screenshots PREFIX-*.png
#   program_wait SECS        SECS for a window to show, or 40 under Wine
#   log_in_stored [PW]       Enter in the configuration dialog, PW and Enter in the password dialog
#   client_connect [ARGS...] a stored configuration, the simulator (ARGS), the program logged in and
#                            its main window focused (MAIN_ID, KM_PID); for the load scripts
#   store_write E164 MAC IP METHOD    (x11) the four values as the program stores them
#   store_preset             what a first run by MAC leaves (x11: the files; wine: the registry)
#   registry ARGS...         (wine) tests/wine/registry_values.exe in the program's prefix and namespace
#   main_origin ID [x11|wine]   the client area's top-left corner on the screen, "X Y" (of the
#                            platform's program, or the one named)
#   close_main               Alt+F4 into the main window
#   size_becomes ID WxH      until the window's own area is WxH (5 s at most)
#   sentinel LOG MARK KEY VK-HEX      a key, and until the phone has its line after line MARK
#   identity_ok ID           (x11) the window's WM_CLASS, icon, pid and machine tie it to the desktop entry
#   wait_main SECS / wait_box SECS    (x11) the main window / a message box (both have the title)
#   box_text ID              (x11) the text of a message box
#   type_text TEXT / press KEY...     keys through XTest, one xdotool call each (Wayland: the
#                            session's virtual keyboard); type_any TEXT any printable text
#   win_wait TITLE SECS / win_focus ID / win_shot ID FILE   a top-level window on any platform
#                            (sway: its container, the shot the whole output; weston, mutter and
#                            kwin: the program's surface, as weston's protocol log or the program's
#                            own traffic shows it; the shot kwin's of the window, none under mutter)
#   win_buffer ID            (off sway) "WxH" of the buffer last attached to the window
#   on_wayland [PLATFORM]    true for the Wayland platforms
#   config_by_ip ADDR        (x11) the configuration dialog by IP (empty: as it stands), Return
#   password_enter TEXT      the password dialog: TEXT, Return
#   store_values             (x11) sizes and a digest of the four stored values, one line
#   child_of PID             a process's first child
#   none_left MARK           true when no process has MARK (NAME=VALUE) in its environment; those
#                            that have are named and killed
#
# The checks are checks.sh's; a scenario ends with checks_done.

_program_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$_program_lib/netns.sh"
. "$_program_lib/xsession.sh"
. "$_program_lib/checks.sh"
. "$_program_lib/input_method.sh"
. "$_program_lib/wine.sh"
. "$_program_lib/wayland.sh"

PLATFORM="" BUILD="" LINUX_BUILD="" ARTIFACTS="" TITLE="" VERSION=""
MAC="00:1A:2b:3C:4d:5E" PASSWORD="desk-pw" E164=4711 PHONE_NAME="Desk 1"
CLIENT_ADDR=10.78.0.1 PHONE_ADDR=10.78.0.2
SIM_PID="" SIM_SECONDS=120 CLIENT_SECONDS=120 CLIENT_EXIT="" CLIENT_SPAWN="" MAIN_ID="" KM_PID=""
CLIENT_MARK=0
# The store's folder below XDG_CONFIG_HOME (and XDG_CONFIG_DIRS for a preset).
STORE_FOLDER="Quendra/Brevant Resource Sharing"

on_wayland() { case ${1:-$PLATFORM} in wayland|weston|mutter|kwin) return 0 ;; esac; return 1; }

program_args() {  # PLATFORM BUILD [LINUX-BUILD] [ARTIFACT-DIR]
  PLATFORM=${1:?platform: x11, wayland, weston or wine}
  case $PLATFORM in
  x11|wayland|weston|mutter|kwin)
    BUILD=$(cd "${2:?build dir}" && pwd) || exit 2
    LINUX_BUILD=$BUILD
    ARTIFACTS=${3:-} ;;
  wine)
    BUILD=$(cd "${2:?windows build dir}" && pwd) || exit 2
    LINUX_BUILD=$(cd "${3:?linux build dir}" 2>/dev/null && pwd) || skip "no Linux build at $3"
    ARTIFACTS=${4:-} ;;
  *) echo "unknown platform '$PLATFORM' (x11, wayland, weston, mutter, kwin or wine)" >&2; exit 2 ;;
  esac
  ARTIFACTS=${ARTIFACTS:-$BUILD/artifacts/e2e-$PLATFORM-$(basename "$0" .sh)}
  [ -f "$BUILD/version.env" ] || skip "no version.env in $BUILD: configure it first"
  . "$BUILD/version.env"
  TITLE=$QUENDRA_TITLE VERSION=$QUENDRA_VERSION
  [ -x "$LINUX_BUILD/quendra-phone-sim" ] || skip "no quendra-phone-sim in $LINUX_BUILD"
  if [ "$PLATFORM" != wine ]; then
    [ -x "$BUILD/quendra-km" ] || skip "build quendra-km first"
  else
    [ -f "$BUILD/quendra-km.exe" ] || skip "build quendra-km.exe first"
  fi
}

program_require() {  # TOOL...
  netns_require
  [ "$PLATFORM" = wine ] && wine_require
  if on_wayland; then
    WAYLAND_INPUT_CLIENT=$BUILD/tests/wayland/wl_input
    [ -x "$WAYLAND_INPUT_CLIENT" ] || skip "no tests/wayland/wl_input in $BUILD"
    case $PLATFORM in
      wayland) need sway swaymsg jq grim ;;
      weston) need sway swaymsg jq grim weston ;;
      mutter) need mutter ;;
      kwin) need kwin_wayland ;;
    esac
    need setpriv dbus-daemon dbus-send "$@"
  else
    need Xvfb xdotool xwininfo xprop "$@"
  fi
}

program_start() {  # [WxH|none], on Wayland [WAYLAND-START-OPTION...]
  netns_init
  netns_on_exit im_stop
  netns_on_exit xs_stop
  export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
  mkdir -p "$ARTIFACTS"
  rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.log "$ARTIFACTS"/*.txt
  netns_pair km "$CLIENT_ADDR/24" phone "$PHONE_ADDR/24" || fail "could not make the namespaces"
  if on_wayland; then
    # Headless, as a uid of its own (tests/lib/wayland.sh), with no X server.
    unset DISPLAY
    local status=0
    case $PLATFORM in
      weston) set -- --compositor weston "$@" ;;
      mutter) set -- --compositor mutter "$@" ;;
      kwin) set -- --compositor kwin --scale 1.5 "$@" ;;
    esac
    wayland_start "$@" || status=$?
    [ "$status" = 77 ] && skip "no Wayland session of this kind"
    [ "$status" = 0 ] || fail "no Wayland session"
    echo "wayland $WAYLAND_DISPLAY ($WL_COMPOSITOR, scale $WL_SCALE)"
  elif [ "${1:-}" != none ]; then
    xs_start "${1:-1024x768}" || fail "Xvfb did not start"
    echo "display $DISPLAY"
  fi
  if [ "$PLATFORM" = wine ]; then
    WINE_STATE=$BUILD/wine   # the ready prefix is made once per build folder
    wine_in_namespace km || fail "no wineserver in the program's namespace"
    echo "prefix $WINE_PREFIX"
  fi
}

program_scenario() {  # ARGS... [--needs TOOL...]
  local args=()
  while [ $# -gt 0 ] && [ "$1" != --needs ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  program_args "${args[@]}"
  program_require "$@"
  program_start
}

sim_start() {  # LOG ARGS...
  local log=$1
  shift
  netns_spawn phone "$SIM_SECONDS" "$log" "$LINUX_BUILD/quendra-phone-sim" --address "$PHONE_ADDR" --mac "$MAC" \
    --e164 "$E164" --password "$PASSWORD" --width 240 --height 64 --flags 3 --name "$PHONE_NAME" "$@"
  SIM_PID=$NETNS_PID
  netns_wait_line "$log" '^ready' 10 || { echo "   the simulator did not start" >&2; return 1; }
}

sim_stop() { [ -n "$SIM_PID" ] && netns_stop "$SIM_PID"; SIM_PID=""; }

client_start() {  # LOG [x11|wine [STARTER.exe ARG...]]
  local log=$1 platform=${2:-$PLATFORM}
  # The status is written by the program's own shell: it does not depend on how
  # this script reaps its children.
  CLIENT_EXIT=$NETNS_TMP/client-exit.$RANDOM
  rm -f "$CLIENT_EXIT"
  if [ "$platform" = x11 ]; then
    # With CLIENT_CORE_DIR it runs there, with core files allowed (ulimit -c unlimited).
    netns_spawn km "$CLIENT_SECONDS" "$log" env DISPLAY="$DISPLAY" QUENDRA_KM_BACKEND=x11 \
      XDG_CONFIG_HOME="$XDG_CONFIG_HOME" LC_ALL=C.UTF-8 XMODIFIERS="$XMODIFIERS" \
      sh -c '[ -z "$3" ] || { cd "$3" && ulimit -c unlimited; } || exit 1; "$1"; echo $? >"$2"' sh \
      "$LINUX_BUILD/quendra-km" "$CLIENT_EXIT" "${CLIENT_CORE_DIR:-}"
  elif on_wayland "$platform"; then
    # The program's Wayland traffic, where a test needs it (the window helpers
    # under mutter and kwin, which tell a test nothing of its windows; sway's
    # buffer sizes with CLIENT_WAYLAND_DEBUG=1), goes through _program_traffic;
    # weston's own protocol log has it already, from here on.
    local traffic="" debug=0
    CLIENT_TRAFFIC="" CLIENT_MARK=0
    if [ "$WL_COMPOSITOR" = weston ]; then
      CLIENT_TRAFFIC=$WL_DIR/weston.log CLIENT_MARK=$(wc -l <"$WL_DIR/weston.log")
    elif [ "$WL_COMPOSITOR" != sway ] || [ "${CLIENT_WAYLAND_DEBUG:-0}" = 1 ]; then
      _program_traffic "$log" && traffic=$CLIENT_FIFO debug=1
    fi
    # As on X11 the program runs as root (the session's socket is open to it), with no X display.
    netns_spawn km "$CLIENT_SECONDS" "$log" env -u DISPLAY WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
      XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" QUENDRA_KM_BACKEND=wayland XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
      LC_ALL=C.UTF-8 WAYLAND_DEBUG=$debug sh -c 'if [ -n "$3" ]; then "$1" 2>"$3"; else "$1"; fi; echo $? >"$2"' sh \
      "$LINUX_BUILD/quendra-km" "$CLIENT_EXIT" "$traffic"
  else
    local program=("$BUILD/quendra-km.exe") exe=$BUILD/quendra-km.exe
    # Started by another Windows program, which is given the program's Windows path last.
    [ $# -gt 2 ] && program=("${@:3}" "Z:${exe//\//\\}")
    wine_start km "$CLIENT_SECONDS" "$log" sh -c 'status=$1; shift; "$@"; echo $? >"$status"' sh "$CLIENT_EXIT" \
      "$WINE64" "${program[@]}" || { echo "   the guard refused the program" >&2; return 1; }
  fi
  CLIENT_SPAWN=$NETNS_PID
}

# Down from the spawned command (timeout, then the status shell) to the program.
client_pid() {
  local want pid i depth
  want=$(readlink -f "$LINUX_BUILD/quendra-km")
  for ((i = 0; i < 50; i++)); do
    pid=$CLIENT_SPAWN
    for ((depth = 0; depth < 3; depth++)); do
      pid=$(child_of "$pid") || break
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$want" ] && { echo "$pid"; return 0; }
    done
    sleep 0.1
  done
  echo "   the program did not start" >&2
  return 1
}

client_status() {  # [SECS]
  local i limit
  limit=$((${1:-$([ "$PLATFORM" = wine ] && echo 15 || echo 10)} * 10))
  for ((i = 0; i < limit; i++)); do
    [ -s "$CLIENT_EXIT" ] && break
    sleep 0.1
  done
  if [ -s "$CLIENT_EXIT" ]; then cat "$CLIENT_EXIT"; else echo "timeout"; fi
}

# Under Wine a dialog's controls are no X windows: only top-level windows can
# be found (by caption), and the dialogs are driven by keys. Its windows also
# take longer to come.
program_wait() { [ "$PLATFORM" = wine ] && echo 40 || echo "$1"; }

log_in() {  # SHOT-PREFIX FIRST-RUN
  local prefix=$1 first=$2 dlg pw radio edit
  dlg=$(win_wait "IP Phone Configuration" "$(program_wait 15)") || { echo "   no configuration dialog" >&2; return 1; }
  win_focus "$dlg"
  if [ "$first" = 1 ]; then
    if on_wayland; then
      # As under Wine: a client finds no controls by name here.
      press Down Tab Tab Tab
    elif [ "$PLATFORM" = wine ]; then
      # Focus starts on the unchecked E164 radio: Down checks MAC Address, three
      # Tabs reach its edit (OK is disabled and skipped; Cancel, the E164 edit).
      xdotool key Down Tab Tab Tab
    else
      radio=$(xs_control 1001 5) && edit=$(xs_control 1009 5) || { echo "   no MAC controls" >&2; return 1; }
      xs_click_control "$radio"
      xs_click_control "$edit"
    fi
    type_any "$MAC"
  fi
  sleep 0.3
  [ "$first" = 1 ] && [ "$PLATFORM" = x11 ] &&
    check "the configuration dialog carries the program's identity" identity_ok "$dlg"
  win_shot "$dlg" "$ARTIFACTS/$prefix-config-dialog.png"
  press Return
  pw=$(win_wait "IP Phone Password Entry" 10) || { echo "   no password dialog" >&2; return 1; }
  win_focus "$pw"
  [ "$first" = 1 ] && [ "$PLATFORM" = x11 ] &&
    check "the password dialog carries the program's identity" identity_ok "$pw"
  type_any "$PASSWORD"
  sleep 0.3
  win_shot "$pw" "$ARTIFACTS/$prefix-password-dialog.png"
  press Return
  MAIN_ID=$(win_wait "$TITLE" "$(program_wait 30)") || { echo "   no main window" >&2; return 1; }
  sleep 0.5
}

log_in_stored() {  # [PASSWORD]
  local dlg pw
  dlg=$(win_wait "IP Phone Configuration" "$(program_wait 15)") || { echo "   no configuration dialog" >&2; return 1; }
  win_focus "$dlg" && press Return
  pw=$(win_wait "IP Phone Password Entry" 10) || { echo "   no password dialog" >&2; return 1; }
  win_focus "$pw"
  [ -z "${1:-}" ] || type_any "$1"
  press Return
}

client_connect() {  # SIM-ARGS...
  store_write "" "$MAC" "" 2
  sim_start "$NETNS_TMP/sim.out" "$@" || return 1
  client_start "$NETNS_TMP/client.out" || return 1
  KM_PID=$(client_pid) || return 1
  log_in_stored "$PASSWORD" || return 1
  netns_wait_line "$NETNS_TMP/sim.out" '^login ok$' 30 || { echo "   no login" >&2; return 1; }
  MAIN_ID=$(win_wait "$TITLE" 15) || { echo "   no main window" >&2; return 1; }
  win_focus "$MAIN_ID"
}

_program_field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }

store_write() {  # E164 MAC IP METHOD
  local folder="$XDG_CONFIG_HOME/$STORE_FOLDER"
  mkdir -p "$folder"
  _program_field "$1" 25 >"$folder/E164"
  _program_field "$2" 18 >"$folder/MAC Address"
  _program_field "$3" 256 >"$folder/IP Address"
  _program_field "$4" 2 >"$folder/Search Method"
}

# The tool is a test build's (the bench builds, which have no tests, never ask).
registry() {
  [ -f "$BUILD/tests/wine/registry_values.exe" ] || fail "no tests/wine/registry_values.exe in $BUILD"
  wine_exec km timeout --foreground 30 "$WINE64" "$BUILD/tests/wine/registry_values.exe" "$@" | tr -d '\r'
}

store_preset() {
  if [ "$PLATFORM" != wine ]; then
    [ -f "$XDG_CONFIG_HOME/$STORE_FOLDER/Search Method" ] || store_write "" "$MAC" "" 2
    return 0
  fi
  registry show | grep -q "^HKCU MAC Address REG_SZ 18 $MAC\$" && return 0
  registry clear && registry preset "$MAC" 2 >/dev/null
  # The program copies a machine-wide preset to the user's key: a run that stops at the password.
  client_start "$ARTIFACTS/client-preset-copy.log" || return 1
  local dlg pw
  dlg=$(xs_wait_window "IP Phone Configuration" 40) && xs_focus "$dlg" && xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool key Escape
  client_status 15 >/dev/null
}

main_origin() {  # ID [x11|wayland|weston|mutter|kwin|wine]
  if on_wayland "${2:-$PLATFORM}"; then
    local x y w h
    [ "$WL_COMPOSITOR" = sway ] || { _program_wl_origin "$1"; return; }
    read -r x y w h < <(_program_wl_rect "$1")
    echo "$x $y"
    return
  fi
  if [ "${2:-$PLATFORM}" = x11 ]; then
    xs_origin "$1"
    return
  fi
  # Wine draws the frame itself (no window manager): the X window is the outer
  # window, the client area starts at the left border and below the caption.
  local x y w h border
  read -r x y < <(xs_origin "$1")
  read -r w h < <(xs_size "$1" | tr x ' ')
  border=$(((w - 240) / 2))
  echo $((x + border)) $((y + h - 64 - border))
}

close_main() {
  # A compositor's close: sway's (which binds no Alt+F4 of its own here) and
  # kwin's (a script); mutter's Alt+F4, or weston's, which has no command for
  # it: the program's own.
  if ! on_wayland; then xs_focus "$MAIN_ID"; xdotool key alt+F4; return; fi
  [ "$WL_COMPOSITOR" = sway ] && { _wl_swaymsg "[con_id=$MAIN_ID] kill" >/dev/null; return; }
  win_focus "$MAIN_ID" || return 1
  if [ "$WL_COMPOSITOR" = kwin ]; then _program_kwin_script 'workspace.activeClient.closeWindow();'; else key_combo alt+F4; fi
}

# Polls up to 5 s for a window's client size.
size_becomes() {  # ID WxH
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(xs_size "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  echo "   expected '$2', got '$(xs_size "$1")'" >&2
  return 1
}

# Presses KEY (an extended key) and waits until the phone has its line after
# line MARK of LOG: everything sent before it has then arrived.
sentinel() {  # LOG MARK KEY VK-HEX
  local i
  press "$3"
  for ((i = 0; i < 100; i++)); do
    tail -n +"$(($2 + 1))" "$1" | grep -qx "key 0x$4" && return 0
    sleep 0.1
  done
  echo "   no 'key 0x$4' after line $2 of $1" >&2
  return 1
}

# What ties a top-level window to the desktop entry: the class of its WM_CLASS,
# whether it has an icon, a process id and the machine it runs on.
_program_identity() {  # ID
  local class icon pid machine
  class=$(xprop -id "$1" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
  icon=$(xprop -id "$1" _NET_WM_ICON | grep -c '^_NET_WM_ICON(CARDINAL) = ')
  pid=$(xprop -id "$1" _NET_WM_PID | grep -c '= [0-9]')
  machine=$(xprop -id "$1" WM_CLIENT_MACHINE | grep -cF "\"$(hostname)\"")
  echo "$class icon=$icon pid=$pid machine=$machine"
}
desktop_wm_class() { sed -n 's/^StartupWMClass=//p' "$_program_lib/../../resources/quendra-km.desktop"; }
identity_ok() { equals "$(_program_identity "$1")" "$(desktop_wm_class) icon=1 pid=1 machine=1"; }

program_wait_titled() {  # SECS WANT-BOX
  local limit=$(($1 * 10)) i id box
  for ((i = 0; i < limit; i++)); do
    for id in $(xdotool search --onlyvisible --name "^$(xvfb_regex "$TITLE")\$" 2>/dev/null); do
      box=0
      xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"MessageBox"' && box=1
      [ "$box" = "$2" ] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
wait_main() { program_wait_titled "$1" 0; }
wait_box() { program_wait_titled "$1" 1; }

box_text() {  # ID
  xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": ("[^"]*" "Static").*/\1/p' | head -n1
}

press() {
  local k
  if on_wayland; then
    for k in "$@"; do wayland_input "tap $k"; done
    wayland_sync
    return
  fi
  for k in "$@"; do xdotool key "$k"; done
}

# Any printable text, as typed.
type_any() {  # TEXT
  if on_wayland; then
    wayland_input "text $1"
    wayland_sync
  else
    xdotool type --delay 30 "$1"
  fi
}

# The program's stderr, with its Wayland traffic, through a fifo into LOG's
# "-wayland" twin (CLIENT_TRAFFIC), less key events and the text an input
# method sees or sends: the password is typed there.
CLIENT_FIFO="" CLIENT_TRAFFIC="" CLIENT_FILTERS=() CLIENT_POINTER_EVENTS="" WL_POINT="" KWIN_SCRIPTS=0
_program_traffic() {  # LOG
  CLIENT_TRAFFIC=${1%.log}-wayland.log CLIENT_FIFO=$NETNS_TMP/wl-traffic.$RANDOM
  rm -f "$CLIENT_FIFO"
  mkfifo -m 600 "$CLIENT_FIFO" && : >"$CLIENT_TRAFFIC" || return 1
  # timeout holds the open too: a program that never starts leaves nothing waiting.
  timeout "$((CLIENT_SECONDS + 10))" sh -c 'exec grep --line-buffered -v -e "wl_keyboard@[0-9]*\.key(" \
    -e "\.set_surrounding_text(" -e "\.commit_string(" -e "\.preedit_string(" <"$1" >"$2"' sh "$CLIENT_FIFO" "$CLIENT_TRAFFIC" &
  CLIENT_FILTERS+=($!)
  [ "${#CLIENT_FILTERS[@]}" = 1 ] && netns_on_exit _program_traffic_stop
  return 0
}
_program_traffic_stop() {
  local pid
  for pid in "${CLIENT_FILTERS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  CLIENT_FILTERS=()
}

# Off sway the compositor tells a test nothing of the program's windows: they
# come from its traffic (client_start), as wayland.sh's wayland_windows reads it.
_program_wl_windows() { wayland_windows "$CLIENT_TRAFFIC" "$CLIENT_MARK"; }
_program_wl_window() {  # ID: its line of the table
  _program_wl_windows | awk -F'\t' -v id="$1" '$1 == id' | tail -n 1
}

# A top-level window by its title: an X window id, on sway its container id,
# elsewhere on Wayland the program's surface ("CLIENT:SURFACE" of the table).
win_wait() {  # TITLE SECS
  on_wayland || { xs_wait_window "$1" "$2"; return; }
  local i id
  for ((i = 0; i < $2 * 10; i++)); do
    if [ "$WL_COMPOSITOR" = sway ]; then
      id=$(_wl_swaymsg -t get_tree 2>/dev/null |
        jq -r --arg t "$1" 'first(.. | objects | select(.name? == $t and (.pid? // 0) > 0) | .id) // empty')
    else
      id=$(_program_wl_windows | awk -F'\t' -v t="$1" '$5 == t && ($2 == "mapped" || $2 == "focused") {id = $1} END {print id}')
    fi
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Off sway the compositor gives the keyboard to a new window itself: until it has it.
win_focus() {  # ID
  on_wayland || { xs_focus "$1"; return; }
  [ "$WL_COMPOSITOR" = sway ] && { _wl_swaymsg "[con_id=$1] focus" >/dev/null; return; }
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(_program_wl_window "$1" | cut -f2)" = focused ] && return 0
    sleep 0.1
  done
  echo "   window $1 never had the keyboard" >&2
  return 1
}
# On sway and weston the whole output (a client sees no other window); kwin's
# picture of the window with its frame, at the output's pixels; none under
# mutter, whose screencast needs a PipeWire.
win_shot() {  # ID|root FILE
  on_wayland || { xs_shot "$1" "$2"; return; }
  case $WL_COMPOSITOR in
  mutter) ;;
  kwin)
    [ "$1" != root ] && win_focus "$1" || return 0
    wayland_as timeout 10 /usr/bin/python3 "$_program_lib/kwin_shot.py" "$WAYLAND_HOME/shot.png" &&
      cp "$WAYLAND_HOME/shot.png" "$2" || echo "   no picture from kwin for $2" >&2
    rm -f "$WAYLAND_HOME/shot.png" ;;
  *) wayland_screenshot "$2" 2>/dev/null || true ;;
  esac
}
# "X Y W H" of a sway container's content, in layout coordinates.
_program_wl_rect() {  # CON-ID
  _wl_swaymsg -t get_tree -r | jq -r --argjson id "$1" '[recurse(.nodes[]?, .floating_nodes[]?) | select(.id == $id)][0]
    | select(. != null) | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"'
}

# The pointer to X Y (input coordinates), until window ID saw it somewhere
# new: WL_POINT, "X Y" in the window.
_program_wl_point() {  # ID X Y
  local i got
  pointer_to "$2" "$3"
  for ((i = 0; i < 50; i++)); do
    got=$(_program_wl_windows | awk -v id="$1" '$1 == "pointer" && $2 == id {print $3, $4}')
    [ -n "$got" ] && [ "$got" != "$WL_POINT" ] && { WL_POINT=$got; return 0; }
    sleep 0.1
  done
  echo "   the pointer never reached window $1" >&2
  return 1
}
# Where the compositor put the window, "X Y" in the input's coordinates. The
# pointer into the top-left corner, off any window, then to the output's
# middle, which is on the window (every compositor here centres it): its
# corner is where the pointer is less where the window saw it (under weston
# at S, in its pixels: S of the input's make one). Until one pixel more moves
# the window's point by one pixel: mutter scales a window in as it maps it,
# and where it is then is not where it stays. Rounded up: kwin's corner can
# fall between pixels at 150 %, and a point that many pixels into the window
# is then inside the pixel the program reports.
_program_wl_origin() {  # ID
  local w h i x y x1 y1 cx cy r ox=0 oy=0
  r=$(wayland_pixel_ratio)
  read -r w h < <(wayland_output_size)
  [ "$WL_COMPOSITOR" = weston ] && read -r ox oy <<<"$WL_WESTON_ORIGIN"
  cx=$((ox + w / 2)) cy=$((oy + h / 2)) WL_POINT=""
  pointer_to 0 0
  for ((i = 0; i < 50; i++)); do
    _program_wl_windows | grep -q "^pointer $1 " || break
    sleep 0.1
  done
  for ((i = 0; i < 20; i++)); do
    _program_wl_point "$1" "$cx" "$cy" || return 1
    read -r x y <<<"$WL_POINT"
    _program_wl_point "$1" $((cx + r)) $((cy + r)) || return 1
    read -r x1 y1 <<<"$WL_POINT"
    awk -v a="$x" -v b="$x1" -v c="$y" -v d="$y1" 'BEGIN {exit !((b - a - 1) ^ 2 + (d - c - 1) ^ 2 < 1e-4)}' && break
    sleep 0.1
  done
  awk -v x="$x" -v y="$y" -v cx="$cx" -v cy="$cy" -v r="$r" \
    'function up(v) { return v == int(v) ? v : (v > 0 ? int(v) + 1 : int(v)) } BEGIN {print up(cx - x * r), up(cy - y * r)}'
}
win_size() {  # ID -> "WxH" of the client area
  on_wayland || { xs_size "$1"; return; }
  local x y w h
  [ "$WL_COMPOSITOR" = sway ] || { _program_wl_window "$1" | cut -f3; return; }
  read -r x y w h < <(_program_wl_rect "$1")
  echo "${w}x$h"
}
win_buffer() { _program_wl_window "$1" | cut -f4; }  # ID (off sway) -> "WxH" of its last buffer

# A script run once in kwin (its scripting D-Bus), as the session's user.
_program_kwin_script() {  # JS
  local file name id
  KWIN_SCRIPTS=$((KWIN_SCRIPTS + 1))
  name=quendra-test-$KWIN_SCRIPTS file=$WAYLAND_HOME/$name.js
  printf '%s\n' "$1" >"$file"
  chmod 644 "$file"
  id=$(wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.loadScript "string:$file" "string:$name" | awk '/int32/ {print $2}')
  [ -n "$id" ] && [ "$id" -ge 0 ] || { echo "   kwin did not load $name" >&2; return 1; }
  wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start \
    >/dev/null || return 1
  wayland_as timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.unloadScript "string:$name" >/dev/null
}

# Keys with modifiers (xdotool's "shift+c") and the pointer, on any platform.
key_combo() {  # MOD+...+KEY
  if on_wayland; then wayland_xdotool key "$1"; else xdotool key "$1"; fi
}
# Off sway a compositor folds pointer moves that wait in its queue together
# into one: each goes only when the program has seen the one before (or 1 s
# has passed, for a move over none of its windows, which it does not see).
pointer_to() {  # X Y (screen or layout coordinates)
  local i
  if on_wayland; then
    if [ "$WL_COMPOSITOR" != sway ] && [ -s "$CLIENT_TRAFFIC" ]; then
      for ((i = 0; i < 20; i++)); do
        [ "$(_program_pointer_events)" != "$CLIENT_POINTER_EVENTS" ] && break
        sleep 0.05
      done
      CLIENT_POINTER_EVENTS=$(_program_pointer_events)
    fi
    wayland_input "abs $1 $2"
    wayland_sync
    return
  fi
  # xdotool's --sync waits for the pointer to move, seconds long when it is there already.
  [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1,2)" = "x:$1 y:$2" ] || xdotool mousemove --sync "$1" "$2"
}
_program_pointer_events() { grep -c 'wl_pointer@[0-9]*\.\(enter\|motion\|leave\)(' "$CLIENT_TRAFFIC"; }
pointer_button() {  # click|press|release
  if on_wayland; then
    wayland_input "button $1 left"
    wayland_sync
  else
    case $1 in click) xdotool click 1 ;; press) xdotool mousedown 1 ;; release) xdotool mouseup 1 ;; esac
  fi
}

type_text() {  # TEXT: letters, digits, '.', '-'
  local text=$1 i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      .) c=period ;;
      -) c=minus ;;
    esac
    xdotool key "$c"
  done
}

config_by_ip() {  # ADDR (empty: keep what the dialog shows)
  local dlg radio edit
  dlg=$(xs_wait_window "IP Phone Configuration" 15) || { echo "   no configuration dialog" >&2; return 1; }
  xs_focus "$dlg"
  if [ -n "$1" ]; then
    radio=$(xs_control 1002 5) && edit=$(xs_control 1010 5) || { echo "   no IP controls" >&2; return 1; }
    xs_click_control "$radio"
    xs_click_control "$edit"
    type_text "$1"
  fi
  sleep 0.2
  xdotool key Return
}

password_enter() {  # TEXT
  local pw
  pw=$(xs_wait_window "IP Phone Password Entry" 10) || { echo "   no password dialog" >&2; return 1; }
  xs_focus "$pw"
  type_text "$1"
  sleep 0.2
  xdotool key Return
}

store_values() {
  local folder="$XDG_CONFIG_HOME/$STORE_FOLDER" name
  for name in "E164" "MAC Address" "IP Address" "Search Method"; do
    if [ -f "$folder/$name" ]; then
      printf '%s=%s:%s ' "$name" "$(stat -c %s "$folder/$name")" "$(md5sum <"$folder/$name" | cut -c1-8)"
    else
      printf '%s=none ' "$name"
    fi
  done
  echo
}

# The first child of a process, from /proc (no procps needed).
child_of() {  # PID
  local parent=$1 stat line
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    # After the command name (which may hold spaces) come the state and the parent.
    set -- ${line##*) }
    if [ "${2:-}" = "$parent" ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      return 0
    fi
  done
  return 1
}

none_left() {  # MARK
  local p left=""
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx -- "$1" && left="$left ${p#/proc/}"
  done
  [ -z "$left" ] && return 0
  echo "   left running:$left" >&2
  kill -KILL $left 2>/dev/null
  return 1
}
