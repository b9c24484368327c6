#!/usr/bin/env bash
# The whole program read by a screen reader: quendra-km in a network
# namespace of its own against quendra-phone-sim in another, under a private
# Xvfb and a bus this script starts (dbus-run-session, the bus launcher and
# registry). tests/desktop/accessibility_client.py reads both dialogs and the
# main window; then, with no phone answering, asks while the connection
# sequence runs and reads the warning box; nothing of the buses may be left.
# Usage: accessibility_e2e.sh BUILD-DIR   (root; exits 77 to skip)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
client_bin=$build/quendra-km
sim_bin=$build/quendra-phone-sim

. "$top/tests/net/netns.sh"
. "$here/xsession.sh"

netns_require
for tool in Xvfb xdotool xwininfo dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is missing" >&2; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing" >&2; exit 77; }
[ -x "$client_bin" ] && [ -x "$sim_bin" ] || { echo "skipped: build quendra-km and quendra-phone-sim first" >&2; exit 77; }

netns_init
netns_on_exit xs_stop
export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# The launcher's and the bridge's sockets: paths (a namespace hides abstract ones), in a folder of this run.
export XDG_RUNTIME_DIR=$NETNS_TMP/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

title="Quendra K&M Client - Version 1.03"
mac="00:1A:2b:3C:4d:5E"
password="desk-pw"
netns_pair km 10.79.0.1/24 phone 10.79.0.2/24 || { echo "FAIL: namespaces"; exit 1; }
xs_start 1024x768 || { echo "FAIL: Xvfb"; exit 1; }
netns_spawn phone 120 "$NETNS_TMP/sim.log" "$sim_bin" --address 10.79.0.2 --mac "$mac" --e164 4711 \
  --password "$password" --width 240 --height 64 --flags 3 --name "Desk 1"
sim_pid=$NETNS_PID
netns_wait_line "$NETNS_TMP/sim.log" '^ready' 10 || { echo "FAIL: simulator"; cat "$NETNS_TMP/sim.log"; exit 1; }

mark="QUENDRA_ACCESSIBILITY_TEST=$$-$RANDOM-$(date +%s%N)"
status=0
reader() {  # SCENARIO ARGS...: the screen-reader client in a session bus of its own
  XDG_CONFIG_HOME=$NETNS_TMP/config env "$mark" timeout 150 dbus-run-session -- /usr/bin/python3 \
    "$top/tests/desktop/accessibility_client.py" "$1" "$NETNS_TMP" "$(netns_name km)" "$client_bin" "${@:2}" ||
    status=1
}
reader program "$mac" "$password" "$title" "Desk 1 $mac"
# Again with what the first run stored, and a phone that never answers.
netns_stop "$sim_pid"
netns_spawn phone 120 "$NETNS_TMP/sim-silent.log" "$sim_bin" --address 10.79.0.2 --mac "$mac" --silent
netns_wait_line "$NETNS_TMP/sim-silent.log" '^ready' 10 || { echo "FAIL: silent simulator"; exit 1; }
reader nophone "$title"
left=""
for p in /proc/[0-9]*; do
  { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx -- "$mark" && left="$left ${p#/proc/}"
done
if [ -n "$left" ]; then
  echo "FAIL: processes of the test's buses left running:$left"
  kill -KILL $left 2>/dev/null
  status=1
fi
exit $status
