#!/bin/bash
# The X11 driver's pointer reports: MK_* flags as Windows gives them (after the
# event, X gives them before), client coordinates of the window under the
# pointer, and, while X's implicit grab lasts, moves and the release outside
# the window in its coordinates (the common layer hands them to a capture
# holder and drops them otherwise). The probe's top window is at 40,40
# (300x200), its child control at 200,120 inside it (80x30).
# With "wayland" (argument 2; argument 3 the input client) the same rows go to
# the Wayland driver on a headless sway, the probe's window placed so that the
# rows' positions fall on it alike (tests/lib/desktop.sh).
# Row: xdotool arguments | PTR lines (window kind button x y flags), ';'-separated.
. "$(dirname "$0")/../lib/desktop.sh"
PROBE=$1 SESSION=${2:-x11}
if [ "$SESSION" = wayland ]; then
  desktop_wayland_probe "$PROBE" "${3:?the input client}"
else
  desktop_start pointer_driver local
  desktop_probe "$DESKTOP_WORK/probe.out" 'x11 probe' "$PROBE" || fail "the probe did not start"
fi
OUT=$DESKTOP_WORK/probe.out

marks=0
pointer_row() {  # ACTIONS EXPECTED
    local actions=$1 expected=$2
    start=$(wc -l <"$OUT")
    # A key press marks the end of the row: keys go to the focused window wherever the pointer is.
    if [ "$SESSION" = wayland ]; then
        wayland_xdotool $actions key x || return 1
    else
        xdotool $actions
        xdotool key x
    fi
    marks=$((marks + 1))
    desktop_wait_count "$OUT" 'KEY top down vk=58' "$marks" || { echo "no marker after: $actions"; return 1; }
    actual=$(tail -n +$((start + 1)) "$OUT" | sed '/KEY top down vk=58/,$d' |
        awk '$1 == "PTR" { gsub(/button=|x=|y=|flags=/, ""); printf "%s%s %s %s %s %s %s", sep, $2, $3, $4, $5, $6, $7; sep = "; " }')
    check "$actions" equals "$actual" "$expected"
}
desktop_rows pointer_row <<'TABLE'
mousemove 100 100                         | top move 0 60 60 00
mousedown 1                               | top down 1 60 60 01
# dragged out of the window and released there: reported in the window's coordinates
mousemove 600 500 mousemove 700 600       | top move 0 560 460 01; top move 0 660 560 01
mouseup 1                                 | top up 1 660 560 00
mousemove 100 100                         | top move 0 60 60 00
click 1                                   | top down 1 60 60 01; top up 1 60 60 00
mousedown 3 mousemove 110 100 mouseup 3   | top down 3 60 60 02; top move 0 70 60 02; top up 3 70 60 00
mousedown 1 mousedown 3 mouseup 1 mouseup 3 | top down 1 70 60 01; top down 3 70 60 03; top up 1 70 60 02; top up 3 70 60 00
keydown shift click 1 keyup shift         | top down 1 70 60 05; top up 1 70 60 04
keydown ctrl click 3 keyup ctrl           | top down 3 70 60 0A; top up 3 70 60 08
# AltGr is Ctrl+Alt: MK_CONTROL; Alt has no flag
keydown ISO_Level3_Shift click 1 keyup ISO_Level3_Shift | top down 1 70 60 09; top up 1 70 60 08
keydown alt click 1 keyup alt             | top down 1 70 60 01; top up 1 70 60 00
click 4 click 5                           | top wheel 1 70 60 00; top wheel -1 70 60 00
# the child control gets its own coordinates, also for the drag over the top window
mousemove 250 170 click 1                 | child move 0 10 10 00; child down 1 10 10 01; child up 1 10 10 00
mousedown 1 mousemove 100 100 mouseup 1   | child down 1 10 10 01; child move 0 -140 -60 01; child up 1 -140 -60 00
mousemove 0 0                             |
TABLE
checks_done
