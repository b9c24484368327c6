#!/usr/bin/env bash
# The whole program heard through a real screen reader: Orca, with settings of
# this run only, in a PID namespace of its own (it will not start while any
# other Orca of the user runs, and its --replace would end those), on a bus
# and a private Xvfb this script starts; quendra-km in a network namespace
# against quendra-phone-sim in another. Orca is started by tests/lib/orca.sh
# (speech stays off: no audio device, no speech server; its debug log is what
# it says); orca_speech.py works both dialogs and the warning box by keyboard
# and checks what Orca said.
# Usage: orca_e2e.sh BUILD-DIR   (root; exits 77 to skip)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
client_bin=$build/quendra-km
sim_bin=$build/quendra-phone-sim

. "$top/tests/net/netns.sh"
. "$here/xsession.sh"

netns_require
for tool in Xvfb xdotool dbus-run-session dbus-send unshare orca; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is missing" >&2; exit 77; }
[ -x "$client_bin" ] && [ -x "$sim_bin" ] || { echo "skipped: build quendra-km and quendra-phone-sim first" >&2; exit 77; }
. "$build/version.env"

netns_init
netns_on_exit xs_stop
export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# Nothing of the user's: a home, runtime folder (the launcher's and the bridge's
# sockets are paths there; a namespace hides abstract ones) and settings of this run.
export HOME=$NETNS_TMP/home XDG_RUNTIME_DIR=$NETNS_TMP/runtime
export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache GSETTINGS_BACKEND=memory
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

e164="4930123456"
netns_pair km 10.81.0.1/24 phone 10.81.0.2/24 || { echo "FAIL: namespaces"; exit 1; }
xs_start 1024x768 || { echo "FAIL: Xvfb"; exit 1; }
# Its password is not the one typed: the login is refused, which brings the warning box.
netns_spawn phone 120 "$NETNS_TMP/sim.log" "$sim_bin" --address 10.81.0.2 --e164 "$e164" --password "phone-pw" \
  --width 240 --height 64 --flags 3 --name "Desk 1"
netns_wait_line "$NETNS_TMP/sim.log" '^ready' 10 || { echo "FAIL: simulator"; cat "$NETNS_TMP/sim.log"; exit 1; }

# Every process of the test's buses carries this mark in its environment.
mark="QUENDRA_ORCA_TEST=$$-$RANDOM-$(date +%s%N)"
# shellcheck disable=SC2016
env "$mark" timeout 150 dbus-run-session -- bash -c '
  . "$1/tests/lib/orca.sh"
  a11y_bus_start && orca_start "$2" 120 || { orca_stop; exit 1; }
  /usr/bin/python3 "$1/tests/shell/e2e/orca_speech.py" "${@:2}" "$ORCA_LOG"
  status=$?
  orca_stop
  exit $status' bash "$top" "$NETNS_TMP" "$(netns_name km)" "$client_bin" "$e164" "$QUENDRA_TITLE"
status=$?
left=""
for p in /proc/[0-9]*; do
  { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx -- "$mark" && left="$left ${p#/proc/}"
done
if [ -n "$left" ]; then
  echo "FAIL: processes of the test's buses left running:$left"
  kill -KILL $left 2>/dev/null
  status=1
fi
grep -c '^login denied' "$NETNS_TMP/sim.log" | grep -qx 1 || { echo "FAIL: the phone saw no refused login"; status=1; }
if [ "$status" != 0 ]; then  # what Orca logged, for a look afterwards
  mkdir -p "$build/artifacts/orca"
  cp -f "$NETNS_TMP/orca-debug.log" "$NETNS_TMP/program.out" "$NETNS_TMP/sim.log" "$build/artifacts/orca/" 2>/dev/null
  echo "Orca's log and the program's output: $build/artifacts/orca/"
fi
exit $status
