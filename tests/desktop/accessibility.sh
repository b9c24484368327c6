#!/bin/bash
# Screen readers: the dialogs, the warning box and the main window read over
# a bus this test starts (dbus-run-session, the bus launcher and registry), by
# accessibility_client.py; then that nothing of those buses is left running,
# and, without any bus (or with a session bus address that names no socket
# that answers), that the program loads nothing for it and never autolaunches
# one. With an input-method server named (ibus, fcitx5), only
# the keys a reader hears: the server takes each key and hands back the ones
# it does not use, and a reader must still hear each once, before the server.
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
IM=${2:-local}
CLIENT=$(dirname "$0")/accessibility_client.py
need dbus-run-session dbus-send xprop
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
desktop_start "accessibility-$IM" "$IM"
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# The launcher puts its bus socket in here: not in a folder another run shares.
export XDG_RUNTIME_DIR=$DESKTOP_WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Every process of the test's buses carries this mark in its environment.
MARK="QUENDRA_ACCESSIBILITY_TEST=$$-$RANDOM-$(date +%s%N)"
marked() {
    local p
    for p in /proc/[0-9]*; do
        { tr "\0" "\n" <"$p/environ"; } 2>/dev/null | grep -qx -- "$MARK" && echo "${p#/proc/}"
    done
    return 0
}
scenarios=()
[ "$IM" = local ] || scenarios=(keys)
env "$MARK" timeout 170 dbus-run-session -- /usr/bin/python3 "$CLIENT" "$LAYER_PROBE" "$DESKTOP_WORK" "${scenarios[@]}"
check "the screen-reader client" equals "$?" 0
left=$(marked | tr '\n' ' ')
check "processes of the test's buses left running" equals "$left" ""
[ -n "$left" ] && kill -KILL $left 2>/dev/null

if [ "$IM" != local ]; then checks_done; exit; fi
# No bus at all: nothing accessibility-related is opened and nothing is launched.
end_traced() {  # ends the probe strace runs (strace itself ends with it)
    local probe
    probe=$(ps -o pid= --ppid "$DESKTOP_LAST_PID" | head -n1)
    [ -n "$probe" ] && kill "$probe" 2>/dev/null
    wait "$DESKTOP_LAST_PID" 2>/dev/null
}
if command -v strace >/dev/null 2>&1; then
    trace=$DESKTOP_WORK/trace
    desktop_run "$DESKTOP_WORK/nobus.out" strace -f -qq -e trace=openat,execve -o "$trace" "$LAYER_PROBE" config
    desktop_wait_count "$DESKTOP_WORK/nobus.out" '^STATE' 1
    check "without a bus: files opened for it" \
        equals "$(grep -E 'quendra-accessibility|libatk|libdbus|dbus-launch' "$trace" | head -n3)" ""
    end_traced

    # A bus named on the root window that is not there: the module loads, and fails
    # quietly, but never turns to an autolaunched session bus.
    xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "unix:path=$DESKTOP_WORK/no-such-bus"
    desktop_run "$DESKTOP_WORK/deadbus.out" strace -f -qq -e trace=openat,execve -o "$trace" "$LAYER_PROBE" config
    desktop_wait_count "$DESKTOP_WORK/deadbus.out" '^STATE' 1
    # The module loads on a thread of its own, after the dialog is up.
    probe=$(ps -o pid= --ppid "$DESKTOP_LAST_PID" | head -n1 | tr -d ' ')
    mapped() { grep -q 'quendra-accessibility\.so$' "/proc/$probe/maps" 2>/dev/null && echo 1 || echo 0; }
    for _ in $(seq 1 200); do
        [ "$(mapped)" = 1 ] && break
        sleep 0.1
    done
    sleep 1  # room for an autolaunch, were the bridge to try one
    check "with a dead bus: the dialog still runs" equals "$(grep -c '^STATE' "$DESKTOP_WORK/deadbus.out" | head -c1)" 1
    check "with a dead bus: the module was loaded" equals "$(mapped)" 1
    check "with a dead bus: programs started" equals "$(grep 'execve(' "$trace" | grep -v "$LAYER_PROBE" | head -n3)" ""
    end_traced
    xprop -root -remove AT_SPI_BUS

    # A session bus address with no unix socket that answers is no bus: libdbus
    # would run a program for "autolaunch:" (dbus-launch, a session daemon, the
    # bus launcher and registry, all left running), so nothing is loaded for it.
    for address in "autolaunch:" "unix:path=$DESKTOP_WORK/no-such-socket;autolaunch:"; do
        desktop_run "$DESKTOP_WORK/autolaunch.out" env "$MARK" DBUS_SESSION_BUS_ADDRESS="$address" \
            strace -f -qq -e trace=execve -o "$trace" "$LAYER_PROBE" config
        desktop_wait_count "$DESKTOP_WORK/autolaunch.out" '^STATE' 1
        probe=$(ps -o pid= --ppid "$DESKTOP_LAST_PID" | head -n1 | tr -d ' ')
        sleep 2  # room for the module to load and a bus to be launched, were either to happen
        check "bus '$address': the dialog runs" equals "$(grep -c '^STATE' "$DESKTOP_WORK/autolaunch.out" | head -c1)" 1
        check "bus '$address': the module was loaded" equals "$(mapped)" 0
        check "bus '$address': programs started" \
            equals "$(grep 'execve(' "$trace" | grep -v "$LAYER_PROBE" | head -n3)" ""
        # strace follows what the probe started, so those go before it is waited for.
        kill "$probe" 2>/dev/null
        for _ in $(seq 1 50); do [ -e "/proc/$probe/environ" ] && [ -s "/proc/$probe/environ" ] || break; sleep 0.1; done
        left=$(marked | grep -vx "$DESKTOP_LAST_PID" | tr '\n' ' ')
        check "bus '$address': processes left running" equals "$left" ""
        [ -n "$left" ] && kill -KILL $left 2>/dev/null
        kill "$DESKTOP_LAST_PID" 2>/dev/null
        wait "$DESKTOP_LAST_PID" 2>/dev/null
    done
fi
checks_done
