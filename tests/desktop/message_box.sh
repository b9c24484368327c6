#!/bin/bash
# A warning box shown from a second thread while the main thread only sleeps:
# it opens on its own connection, is named for xdotool (caption; a "Static"
# child named with the text; an OK "Button" with id 1), is answered by Enter,
# Space or Escape, and the main thread keeps running meanwhile.
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
need xprop xwininfo
desktop_start message_box local

TEXT='The phone did not answer.\012  Check the cable & try again.'
for key in Return space Escape; do
    OUT=$DESKTOP_WORK/box-$key.out
    desktop_run "$OUT" "$LAYER_PROBE" box
    BOX=$(desktop_window 'Probe Warning')
    [ -n "$BOX" ] || fail "no box"
    if [ "$key" = Return ]; then
        STATIC=$(xdotool search --classname '^-1$' | head -n1)
        check "text child" \
            equals "$(xprop -id "$STATIC" WM_CLASS | tr -d '\n')|$(xprop -id "$STATIC" WM_NAME)" "WM_CLASS(STRING) = \"-1\", \"Static\"|WM_NAME(STRING) = \"$TEXT\""
        OK=$(xdotool search --classname '^1$' | head -n1)
        check "OK button" \
            equals "$(xprop -id "$OK" WM_CLASS | tr -d '\n')|$(xprop -id "$OK" WM_NAME)" 'WM_CLASS(STRING) = "1", "Button"|WM_NAME(STRING) = "OK"'
        ticks=$(grep -c '^TICK' "$OUT")
        desktop_wait_count "$OUT" '^TICK' $((ticks + 2))
        check "main thread runs on while the box is open" \
            equals "$([ "$(grep -c '^TICK' "$OUT")" -ge $((ticks + 2)) ] && echo 1 || echo 0)" 1
        desktop_screenshot message_box
    fi
    # No window manager: the box takes the focus itself once it is mapped.
    for i in $(seq 1 100); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$BOX" ] && break
        sleep 0.05
    done
    check "$key: the box has the focus" equals "$(xdotool getwindowfocus 2>/dev/null)" "$BOX"
    xdotool key "$key"
    desktop_wait_count "$OUT" '^BOX' 1
    check "$key answers OK" equals "$(grep '^BOX' "$OUT")" "BOX 1"
    desktop_wait_exit "$DESKTOP_LAST_PID" 10 || [ $? != 124 ] || fail "$key: the probe did not end"
done
checks_done
