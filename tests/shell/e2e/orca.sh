#!/usr/bin/env bash
# The whole program heard through a real screen reader: Orca, with settings of
# this run only, in a PID namespace of its own (it will not start while any
# other Orca of the user runs, and its --replace would end those), on a bus
# and a private Xvfb this script starts. Orca is started by tests/lib/orca.sh
# (speech stays off: no audio device, no speech server; its debug log is what
# it says); orca_speech.py works both dialogs and the warning box by keyboard
# and checks what Orca said. On Wayland Orca runs on the session's own bus, with
# a home and folders of this run, and the program is native.
# platforms: x11 wayland
# own labels: orca
# normal build only
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
. "$(dirname "$0")/../../lib/orca.sh"
program_args "$@"
program_require dbus-run-session dbus-send unshare orca
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
program_start

top=$(cd "$(dirname "$0")/../../.." && pwd)
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
# Nothing of the user's: a home, runtime folder (the launcher's and the bridge's
# sockets are paths there; a namespace hides abstract ones) and settings of this run.
export HOME=$NETNS_TMP/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache GSETTINGS_BACKEND=memory
mkdir -p "$HOME"
session=(dbus-run-session --)
if [ "$PLATFORM" = wayland ]; then
  # The session's bus and runtime folder; the keys through its input client. Orca
  # itself needs an X display (a GNOME session's Xwayland gives it one): a
  # private Xvfb for Orca alone, the program still has none.
  xs_start 640x480 || fail "no X display for Orca"
  session=(env QUENDRA_WL_COMMANDS="$WL_DIR/input.fifo" QUENDRA_WL_REPLIES="$WL_DIR/input.replies"
           ORCA_DISPLAY="$DISPLAY")
  unset DISPLAY QUENDRA_KM_BACKEND
else
  unset DBUS_SESSION_BUS_ADDRESS
  export XDG_RUNTIME_DIR=$NETNS_TMP/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

E164=4930123456
# Its password is not the one typed: the login is refused, which brings the warning box.
sim_start "$NETNS_TMP/sim.log" --password phone-pw || fail "the simulator did not start"

# Every process of the test's buses carries this mark in its environment.
mark="QUENDRA_ORCA_TEST=$$-$RANDOM-$(date +%s%N)"
listen() {
  # shellcheck disable=SC2016
  env "$mark" timeout 150 "${session[@]}" bash -c '
    . "$1/tests/lib/orca.sh"
    a11y_bus_start && orca_start "$2" 120 || { orca_stop; exit 1; }
    /usr/bin/python3 "$1/tests/shell/e2e/orca_speech.py" "${@:2}" "$ORCA_LOG"
    status=$?
    orca_stop
    exit $status' bash "$top" "$NETNS_TMP" "$(netns_name km)" "$BUILD/quendra-km" "$E164" "$TITLE"
}
check "Orca says what both dialogs and the warning box show" listen
a11y_registry_end "$mark"
check "no process of the test's buses is left running" none_left "$mark"
check "the phone saw one refused login" equals "$(grep -c '^login denied' "$NETNS_TMP/sim.log")" 1
if [ "$failures" != 0 ]; then  # what Orca logged, for a look afterwards
  cp -f "$NETNS_TMP/orca-debug.log" "$NETNS_TMP/program.out" "$NETNS_TMP/sim.log" "$ARTIFACTS/" 2>/dev/null
  echo "Orca's log and the program's output: $ARTIFACTS/"
fi
checks_done
