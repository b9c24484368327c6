#!/bin/bash
# Two threads draw at once, each on a connection of its own: a window that
# repaints itself 200 times, then a warning box each, both boxes up together.
# The font library is shared by the two connections (one lock in the driver);
# under the sanitizer build this runs under AddressSanitizer, which must stay
# silent. Input method: Xlib's own (local); the only key is Return.
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
desktop_start font_threads local
OUT=$DESKTOP_WORK/threads.out
desktop_run "$OUT" "$LAYER_PROBE" threads
desktop_wait_count "$OUT" '^PAINTED' 2 || fail "the threads did not finish drawing"
check "each thread drew 200 times" \
    equals "$(grep '^PAINTED' "$OUT" | sort | paste -sd'|')" "PAINTED A 200|PAINTED B 200"
for name in A B; do
    BOX=$(desktop_window "$name box")
    check "box $name up" equals "$([ -n "$BOX" ] && echo 1)" 1
done
desktop_screenshot font_threads
for name in A B; do
    BOX=$(desktop_window "$name box")
    [ -n "$BOX" ] && xdotool windowfocus --sync "$BOX" key Return
done
desktop_wait_count "$OUT" '^DONE' 1
wait "$DESKTOP_LAST_PID"
check "exit status" equals "$?" 0
check "both boxes answered" equals "$(grep -e '^BOXED' -e '^DONE' "$OUT" | sort | paste -sd'|')" "BOXED A|BOXED B|DONE"
check "no sanitizer report" equals "$(grep -c -e 'Sanitizer' -e 'runtime error' "$OUT.err")" 0
checks_done
