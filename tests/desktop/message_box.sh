#!/bin/bash
# A warning box shown from a second thread while the main thread only sleeps:
# it opens on its own connection, is named for xdotool (caption; a "Static"
# child named with the text; an OK "Button" with id 1), is answered by Enter,
# Space or Escape, and the main thread keeps running meanwhile.
. "$(dirname "$0")/lib.sh"
LAYER_PROBE=$1
desktop_need xprop xwininfo
desktop_start message_box local

TEXT='The phone did not answer.\012  Check the cable & try again.'
for key in Return space Escape; do
    OUT=$DESKTOP_WORK/box-$key.out
    desktop_run "$OUT" "$LAYER_PROBE" box
    BOX=$(desktop_window 'Probe Warning')
    [ -n "$BOX" ] || { echo "no box"; cat "$OUT.err"; exit 1; }
    if [ "$key" = Return ]; then
        STATIC=$(xdotool search --classname '^-1$' | head -n1)
        desktop_check "text child" "WM_CLASS(STRING) = \"-1\", \"Static\"|WM_NAME(STRING) = \"$TEXT\"" \
            "$(xprop -id "$STATIC" WM_CLASS | tr -d '\n')|$(xprop -id "$STATIC" WM_NAME)"
        OK=$(xdotool search --classname '^1$' | head -n1)
        desktop_check "OK button" 'WM_CLASS(STRING) = "1", "Button"|WM_NAME(STRING) = "OK"' \
            "$(xprop -id "$OK" WM_CLASS | tr -d '\n')|$(xprop -id "$OK" WM_NAME)"
        ticks=$(grep -c '^TICK' "$OUT")
        desktop_wait_count "$OUT" '^TICK' $((ticks + 2))
        desktop_check "main thread runs on while the box is open" 1 \
            "$([ "$(grep -c '^TICK' "$OUT")" -ge $((ticks + 2)) ] && echo 1 || echo 0)"
        desktop_screenshot message_box
    fi
    # No window manager: the box takes the focus itself once it is mapped.
    for i in $(seq 1 100); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$BOX" ] && break
        sleep 0.05
    done
    desktop_check "$key: the box has the focus" "$BOX" "$(xdotool getwindowfocus 2>/dev/null)"
    xdotool key "$key"
    desktop_wait_count "$OUT" '^BOX' 1
    desktop_check "$key answers OK" "BOX 1" "$(grep '^BOX' "$OUT")"
    desktop_wait_exit "$DESKTOP_LAST_PID" 10 || [ $? != 124 ] || { echo "FAIL $key: the probe did not end"; exit 1; }
done
desktop_finish
