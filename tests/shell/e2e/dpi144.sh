#!/usr/bin/env bash
# Xft.dpi 144: the dialogs grown, the main window shown at 150 %. Client area
# and glyph sizes are read from the screen; the phone gets positions in its
# own 240x64 pixels.
# platforms: x11
# labels: stacks
# normal build only
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@" --needs xdpyinfo convert /usr/bin/import

set_dpi() {  # DPI (empty: none)
  if [ -n "$1" ]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
  else
    xprop -root -remove RESOURCE_MANAGER
  fi
}
# Width of the radio circle at the left of radio control ID (its glyph), from a
# screenshot: what differs from the light dialog face (no portal, no theme here).
radio_glyph() {  # ID PNG
  local id h
  id=$(xs_control "$1" 5) || return 1
  h=$(xs_size "$id"); h=${h#*x}
  xs_shot "$id" "$2"
  convert "$2" -crop "${h}x${h}+0+0" +repage -bordercolor '#F6F5F4' -border 1 -trim -format '%w' info:
}
# The drawn text's box in a screenshot of a white client area: "left right width height".
text_box() {  # PNG
  convert "$1" -bordercolor white -border 1 -trim -format '%X %w %h %W' info: |
    awk '{ sub(/^\+/, "", $1); left = $1 - 1; print left, $4 - 2 - left - $2, $2, $3 }'
}

store_preset
# "Desk 1 00:1A:2b:3C:4d:5E" fills most of the 240 pixels: grown text in an ungrown window is cut
sim_start "$ARTIFACTS/sim-dpi.log" || fail "the simulator did not start"
# the same dialog at 96 dpi first, for its sizes
set_dpi 96
client_start "$ARTIFACTS/client-dpi96.log"
dlg=$(xs_wait_window "IP Phone Configuration" 15) && sleep 0.3
size96=$(xs_size "$dlg") glyph96=$(radio_glyph 1001 "$ARTIFACTS/dpi96-radio.png")
xs_shot "$dlg" "$ARTIFACTS/dpi96-config-dialog.png"
xs_focus "$dlg" && xdotool key Escape
client_status >/dev/null
set_dpi 144
client_start "$ARTIFACTS/client-dpi144.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  sleep 0.3
  size144=$(xs_size "$dlg") glyph144=$(radio_glyph 1001 "$ARTIFACTS/dpi144-radio.png")
  xs_shot "$dlg" "$ARTIFACTS/dpi144-config-dialog.png"
  # the font's own metrics set the dialog units, so not exactly by half
  check "the configuration dialog grows with the font ($size96 -> $size144)" \
    awk -v a="$size96" -v b="$size144" 'BEGIN { split(a, x, "x"); split(b, y, "x");
      exit !(y[1] >= 1.3 * x[1] && y[1] <= 1.6 * x[1] && y[2] >= 1.3 * x[2] && y[2] <= 1.6 * x[2]) }'
  check "its radio circles grow by half ($glyph96 -> $glyph144 pixels)" \
    awk -v a="$glyph96" -v b="$glyph144" 'BEGIN { exit !(a > 0 && b >= 1.5 * a && b <= 1.7 * a) }'
fi
if log_in dpi144 0; then
  check "the main window shows the phone's 240x64 at 150 %" equals "$(xs_size "$MAIN_ID")" "360x96"
  check "its size hints say the same" \
    equals "$(xprop -id "$MAIN_ID" WM_NORMAL_HINTS | awk '/minimum size/ { print $(NF-2) "x" $NF }')" "360x96"
  xs_shot "$MAIN_ID" "$ARTIFACTS/dpi144-main-window.png"
  read -r left right width height < <(text_box "$ARTIFACTS/dpi144-main-window.png")
  check "the name is whole and centred (${width}x$height, margins $left and $right)" \
    awk -v l="$left" -v r="$right" -v h="$height" \
      'BEGIN { exit !(l >= 8 && r >= 8 && l - r <= 3 && r - l <= 3 && h >= 14) }'
  read -r wx wy < <(xs_origin "$MAIN_ID")
  xs_focus "$MAIN_ID"
  mark=$(wc -l <"$ARTIFACTS/sim-dpi.log")
  xdotool mousemove --sync $((wx + 300)) $((wy + 48)) click 1
  xdotool mousemove --sync $((wx + 359)) $((wy + 95))
  sentinel "$ARTIFACTS/sim-dpi.log" "$mark" End 23
  ev=$(tail -n +"$((mark + 1))" "$ARTIFACTS/sim-dpi.log")
  check "a click at (300, 48) reaches the phone as (200, 32)" \
    equals "$(echo "$ev" | grep -E '^(down|up) ' | cut -d' ' -f1-3 | paste -sd' ')" "down x=200 y=32 up x=200 y=32"
  check "the last pixel is the phone's (239, 63)" has_line <(echo "$ev") "^move x=239 y=63 "
  close_main
  check "closing at 150 % ends with 0" equals "$(client_status)" "0"
else
  check "the 144-dpi run reaches the main window" false
  xs_shot root "$ARTIFACTS/dpi144-failure.png"
fi
set_dpi ""
sim_stop
checks_done
