#!/usr/bin/env bash
# No phone answers: five searches, the box, then exit 7.
# platforms: x11 wayland weston mutter kwin wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

store_preset
sim_start "$ARTIFACTS/sim-silent.log" --silent || fail "the simulator did not start"
client_start "$ARTIFACTS/client-nophone.log" || fail "the program did not start"
log_in_stored
if box=$(win_wait "$TITLE" "$(program_wait 30)"); then
  sleep 0.5
  win_shot "$box" "$ARTIFACTS/nophone-box.png"
  if [ "$PLATFORM" = x11 ]; then
    check "the box says the phone was not found" \
      bash -c "xwininfo -children -id $box | grep -q '\"Unable to Find Required IP Phone\"'"
    check "the box carries the program's identity" identity_ok "$box"
  fi
  check "five searches were sent" equals "$(netns_count "$ARTIFACTS/sim-silent.log" '^search mac')" "5"
  win_focus "$box"
  press Return
  check "no phone ends with status 7" equals "$(client_status)" "7"
else
  check "no-phone box shown" false
  win_shot root "$ARTIFACTS/nophone-failure.png"
fi
sim_stop
checks_done
