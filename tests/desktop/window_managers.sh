#!/bin/bash
# The window layer under real window managers, a row each: xfwm4, metacity,
# openbox, mutter (--x11) and kwin_x11, each in an Xvfb and a D-Bus session bus
# of its own (tests/lib/wm.sh), started once it manages new windows. Per row:
# the configuration dialog takes the keyboard by itself (first focus on radio
# 1000, Tab moves it) and has a frame; its client size is what it asked for and
# its size hints fix it; the main-style window keeps 240x64 with min = max hints and
# no maximize offered; the close box (the WM's close, _NET_CLOSE_WINDOW) is
# Cancel for both dialogs and ends the main window (KWin closes no window
# without a close box: the configuration dialog there ends with Escape).
# Input method: Xlib's own (local).
# Usage: window_managers.sh LAYER_PROBE [WM...]
LAYER_PROBE=$1
shift

if [ "${1:-}" != --row ]; then
    . "$(dirname "$0")/../lib/desktop.sh"
    need dbus-run-session wmctrl xprop xwininfo
    if [ $# -gt 0 ]; then wms=("$@"); else wms=(xfwm4 metacity openbox mutter kwin_x11); fi
    failed=0
    for wm in "${wms[@]}"; do
        if ! command -v "$wm" >/dev/null 2>&1; then
            echo "row $wm: skipped, not installed"
            continue
        fi
        # Bounded: a window manager that hangs ends with its bus and its Xvfb.
        timeout 120 dbus-run-session -- bash "$0" "$LAYER_PROBE" --row "$wm" || failed=1
    done
    exit $failed
fi

wm=$2
. "$(dirname "$0")/../lib/desktop.sh"
. "$(dirname "$0")/../lib/wm.sh"
desktop_start "wm_$wm" local
export NO_AT_BRIDGE=1 GTK_A11Y=none

started=0
wm_start "$wm" "$DESKTOP_WORK/wm" && started=1
DESKTOP_PIDS+=($WM_PID $WM_BUS_PID)
[ "$started" = 1 ] || { tail -n 30 "$DESKTOP_WORK/wm/wm.log" >&2; fail "$wm: does not manage new windows"; }

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
hints_of() {
    xprop -id "$1" WM_NORMAL_HINTS |
        awk '/minimum size/ { a = $(NF-2) "x" $NF } /maximum size/ { b = $(NF-2) "x" $NF } END { print a "|" b }'
}
# _NET_FRAME_EXTENTS: left, right, top, bottom.
framed() { xprop -id "$1" _NET_FRAME_EXTENTS | awk -F', ' '{ exit !($3 > 0) }'; }
# One probe dialog: active by itself, its size fixed, keys reach it, the WM's close is Cancel.
dialog_row() {  # MODE TITLE ARGS...
    local mode=$1 title=$2 out=$DESKTOP_WORK/$1.out win size
    shift 2
    desktop_run "$out" "$LAYER_PROBE" "$mode" "$@"
    desktop_wait_count "$out" '^STATE' 1 || { check "$wm: $mode dialog up" equals none up; return 1; }
    win=$(desktop_window "$title")
    wm_wait_active "$win" 5
    check "$wm: $mode dialog active by itself" equals "$(xdotool getactivewindow 2>/dev/null)" "$win"
    check "$wm: $mode dialog framed, a title bar above it" framed "$win"
    size=$(size_of "$win")
    check "$wm: $mode dialog keeps its size and min = max hints" equals "$(hints_of "$win")" "$size|$size"
    if [ "$mode" = config ]; then
        check "$wm: first focus on the first radio" equals "$(grep -c '^STATE focus=1000 ' "$out")" 1
        # OK is disabled until the E.164 field has text: Tab goes on to Cancel
        xdotool key Tab
        desktop_wait_count "$out" '^STATE focus=2 ' 1
        check "$wm: keys reach the dialog" equals "$(grep -c '^STATE focus=2 ' "$out")" 1
    fi
    wm_settle
    desktop_screenshot "wm_${wm}_$mode"
    wmctrl -i -c "$win"
    local way="the close box"
    if [ "$mode" = config ] && [ "$wm" = kwin_x11 ]; then
        # KWin holds to the Motif hints: a window without a close box cannot
        # be closed by the WM at all (the others close it). Escape is the way out.
        sleep 1
        check "$wm: no close by the WM for the config dialog, which has no close box" \
            equals "$(grep -c '^RESULT' "$out")" 0
        xdotool key Escape
        way=Escape
    fi
    desktop_wait_count "$out" '^RESULT' 1
    check "$wm: $way on the $mode dialog is Cancel" equals "$(grep '^RESULT' "$out")" "RESULT 2"
}

dialog_row config 'IP Phone Configuration'
dialog_row password 'IP Phone Password Entry' x

OUT=$DESKTOP_WORK/main.out
desktop_run "$OUT" "$LAYER_PROBE" main
desktop_wait_count "$OUT" '^READY' 1 || fail "layer probe did not start"
WIN=$(desktop_window 'layer probe')
wm_wait_active "$WIN" 5
check "$wm: main window 240x64, min = max hints" equals "$(size_of "$WIN")|$(hints_of "$WIN")" "240x64|240x64|240x64"
check "$wm: main window offers no maximize or resize" \
    equals "$(xprop -id "$WIN" _NET_WM_ALLOWED_ACTIONS | grep -c -e MAXIMIZE -e RESIZE)" 0
check "$wm: one WM_SIZE, 240x64" equals "$(grep WM_SIZE "$OUT")" "MSG WM_SIZE 0 004000F0"
wm_settle
desktop_screenshot "wm_${wm}_main"
wmctrl -i -c "$WIN"
desktop_wait_count "$OUT" '^QUIT' 1
check "$wm: the close box ends the main window" \
    equals "$(grep -e WM_CLOSE -e QUIT "$OUT" | paste -sd'|')" "MSG WM_CLOSE 0 00000000|QUIT"
checks_done
