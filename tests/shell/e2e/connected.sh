# quendra-km connected to quendra-phone-sim and showing its main window, for the
# load scripts (key_burst.sh, bench/shell/soak.sh). Sourced after netns.sh and
# xsession.sh. Start reading at connected_start.
#
#   connected_start BUILD SIM-ARGS...   namespaces, Xvfb, a stored configuration by MAC, the
#                                       simulator and the program; returns once the phone has
#                                       seen the login and the main window is shown and focused.
#                                       Leaves SIM_OUT, SIM_PID, KM_PID (the program itself),
#                                       MAIN_ID (its main window).

CONNECTED_TITLE="Quendra K&M Client - Version 1.03"
SIM_OUT="" SIM_PID="" KM_PID="" MAIN_ID=""

_connected_say() { echo "connected: $*" >&2; }

connected_start() {  # BUILD SIM-ARGS...
  local build=$1 mac=00:1a:2b:3c:4d:5e store wrapper i dlg pw
  shift
  netns_init
  netns_on_exit xs_stop
  export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
  netns_pair km 10.81.0.1/24 phone 10.81.0.2/24 || { _connected_say "no namespaces"; return 1; }
  xs_start 1024x768 || { _connected_say "no Xvfb"; return 1; }
  store="$XDG_CONFIG_HOME/Quendra/Brevant Resource Sharing"
  mkdir -p "$store"
  _connected_put() { { printf '%s' "$2"; head -c $(($3 - ${#2})) /dev/zero; } >"$store/$1"; }
  _connected_put E164 "" 25
  _connected_put "MAC Address" "$mac" 18
  _connected_put "IP Address" "" 256
  _connected_put "Search Method" 2 2

  SIM_OUT=$NETNS_TMP/sim.out
  netns_spawn phone 1200 "$SIM_OUT" "$build/quendra-phone-sim" --address 10.81.0.2 --mac "$mac" "$@"
  SIM_PID=$NETNS_PID
  netns_wait_line "$SIM_OUT" '^ready' 10 || { _connected_say "simulator did not start"; return 1; }
  netns_spawn km 1200 "$NETNS_TMP/client.out" env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    "$build/quendra-km"
  wrapper=$NETNS_PID
  # The spawned pid is `timeout`'s; the program is its child.
  for ((i = 0; i < 50; i++)); do
    KM_PID=$(pgrep -P "$wrapper" | head -n 1)
    [ -n "$KM_PID" ] && break
    sleep 0.1
  done
  [ -n "$KM_PID" ] || { _connected_say "the program did not start"; return 1; }
  # The stored configuration and an empty password: Enter in each dialog.
  dlg=$(xs_wait_window "IP Phone Configuration" 15) || { _connected_say "no configuration dialog"; return 1; }
  xs_focus "$dlg" && xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) || { _connected_say "no password dialog"; return 1; }
  xs_focus "$pw" && xdotool key Return
  netns_wait_line "$SIM_OUT" '^login ok$' 30 || { _connected_say "no login"; return 1; }
  MAIN_ID=$(xs_wait_window "$CONNECTED_TITLE" 15) || { _connected_say "no main window"; return 1; }
  xs_focus "$MAIN_ID"
}
