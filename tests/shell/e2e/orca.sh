#!/usr/bin/env bash
# The whole program heard through a real screen reader: Orca, with settings of
# this run only, in a PID namespace of its own (it will not start while any
# other Orca of the user runs, and its --replace would end those), on a bus
# and a private Xvfb this script starts. Orca is started by tests/lib/orca.sh
# (speech stays off: no audio device, no speech server; its debug log is what
# it says); orca_speech.py works both dialogs and the warning box by keyboard
# and checks what Orca said.
# platforms: x11
# own labels: orca
# normal build only
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_args "$@"
program_require dbus-run-session dbus-send unshare orca
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
program_start

top=$(cd "$(dirname "$0")/../../.." && pwd)
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# Nothing of the user's: a home, runtime folder (the launcher's and the bridge's
# sockets are paths there; a namespace hides abstract ones) and settings of this run.
export HOME=$NETNS_TMP/home XDG_RUNTIME_DIR=$NETNS_TMP/runtime
export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache GSETTINGS_BACKEND=memory
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

E164=4930123456
# Its password is not the one typed: the login is refused, which brings the warning box.
sim_start "$NETNS_TMP/sim.log" --password phone-pw || fail "the simulator did not start"

# Every process of the test's buses carries this mark in its environment.
mark="QUENDRA_ORCA_TEST=$$-$RANDOM-$(date +%s%N)"
listen() {
  # shellcheck disable=SC2016
  env "$mark" timeout 150 dbus-run-session -- bash -c '
    . "$1/tests/lib/orca.sh"
    a11y_bus_start && orca_start "$2" 120 || { orca_stop; exit 1; }
    /usr/bin/python3 "$1/tests/shell/e2e/orca_speech.py" "${@:2}" "$ORCA_LOG"
    status=$?
    orca_stop
    exit $status' bash "$top" "$NETNS_TMP" "$(netns_name km)" "$BUILD/quendra-km" "$E164" "$TITLE"
}
check "Orca says what both dialogs and the warning box show" listen
check "no process of the test's buses is left running" none_left "$mark"
check "the phone saw one refused login" equals "$(grep -c '^login denied' "$NETNS_TMP/sim.log")" 1
if [ "$failures" != 0 ]; then  # what Orca logged, for a look afterwards
  cp -f "$NETNS_TMP/orca-debug.log" "$NETNS_TMP/program.out" "$NETNS_TMP/sim.log" "$ARTIFACTS/" 2>/dev/null
  echo "Orca's log and the program's output: $ARTIFACTS/"
fi
checks_done
