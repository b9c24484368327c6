#!/usr/bin/env bash
# The whole program read by a screen reader, under a bus this script starts
# (dbus-run-session, the bus launcher and registry).
# tests/desktop/accessibility_client.py reads both dialogs and the main
# window; then, with no phone answering, asks while the connection sequence
# runs and reads the warning box; nothing of the buses may be left. On
# Wayland the session's own bus is the bus, and the program is native.
# platforms: x11 wayland
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
. "$(dirname "$0")/../../lib/orca.sh"
program_args "$@"
program_require dbus-run-session dbus-send
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing"
program_start

unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
top=$(cd "$(dirname "$0")/../../.." && pwd)
if [ "$PLATFORM" = wayland ]; then
  reader_env=(QUENDRA_WL_COMMANDS="$WL_DIR/input.fifo" QUENDRA_WL_REPLIES="$WL_DIR/input.replies"
              SWAYSOCK="$WL_SWAYSOCK" HOME="$NETNS_TMP/home" GSETTINGS_BACKEND=memory)
  mkdir -p "$NETNS_TMP/home"
else
  unset DBUS_SESSION_BUS_ADDRESS
  # The launcher's and the bridge's sockets: paths (a namespace hides abstract ones), in a folder of this run.
  export XDG_RUNTIME_DIR=$NETNS_TMP/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

sim_start "$NETNS_TMP/sim.log" || fail "the simulator did not start"
mark="QUENDRA_ACCESSIBILITY_TEST=$$-$RANDOM-$(date +%s%N)"
reader() {  # SCENARIO ARGS...: the screen-reader client, in a session bus of its own on X11
  local client=("$top/tests/desktop/accessibility_client.py" "$1" "$NETNS_TMP" "$(netns_name km)" "$BUILD/quendra-km"
                "${@:2}")
  if [ "$PLATFORM" = wayland ]; then
    env "$mark" "${reader_env[@]}" timeout 150 /usr/bin/python3 "${client[@]}"
  else
    env "$mark" timeout 150 dbus-run-session -- /usr/bin/python3 "${client[@]}"
  fi
}
check "the screen reader reads both dialogs and the main window" \
  reader program "$MAC" "$PASSWORD" "$TITLE" "$PHONE_NAME $MAC"
# Again with what the first run stored, and a phone that never answers.
sim_stop
sim_start "$NETNS_TMP/sim-silent.log" --silent || fail "the silent simulator did not start"
check "the screen reader reads the connection under way and the warning box" reader nophone "$TITLE"
a11y_registry_end "$mark"
check "no process of the test's buses is left running" none_left "$mark"
checks_done
