#!/bin/bash
# Top-level windows with and without a window manager: the X window is the
# client area, so a 240x64 client stays 240x64 under openbox as without one;
# focus arrives without a WM; the close box, Alt+F4 and iconifying reach the
# common layer as a close request and an iconic configure.
. "$(dirname "$0")/lib.sh"
PROBE=$1
LAYER_PROBE=$2
desktop_need openbox xwininfo xprop
desktop_start window_manager local

# No display at all: one line on stderr, exit status 0.
DISPLAY=:65000 "$LAYER_PROBE" main >"$DESKTOP_WORK/nodisplay.out" 2>"$DESKTOP_WORK/nodisplay.err"
desktop_check "no display: exit status" 0 "$?"
desktop_check "no display: one line" "1|0" "$(wc -l <"$DESKTOP_WORK/nodisplay.err")|$(wc -c <"$DESKTOP_WORK/nodisplay.out")"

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
desktop_wait_count "$OUT" '^READY' 1 || { echo "probe did not start"; exit 1; }
WIN=$(desktop_window 'x11 probe')
desktop_wait_count "$OUT" '^FOCUS top 1' 1
desktop_check "focus without a window manager" 1 "$(grep -c '^FOCUS top 1' "$OUT")"
desktop_check "client size without a window manager" 240x64 "$(size_of "$WIN")"
desktop_check "fixed-size hints" "240 by 64|240 by 64" \
    "$(xprop -id "$WIN" WM_NORMAL_HINTS | awk '/minimum size/ { a = $(NF-2) " by " $NF } /maximum size/ { b = $(NF-2) " by " $NF } END { print a "|" b }')"
desktop_check "window class" 'WM_CLASS(STRING) = "x11_probe", "X11Probe"' "$(xprop -id "$WIN" WM_CLASS)"
CHILD=$(xdotool search --classname '^1000$' | head -n1)
desktop_check "control class and name" 'WM_CLASS(STRING) = "1000", "Button"|WM_NAME(STRING) = "Child"' \
    "$(xprop -id "$CHILD" WM_CLASS | tr -d '\n')|$(xprop -id "$CHILD" WM_NAME)"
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
desktop_wait_count "$OUT" '^READY' 1 || { echo "probe did not start"; exit 1; }
WIN=$(desktop_window 'x11 probe')
wm_activate "$WIN"
desktop_check "client size under openbox" 240x64 "$(size_of "$WIN")"
desktop_check "frame extents exist" 1 "$(xprop -id "$WIN" _NET_FRAME_EXTENTS | grep -c '=')"
desktop_screenshot wm_openbox
timeout 10 xdotool windowminimize --sync "$WIN"
desktop_wait_count "$OUT" '^CONFIG top 240x64 iconic=1' 1
desktop_check "iconified" 1 "$(grep -c '^CONFIG top 240x64 iconic=1' "$OUT")"
wm_activate "$WIN"
desktop_wait_count "$OUT" '^CONFIG top 240x64 iconic=0' 1
desktop_check "restored" 1 "$(grep -c '^CONFIG top 240x64 iconic=0' "$OUT")"
desktop_check "client size after restore" 240x64 "$(size_of "$WIN")"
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
desktop_check "Alt+F4 asks to close" 1 "$(grep -c '^CLOSE top' "$OUT")"

# The main-style window through the whole layer: outer size from the client
# size, set, gives back the same client size under the window manager.
OUT=$DESKTOP_WORK/layer.out
desktop_run "$OUT" "$LAYER_PROBE" main
desktop_wait_count "$OUT" '^READY' 1 || { echo "layer probe did not start"; exit 1; }
WIN=$(desktop_window 'layer probe')
wm_activate "$WIN"
desktop_check "main window client under openbox" 240x64 "$(size_of "$WIN")"
desktop_check "no maximize or resize offered" 0 \
    "$(xprop -id "$WIN" _NET_WM_ALLOWED_ACTIONS | grep -c -e MAXIMIZE -e RESIZE)"
desktop_screenshot window_manager_main
desktop_check "icons" "Icon (32 x 32):|Icon (16 x 16):" \
    "$(xprop -id "$WIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*):' | paste -sd'|')"
desktop_check "icon pixmap and mask" 2 "$(xprop -id "$WIN" WM_HINTS | grep -c -e 'bitmap id' -e 'mask id')"
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^QUIT' 1
desktop_check "close box path ends the main window" "MSG WM_CLOSE 0 00000000|QUIT" \
    "$(grep -e WM_CLOSE -e QUIT "$OUT" | paste -sd'|')"

# The configuration dialog asks to be brought to the foreground and kept on top.
OUT=$DESKTOP_WORK/config.out
desktop_run "$OUT" "$LAYER_PROBE" config
desktop_wait_count "$OUT" '^STATE' 1 || { echo "no configuration dialog"; exit 1; }
WIN=$(desktop_window 'IP Phone Configuration')
for i in $(seq 1 100); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ] && break
    sleep 0.05
done
desktop_check "dialog activated by itself" "$WIN" "$(xdotool getactivewindow 2>/dev/null)"
desktop_check "kept above" 1 "$(xprop -id "$WIN" _NET_WM_STATE | grep -c _NET_WM_STATE_ABOVE)"
desktop_screenshot window_manager_config
# openbox offers a close box whatever the Motif hints say; it still means Cancel.
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^RESULT' 1
desktop_check "closing the dialog without a close box is Cancel" "RESULT 2" "$(grep '^RESULT' "$OUT")"

# The password dialog's close box (Alt+F4 here) is Cancel.
OUT=$DESKTOP_WORK/password.out
desktop_run "$OUT" "$LAYER_PROBE" password x
desktop_wait_count "$OUT" '^STATE' 1 || { echo "no password dialog"; exit 1; }
WIN=$(desktop_window 'IP Phone Password Entry')
wm_activate "$WIN"
desktop_check "close box offered" 1 "$(xprop -id "$WIN" _NET_WM_ALLOWED_ACTIONS | grep -c _NET_WM_ACTION_CLOSE)"
wm_activate "$WIN"
xdotool key alt+F4
desktop_wait_count "$OUT" '^RESULT' 1
desktop_check "close box is Cancel" "RESULT 2" "$(grep '^RESULT' "$OUT")"
desktop_finish
