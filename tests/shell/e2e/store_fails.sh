#!/usr/bin/env bash
# The configuration cannot be saved: its own box, exit 0, nothing sent.
# platforms: x11 wayland mutter kwin
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

echo "a file where the folder would be" >"$XDG_CONFIG_HOME/Quendra"
sim_start "$ARTIFACTS/sim-storefail.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-storefail.log"
if dlg=$(win_wait "IP Phone Configuration" 15); then
  win_focus "$dlg"
  if [ "$PLATFORM" = x11 ]; then
    xs_click_control "$(xs_control 1001 5)"
    xs_click_control "$(xs_control 1009 5)"
  else
    press Down Tab Tab Tab  # as in log_in: no controls by name there
  fi
  type_any "$MAC"
  press Return
  if box=$(win_wait "$TITLE" 15); then
    sleep 0.3
    win_shot "$box" "$ARTIFACTS/storefail-box.png"
    [ "$PLATFORM" = x11 ] && check "the box says the configuration was not saved" \
      bash -c "xwininfo -children -id $box | grep -q '\"Unable to save the configuration\"'"
    win_focus "$box"
    press Return
    check "a failed store ends with 0" equals "$(client_status)" "0"
    check "nothing reached the phone after a failed store" equals "$(grep -vc '^ready' "$ARTIFACTS/sim-storefail.log")" "0"
  else
    check "store-failure box shown" false
    win_shot root "$ARTIFACTS/storefail-failure.png"
  fi
else
  check "configuration dialog shown" false
fi
sim_stop
checks_done
