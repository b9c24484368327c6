#!/usr/bin/env bash
# The desktop portal's settings on the program's start, on session buses the
# test plays (never the machine's): a bus whose listen queue is full, a bus
# that never answers, malformed bus addresses, and a bus with a portal
# stand-in (fake_portal.py) where a second client sends SettingChanged
# straight to the program. The scheme is read off the main window's face:
# light F6F5F4, dark 353535, high contrast FFFFFF.
#
# Usage: session_bus.sh LAYER_PROBE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/xsession.sh"
. "$here/../lib/bus.sh"
probe=$1
need Xvfb xdotool dbus-daemon /usr/bin/import /usr/bin/convert
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
    { echo "skipped: python3-dbus and python3-gi are not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-bus.XXXXXX")
ARTIFACTS=$work
players=()
probe_pid=""
cleanup() {
    local p
    [ -n "$probe_pid" ] && xvfb_end_process "$probe_pid"
    for p in "${players[@]}"; do xvfb_end_process "$p"; done
    xs_stop
    rm -rf -- "$work"
}
trap cleanup EXIT
xs_start || fail "no X server"
export XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME"
unset GTK_THEME AT_SPI_BUS_ADDRESS

wait_line() {  # FILE ERE SECS
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        grep -Eq -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

player() {  # LOG ARGS...: a background helper, ended on exit
    local log=$1
    shift
    /usr/bin/python3 "$@" >"$log" 2>&1 &
    players+=($!)
}

# probe_start ADDRESS: the main window on that bus; sets win ("" when none showed).
probe_start() {
    DBUS_SESSION_BUS_ADDRESS=$1 "$probe" main >"$work/probe.out" 2>"$work/probe.err" &
    probe_pid=$!
    win=""
    wait_line "$work/probe.out" '^READY' 10 && win=$(xs_wait_window "layer probe" 5)
    return 0
}
alive() { kill -0 "$1" 2>/dev/null; }
probe_stop() {  # its error output is kept for the sanitizers' check at the end
    xvfb_end_process "$probe_pid"
    probe_pid=""
    cat "$work/probe.err" >>"$work/probes.err" 2>/dev/null
}

face() {  # ID: the colour of the window's face, as RRGGBB
    xs_shot "$1" "$work/face.png" && /usr/bin/convert "$work/face.png" -format '%[hex:p{4,4}]' info: | cut -c1-6
}
becomes() {  # ID RRGGBB: the face, once it is RRGGBB or after five seconds
    local i now=""
    for ((i = 0; i < 25; i++)); do
        now=$(face "$1")
        [ "$now" = "$2" ] && break
        sleep 0.2
    done
    echo "$now"
}
stays() {  # ID RRGGBB: the face over a second, or the first other colour
    local i now=""
    for ((i = 0; i < 5; i++)); do
        now=$(face "$1")
        [ "$now" = "$2" ] || break
        sleep 0.2
    done
    echo "$now"
}

# ---- buses that cannot answer: the window opens in the scheme of nothing said ----
player "$work/full.log" "$here/bus_players.py" full "$work/full"
wait_line "$work/full.log" '^FULL' 10 || fail "the full bus did not start"
player "$work/silent.log" "$here/bus_players.py" silent "$work/silent"
wait_line "$work/silent.log" '^SILENT' 10 || fail "the silent bus did not start"
for bus in full silent; do
    probe_start "unix:path=$work/$bus"
    check "a $bus bus: the window opens" test -n "$win"
    [ -n "$win" ] && check "a $bus bus: light" equals "$(face "$win")" F6F5F4
    probe_stop
done

# ---- malformed addresses are refused, never the end of the program ----
for address in 'unix:path=%zz' 'unix:path=%' 'unix:abstract=%g0,guid=1' 'unix:' 'nonsense' ';;'; do
    probe_start "$address"
    check "address '$address': the window opens" test -n "$win"
    check "address '$address': the program runs on" alive "$probe_pid"
    probe_stop
done

# ---- addresses libdbus would start a program for: nothing is started ----
# (The accessibility bridge is left out: it takes any address as a bus.)
if command -v strace >/dev/null; then
    for address in 'autolaunch:' 'unixexec:path=/bin/true'; do
        DBUS_SESSION_BUS_ADDRESS=$address NO_AT_BRIDGE=1 strace -f -qq -e trace=execve -o "$work/trace" \
            "$probe" main >"$work/probe.out" 2>"$work/probe.err" &
        tracer=$!
        win=""
        wait_line "$work/probe.out" '^READY' 10 && win=$(xs_wait_window "layer probe" 5)
        sleep 0.5  # room for a start, were there one
        check "address '$address': the window opens" test -n "$win"
        check "address '$address': nothing started" equals "$(grep 'execve(' "$work/trace" | grep -vc "$probe")" 0
        probe_pid=$(ps -o pid= --ppid "$tracer" | tr -d " " | head -n1)
        [ -n "$probe_pid" ] && probe_stop
        xvfb_end_process "$tracer"
    done
fi

# ---- the portal's word counts only from the portal ----
bus_start "$work"
players+=("$BUS_PID")
[ -S "$work/bus" ] || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus

portal_pid=""
portal_start() {  # COLOR-SCHEME CONTRAST
    echo "$1 $2" >"$work/portal.values"
    player "$work/portal.log" "$here/fake_portal.py" "$work/portal.values"
    portal_pid=${players[-1]}
    wait_line "$work/portal.log" '^PORTAL READY' 10 || fail "no portal"
}
portal_set() {  # COLOR-SCHEME CONTRAST
    echo "$1 $2" >"$work/portal.values"
    kill -HUP "$portal_pid"
}
forge() {  # KEY VALUE...: sent to the program by a client that is not the portal
    /usr/bin/python3 "$here/bus_players.py" forge "$probe_pid" "$@" >"$work/forge.log" 2>&1 &&
        grep -q '^FORGED' "$work/forge.log" || fail "the forger could not send"
}

portal_start 1 0
probe_start "$DBUS_SESSION_BUS_ADDRESS"
[ -n "$win" ] || fail "no window on the portal's bus"
check "the portal's dark before the window" equals "$(face "$win")" 353535
# High contrast forced on, then the portal's own change (after it) to light.
forge contrast 1
portal_set 2 0
check "another client's high contrast is not taken; the portal's light is" equals "$(becomes "$win" F6F5F4)" F6F5F4
# A low-vision user's high contrast: another client cannot turn it off.
portal_set 2 1
check "the portal's high contrast" equals "$(becomes "$win" FFFFFF)" FFFFFF
forge contrast 0 color-scheme 1
check "another client cannot turn high contrast off" equals "$(stays "$win" FFFFFF)" FFFFFF
# A restarted portal (a new unique name) is followed: asked again, then heard.
portal_set 2 0
check "the portal's light again" equals "$(becomes "$win" F6F5F4)" F6F5F4
xvfb_end_process "$portal_pid"
portal_start 0 1
check "a restarted portal is asked again" equals "$(becomes "$win" FFFFFF)" FFFFFF
portal_set 1 0
check "the restarted portal's change is heard" equals "$(becomes "$win" 353535)" 353535
probe_stop
check "no sanitizer report" equals "$(grep -c -e 'Sanitizer' -e 'runtime error' "$work/probes.err")" 0
checks_done
