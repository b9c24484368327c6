#!/bin/bash
# Top-level windows with and without a window manager: the X window is the
# client area, so a 240x64 client stays 240x64 under openbox as without one;
# focus arrives without a WM; the close box, Alt+F4 and iconifying reach the
# common layer as a close request and an iconic configure.
. "$(dirname "$0")/../lib/desktop.sh"
PROBE=$1
LAYER_PROBE=$2
need openbox xwininfo xprop
desktop_start window_manager local

# No display at all: one line on stderr, exit status 0.
DISPLAY=:65000 "$LAYER_PROBE" main >"$DESKTOP_WORK/nodisplay.out" 2>"$DESKTOP_WORK/nodisplay.err"
check "no display: exit status" equals "$?" 0
check "no display: one line" equals "$(wc -l <"$DESKTOP_WORK/nodisplay.err")|$(wc -c <"$DESKTOP_WORK/nodisplay.out")" "1|0"

# Alt+F4 goes to whichever window openbox thinks is active: make sure it is ours.
wm_activate() {
    local i
    for i in $(seq 1 50); do
        timeout 2 /usr/bin/env xdotool windowactivate --sync "$1" 2>/dev/null
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] &&
            return 0
        sleep 0.1
    done
    return 1
}

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

# No window manager: the driver gives itself focus once the window is mapped.
OUT=$DESKTOP_WORK/bare.out
desktop_run "$OUT" "$PROBE" --size 240x64
desktop_wait_count "$OUT" '^READY' 1 || fail "probe did not start"
WIN=$(desktop_window 'x11 probe')
desktop_wait_count "$OUT" '^FOCUS top 1' 1
check "focus without a window manager" equals "$(grep -c '^FOCUS top 1' "$OUT")" 1
check "client size without a window manager" equals "$(size_of "$WIN")" 240x64
check "fixed-size hints" \
    equals "$(xprop -id "$WIN" WM_NORMAL_HINTS | awk '/minimum size/ { a = $(NF-2) " by " $NF } /maximum size/ { b = $(NF-2) " by " $NF } END { print a "|" b }')" "240 by 64|240 by 64"
check "window class" equals "$(xprop -id "$WIN" WM_CLASS)" 'WM_CLASS(STRING) = "x11_probe", "X11Probe"'
CHILD=$(xdotool search --classname '^1000$' | head -n1)
check "control class and name" \
    equals "$(xprop -id "$CHILD" WM_CLASS | tr -d '\n')|$(xprop -id "$CHILD" WM_NAME)" 'WM_CLASS(STRING) = "1000", "Button"|WM_NAME(STRING) = "Child"'
xvfb_end_process "$DESKTOP_LAST_PID"

# openbox: decorated, but the client area keeps its size.
openbox --sm-disable >"$DESKTOP_WORK/openbox.log" 2>&1 &
DESKTOP_PIDS+=($!)
for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
OUT=$DESKTOP_WORK/openbox.out
desktop_run "$OUT" "$PROBE" --size 240x64
desktop_wait_count "$OUT" '^READY' 1 || fail "probe did not start"
WIN=$(desktop_window 'x11 probe')
wm_activate "$WIN"
check "client size under openbox" equals "$(size_of "$WIN")" 240x64
check "frame extents exist" equals "$(xprop -id "$WIN" _NET_FRAME_EXTENTS | grep -c '=')" 1
desktop_screenshot wm_openbox
timeout 10 xdotool windowminimize --sync "$WIN"
desktop_wait_count "$OUT" '^CONFIG top 240x64 iconic=1' 1
check "iconified" equals "$(grep -c '^CONFIG top 240x64 iconic=1' "$OUT")" 1
wm_activate "$WIN"
desktop_wait_count "$OUT" '^CONFIG top 240x64 iconic=0' 1
check "restored" equals "$(grep -c '^CONFIG top 240x64 iconic=0' "$OUT")" 1
check "client size after restore" equals "$(size_of "$WIN")" 240x64
# A loaded openbox can drop the shortcut while it settles the restore: press
# again, bounded, only when the first press brought nothing.
for try in 1 2 3; do
    wm_activate "$WIN"
    xdotool key alt+F4
    for i in $(seq 1 60); do
        grep -q '^CLOSE top' "$OUT" && break 2
        sleep 0.05
    done
done
check "Alt+F4 asks to close" equals "$(grep -c '^CLOSE top' "$OUT")" 1

# The main-style window through the whole layer: outer size from the client
# size, set, gives back the same client size under the window manager.
OUT=$DESKTOP_WORK/layer.out
desktop_run "$OUT" "$LAYER_PROBE" main
desktop_wait_count "$OUT" '^READY' 1 || fail "layer probe did not start"
WIN=$(desktop_window 'layer probe')
wm_activate "$WIN"
check "main window client under openbox" equals "$(size_of "$WIN")" 240x64
check "no maximize or resize offered" \
    equals "$(xprop -id "$WIN" _NET_WM_ALLOWED_ACTIONS | grep -c -e MAXIMIZE -e RESIZE)" 0
desktop_screenshot window_manager_main
check "icons" \
    equals "$(xprop -id "$WIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*):' | paste -sd'|')" "Icon (32 x 32):|Icon (16 x 16):"
check "icon pixmap and mask" equals "$(xprop -id "$WIN" WM_HINTS | grep -c -e 'bitmap id' -e 'mask id')" 2
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^QUIT' 1
check "close box path ends the main window" \
    equals "$(grep -e WM_CLOSE -e QUIT "$OUT" | paste -sd'|')" "MSG WM_CLOSE 0 00000000|QUIT"

# The configuration dialog asks to be brought to the foreground and kept on top.
OUT=$DESKTOP_WORK/config.out
desktop_run "$OUT" "$LAYER_PROBE" config
desktop_wait_count "$OUT" '^STATE' 1 || fail "no configuration dialog"
WIN=$(desktop_window 'IP Phone Configuration')
for i in $(seq 1 100); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ] && break
    sleep 0.05
done
check "dialog activated by itself" equals "$(xdotool getactivewindow 2>/dev/null)" "$WIN"
check "kept above" equals "$(xprop -id "$WIN" _NET_WM_STATE | grep -c _NET_WM_STATE_ABOVE)" 1
desktop_screenshot window_manager_config
# openbox offers a close box whatever the Motif hints say; it still means Cancel.
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^RESULT' 1
check "closing the dialog without a close box is Cancel" equals "$(grep '^RESULT' "$OUT")" "RESULT 2"

# The password dialog's close box (Alt+F4 here) is Cancel.
OUT=$DESKTOP_WORK/password.out
desktop_run "$OUT" "$LAYER_PROBE" password x
desktop_wait_count "$OUT" '^STATE' 1 || fail "no password dialog"
WIN=$(desktop_window 'IP Phone Password Entry')
wm_activate "$WIN"
check "close box offered" equals "$(xprop -id "$WIN" _NET_WM_ALLOWED_ACTIONS | grep -c _NET_WM_ACTION_CLOSE)" 1
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^RESULT' 1
check "close box is Cancel" equals "$(grep '^RESULT' "$OUT")" "RESULT 2"
checks_done
