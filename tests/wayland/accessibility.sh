#!/usr/bin/env bash
# Screen readers on Wayland: tests/desktop/accessibility_client.py reads the
# layer probe's dialogs, box and main window under sway (no X server) as it
# does on X11, with the same trees, events and keys (a burst of keys told one
# by one while a reader holds the first); the extents are the toolkits' on
# Wayland (each top level at 0, 0, logical sizes at an output scale of 2).
# The accessibility bus runs as root on the session's bus (its daemon refuses
# the session's uid, which the user database does not know), and so do the
# reader and the probe.
# Usage: accessibility.sh LAYER_PROBE WL_INPUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"
. "$here/../lib/orca.sh"

probe=${1:?layer_probe} WAYLAND_INPUT_CLIENT=${2:?wl_input}
need sway swaymsg setpriv dbus-daemon dbus-send jq
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing"
[ "$(id -u)" -eq 0 ] || skip "needs root"
export LC_ALL=C.UTF-8
unset DISPLAY QUENDRA_KM_BACKEND AT_SPI_BUS_ADDRESS
# At scale 2: what a reader is told stays in logical pixels.
wayland_start --scale 2 || fail "no Wayland session"
unset NO_AT_BRIDGE
# The reader's side has a home and folders of this run, as the session's user has its own.
reader_home=$WL_DIR/reader
mkdir -p "$reader_home"
export HOME=$reader_home XDG_DATA_HOME=$reader_home/data XDG_CACHE_HOME=$reader_home/cache GSETTINGS_BACKEND=memory

mark="QUENDRA_ACCESSIBILITY_TEST=$$-$RANDOM-$(date +%s%N)"
env "$mark" QUENDRA_WL_COMMANDS="$WL_DIR/input.fifo" QUENDRA_WL_REPLIES="$WL_DIR/input.replies" \
  SWAYSOCK="$WL_SWAYSOCK" timeout 170 /usr/bin/python3 "$here/../desktop/accessibility_client.py" "$probe" "$WL_DIR"
check "the screen-reader client" equals "$?" 0
a11y_registry_end "$mark"
left=""
for p in /proc/[0-9]*; do
  { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx -- "$mark" && left="$left ${p#/proc/}"
done
check "no process of the reader's bus is left running" equals "$left" ""
[ -z "$left" ] || kill -KILL $left 2>/dev/null
checks_done
