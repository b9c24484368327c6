#!/bin/bash
# The Wayland driver measures text as the X11 driver does (tests/desktop/text_match.cpp):
# the same font metrics and widths, so the same dialog layout on both.
. "$(dirname "$0")/../lib/desktop.sh"
TEXT_MATCH=$1
desktop_start text_match local
OUT=$DESKTOP_WORK/match.out
"$TEXT_MATCH" >"$OUT" 2>&1
sed 's/^/   /' "$OUT"
check "every metric and width the same" grep -q '^SAME' "$OUT"
checks_done
