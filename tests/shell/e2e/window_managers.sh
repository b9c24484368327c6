#!/usr/bin/env bash
# A first run under GNOME's and KDE's window managers (mutter --x11, kwin_x11),
# each with a session bus, HOME and XDG folders of its own (tests/lib/wm.sh):
# each window takes the keyboard by itself and the dialogs are driven by keys
# alone (search by MAC); the main window keeps its 240x64 client area, through
# a resize and a minimise and restore; the window manager's close ends it with 0.
# platforms: x11
# labels: stacks
# normal build only
# variants: mutter kwin_x11
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
wm=${SCENARIO_VARIANT:?mutter or kwin_x11}
program_scenario "$@" --needs "$wm" wmctrl xmessage

xs_wm "$wm" || fail "$wm does not manage new windows"
log=$ARTIFACTS/sim-$wm.log
# Until the window is active, without a focus request of the test's own.
active() {  # TITLE SECS: the window's id
  local id
  id=$(xs_wait_window "$1" "$2") || { echo "   no window '$1'" >&2; return 1; }
  wm_wait_active "$id" 5 || { echo "   '$1' is not active by itself" >&2; return 1; }
  echo "$id"
}
hints_of() {  # ID: "MIN|MAX"
  xprop -id "$1" WM_NORMAL_HINTS |
    awk '/minimum size/ { a = $(NF-2) "x" $NF } /maximum size/ { b = $(NF-2) "x" $NF } END { print a "|" b }'
}

sim_start "$log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-$wm.log"
if active "IP Phone Configuration" 15 >/dev/null; then
  # First focus on the E.164 radio: Down checks MAC; Tab passes the disabled
  # OK, then Cancel and the E.164 field, to the MAC field.
  xdotool key --delay 40 Down Tab Tab Tab
  xdotool type --delay 30 "$MAC"
  wm_settle
  xs_shot root "$ARTIFACTS/$wm-config.png"
  xdotool key Return
  if active "IP Phone Password Entry" 10 >/dev/null; then
    xdotool type --delay 30 "$PASSWORD"
    xdotool key Return
  fi
  if MAIN_ID=$(active "$TITLE" 30); then
    check "the dialogs work by keyboard under $wm (search by MAC)" has_line "$log" "^search mac \"$MAC\"$"
    check "the first run stores the MAC typed" \
      equals "$(tr -d '\0' <"$XDG_CONFIG_HOME/$STORE_FOLDER/MAC Address")" "$MAC"
    check "the main window is 240x64 with min = max hints under $wm" \
      equals "$(xs_size "$MAIN_ID")|$(hints_of "$MAIN_ID")" "240x64|240x64|240x64"
    wm_settle
    xs_shot root "$ARTIFACTS/$wm-screen.png"
    echo "the main window's client area at $(main_origin "$MAIN_ID") under $wm"
    mark=$(wc -l <"$log")
    xdotool key Right
    netns_wait_line "$log" '^key 0x27$' 5
    check "one key reaches the phone once" equals "$(tail -n +"$((mark + 1))" "$log" | grep -c '^key 0x27$')" "1"
    xdotool windowsize "$MAIN_ID" 400 300
    check "a resized window snaps back to 240x64" size_becomes "$MAIN_ID" 240x64
    timeout 10 xdotool windowminimize --sync "$MAIN_ID"
    timeout 10 xdotool windowactivate --sync "$MAIN_ID"
    check "after minimise and restore the client area is still 240x64" size_becomes "$MAIN_ID" 240x64
    # The window manager's close (_NET_CLOSE_WINDOW), as its close box sends.
    wmctrl -i -c "$MAIN_ID"
    check "closing by $wm ends the program with 0" equals "$(client_status)" "0"
  else
    check "the $wm run reaches the main window, active" false
    xs_shot root "$ARTIFACTS/$wm-failure.png"
  fi
else
  check "the configuration dialog is active by itself under $wm" false
  xs_shot root "$ARTIFACTS/$wm-failure.png"
fi
sim_stop
checks_done
