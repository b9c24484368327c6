#!/bin/bash
# Under Xlib's own input method a key it takes is answered inside the call
# that takes it: the layer reports a dead key (or a compose step) at once and
# never waits for an answer, so a click or a focus change right after a dead
# key is not held up. The probe runs under strace: no poll of the window
# layer's answer waits (timeouts of 10 ms and 1 s) may appear, and the
# messages keep their order.
. "$(dirname "$0")/../lib/desktop.sh"
PROBE=$1
need setxkbmap strace
desktop_start dead_key_wait local
OUT=$DESKTOP_WORK/main.out
TRACE=$DESKTOP_WORK/poll.trace
desktop_probe "$OUT" 'layer probe' strace -f -qq -e trace=poll,ppoll -o "$TRACE" "$PROBE" main || fail "the probe did not start"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + 100)) $((Y + 30))
setxkbmap de
xdotool key dead_acute click 1 key e key Multi_key e click 1 key apostrophe key b
desktop_wait_count "$OUT" 'MSG WM_CHAR 62' 1 || echo "no b"
setxkbmap us
check "messages in order" \
    equals "$(grep -e WM_KEYDOWN -e WM_CHAR -e WM_DEADCHAR -e WM_LBUTTON "$OUT" | sed 's/^MSG //' | paste -sd';' | sed 's/;/; /g')" \
    "WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_LBUTTONDOWN 1 001E0064; WM_LBUTTONUP 0 001E0064; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001; WM_KEYDOWN 45 00120001; WM_LBUTTONDOWN 1 001E0064; WM_LBUTTONUP 0 001E0064; WM_KEYDOWN 10 002A0001; WM_KEYDOWN BF 002B0001; WM_CHAR E9 002B0001; WM_KEYDOWN 42 00300001; WM_CHAR 62 00300001"
check "no wait for an input method's answer" \
    equals "$(grep -E 'poll\(.*, (10|1000|500)\)' "$TRACE" | head -3)" ""
checks_done
