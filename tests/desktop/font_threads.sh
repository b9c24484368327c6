#!/bin/bash
# Two threads draw at once, each on a connection of its own: a window that
# repaints itself 200 times, then a warning box each, both boxes up together.
# The font library is shared by the two connections (one lock in the driver);
# under the sanitizer build this runs under AddressSanitizer, which must stay
# silent. Input method: Xlib's own (local); the only key is Return.
. "$(dirname "$0")/lib.sh"
LAYER_PROBE=$1
desktop_start font_threads local
OUT=$DESKTOP_WORK/threads.out
desktop_run "$OUT" "$LAYER_PROBE" threads
desktop_wait_count "$OUT" '^PAINTED' 2 || { echo "the threads did not finish drawing"; cat "$OUT" "$OUT.err"; exit 1; }
desktop_check "each thread drew 200 times" "PAINTED A 200|PAINTED B 200" \
    "$(grep '^PAINTED' "$OUT" | sort | paste -sd'|')"
for name in A B; do
    BOX=$(desktop_window "$name box")
    desktop_check "box $name up" 1 "$([ -n "$BOX" ] && echo 1)"
done
desktop_screenshot font_threads
for name in A B; do
    BOX=$(desktop_window "$name box")
    [ -n "$BOX" ] && xdotool windowfocus --sync "$BOX" key Return
done
desktop_wait_count "$OUT" '^DONE' 1
wait "$DESKTOP_LAST_PID"
desktop_check "exit status" 0 "$?"
desktop_check "both boxes answered" "BOXED A|BOXED B|DONE" "$(grep -e '^BOXED' -e '^DONE' "$OUT" | sort | paste -sd'|')"
desktop_check "no sanitizer report" 0 "$(grep -c -e 'Sanitizer' -e 'runtime error' "$OUT.err")"
desktop_finish
