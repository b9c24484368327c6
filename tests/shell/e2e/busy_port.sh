#!/usr/bin/env bash
# Port 5100 is taken on the program's host: the box, then exit 3.
# platforms: x11 wayland weston mutter kwin wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
netns_spawn km 60 "$ARTIFACTS/holder.log" "$LINUX_BUILD/quendra-phone-sim" --address "$CLIENT_ADDR" --silent
holder=$NETNS_PID
netns_wait_line "$ARTIFACTS/holder.log" '^ready' 10 || fail "nothing holds the port"
client_start "$ARTIFACTS/client-busyport.log" || fail "the program did not start"
log_in_stored
if box=$(win_wait "$TITLE" "$(program_wait 30)"); then
  sleep 0.5
  win_shot "$box" "$ARTIFACTS/busyport-box.png"
  [ "$PLATFORM" = x11 ] && check "the box says the port could not be bound" \
    equals "$(box_text "$box")" "Communications (BIND) Failure"
  win_focus "$box"
  press Return
  check "a busy port 5100 ends with status 3" equals "$(client_status)" "3"
else
  check "busy-port box shown" false
  win_shot root "$ARTIFACTS/busyport-failure.png"
fi
netns_stop "$holder"
checks_done
