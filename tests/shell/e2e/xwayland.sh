#!/usr/bin/env bash
# Under Xwayland: weston's X11 backend nested in the Xvfb gives Xwayland a
# seat. The program runs on the Xwayland display; keys and the pointer go
# into weston's window on the Xvfb, as a user's would into a Wayland session.
# platforms: x11
# labels: stacks
# normal build only
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@" --needs weston Xwayland

weston_run=$NETNS_TMP/weston-run
mkdir -p -m 700 "$weston_run"
weston_pid=""
# weston runs in a PID namespace of its own under a shell that reaps what it
# starts (Xwayland, its shell clients), so that nothing outlives the test.
stop_weston() {
  local init i
  if [ -n "$weston_pid" ]; then
    init=$(pgrep -P "$weston_pid" | head -n1)
    [ -n "$init" ] && kill -TERM "$init" 2>/dev/null
    for ((i = 0; i < 50; i++)); do kill -0 "$weston_pid" 2>/dev/null || break; sleep 0.1; done
    xvfb_end_process "$weston_pid"
  fi
  weston_pid=""
  rm -rf "$weston_run"
}
netns_on_exit stop_weston
XDG_RUNTIME_DIR=$weston_run unshare --pid --fork sh -c 'weston "$@" & trap "kill -TERM $!" TERM; wait $!; wait' \
  sh --backend=x11-backend.so --xwayland --socket=quendra-e2e --width=1024 --height=768 --idle-time=0 \
  --log="$ARTIFACTS/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for ((i = 0; i < 100; i++)); do
  grep -q 'xserver listening on display' "$ARTIFACTS/weston.log" 2>/dev/null && break
  sleep 0.1
done
wdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$ARTIFACTS/weston.log" | head -n1)
if [ -n "$wdisplay" ]; then
  host_display=$DISPLAY
  sim_start "$ARTIFACTS/sim-xwayland.log" || fail "the simulator did not start"
  DISPLAY=$wdisplay client_start "$ARTIFACTS/client-xwayland.log"
  # keys through weston: the pointer over its window, which has the host's focus
  xdotool mousemove --sync 512 600
  on_wayland() { DISPLAY=$wdisplay "$@"; }
  if dlg=$(on_wayland xvfb_wait_window "IP Phone Configuration" 20); then
    sleep 1
    # first focus on the E.164 radio: Down checks MAC; Tab passes the disabled
    # OK, then Cancel and the E.164 field, to the MAC field
    xdotool key --delay 80 Down Tab Tab Tab
    xdotool type --delay 60 "$MAC"
    xdotool key Return
    if pw=$(on_wayland xvfb_wait_window "IP Phone Password Entry" 10); then
      sleep 1
      xdotool type --delay 60 "$PASSWORD"
      xdotool key Return
    fi
    if MAIN_ID=$(on_wayland xvfb_wait_window "$TITLE" 30); then
      sleep 1
      xs_shot root "$ARTIFACTS/xwayland-screen.png"
      check "the dialogs work by keyboard under Xwayland (search by MAC)" \
        has_line "$ARTIFACTS/sim-xwayland.log" "^search mac"
      check "the main window is 240x64 under Xwayland" equals "$(on_wayland xs_size "$MAIN_ID")" "240x64"
      mark=$(wc -l <"$ARTIFACTS/sim-xwayland.log")
      xdotool key Right
      netns_wait_line "$ARTIFACTS/sim-xwayland.log" '^key 0x27$' 5
      check "one key reaches the phone once" \
        equals "$(tail -n +"$((mark + 1))" "$ARTIFACTS/sim-xwayland.log" | grep -c '^key 0x27$')" "1"
      xdotool key alt+F4
      check "closing under Xwayland ends with 0" equals "$(client_status)" "0"
    else
      check "the Xwayland run reaches the main window" false
      xs_shot root "$ARTIFACTS/xwayland-failure.png"
    fi
  else
    check "a dialog appears under Xwayland" false
    xs_shot root "$ARTIFACTS/xwayland-failure.png"
  fi
  DISPLAY=$host_display
  sim_stop
else
  check "weston starts Xwayland" false
fi
stop_weston
checks_done
