#!/usr/bin/env bash
# The whole program above scale 1: the main window keeps the X11 build's
# logical size at 96 dpi (240x64), its buffer is that times the scale the
# compositor asks for, and a click reaches the phone in logical pixels.
#   sway  sway at 2 (buffers twice the size); then a second output at 1, the
#         window moved there (its buffer follows: once the size), that
#         output set to 1.5 under the window (sway 1.7 tells its clients 2)
#   kwin  kwin at 1.5, which tells the fractional scale: a buffer 1.5 times
#         the size, shown at the logical size through the viewport
#   2     (weston) weston's output at 2; weston 10 takes whole scales only
# platforms: wayland weston
# variants: wayland:sway wayland:kwin weston:2
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
variant=${SCENARIO_VARIANT:-sway}
program_args "$@"
case $variant in
  sway|2) program_require; program_start --scale 2 ;;
  kwin) program_require kwin_wayland; program_start --scale 1.5 --compositor kwin ;;
  *) fail "no variant '$variant'" ;;
esac

sim=$ARTIFACTS/sim-scale.log ratio=$(wayland_pixel_ratio)
# The main window's buffer and its logical size, "BUFFER LOGICAL", from the program's protocol lines.
main_buffer() {
  _program_wl_windows | awk -F'\t' -v t="$TITLE" '$5 == t && $2 != "gone" {b = $4 " " $3} END {print b}'
}
buffer_becomes() {  # WANT: until the main window's buffer is WANT (5 s at most)
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(main_buffer)" = "$1" ] && return 0
    sleep 0.1
  done
  echo "   expected '$1', got '$(main_buffer)'" >&2
  return 1
}
# A click DX DY into the main window's client area: where the phone had its
# press, and where the compositor told the program the pointer was (logical
# pixels, whole ones down: sway may place a window at half a pixel).
click_at() {  # DX DY
  local wx wy mark i
  read -r wx wy < <(main_origin "$MAIN_ID") || return 1
  mark=$(wc -l <"$sim")
  pointer_to $((wx + $1 * ratio)) $((wy + $2 * ratio))
  pointer_button click
  for ((i = 0; i < 50; i++)); do
    awk -v m="$mark" 'NR > m && /^up / {f = 1} END {exit !f}' "$sim" && break
    sleep 0.1
  done
  printf '%s, told %s\n' "$(awk -v m="$mark" 'NR > m && /^down / {print $2, $3; exit}' "$sim")" \
    "$(_program_wl_windows | awk '/^pointer / {print "x=" int($3), "y=" int($4)}')"
}

# The phone's place is the compositor's, within a pixel of the one aimed at.
in_logical_pixels() {  # DX DY
  local got phone told
  got=$(click_at "$1" "$2")
  phone=${got%%, told *} told=${got#*, told }
  [ "$phone" = "$told" ] && [[ $phone =~ ^x=($1|$(($1 - 1)))\ y=($2|$(($2 - 1)))$ ]] && return 0
  echo "   aimed at x=$1 y=$2: the phone had '$phone', the compositor told '$told'" >&2
  return 1
}

store_preset
sim_start "$sim" || fail "the simulator did not start"
CLIENT_WAYLAND_DEBUG=1 client_start "$ARTIFACTS/client-scale.log" || fail "the program did not start"
log_in_stored "$PASSWORD" || fail "no login"
MAIN_ID=$(win_wait "$TITLE" 30) || fail "no main window"
win_focus "$MAIN_ID"
if [ "$variant" != kwin ]; then
  check "scale 2: the main window is 240x64 logical" equals "$(win_size "$MAIN_ID")" 240x64
  check "scale 2: its buffer is twice that" buffer_becomes "480x128 240x64"
  check "scale 2: a click arrives in logical pixels" in_logical_pixels 37 21
  win_shot "$MAIN_ID" "$ARTIFACTS/scale2.png"
fi
if [ "$variant" = sway ]; then

  second=$(wayland_add_output 1) || fail "no second output"
  _wl_swaymsg "[con_id=$MAIN_ID] move container to output $second" >/dev/null
  check "moved to an output at 1: the buffer is the logical size" buffer_becomes "240x64 240x64"
  check "there, a click arrives in logical pixels" in_logical_pixels 201 43
  wayland_screenshot "$ARTIFACTS/moved-scale1.png" "$second" || true
  _wl_swaymsg "output $second scale 1.5" >/dev/null && wayland_extent
  check "that output at 1.5 under the window: sway asks for 2, the buffer follows" buffer_becomes "480x128 240x64"
  check "at 1.5, a click arrives in logical pixels" in_logical_pixels 150 30
  wayland_screenshot "$ARTIFACTS/moved-scale1.5.png" "$second" || true
  check "the window kept its logical size throughout" equals "$(win_size "$MAIN_ID")" 240x64
elif [ "$variant" = kwin ]; then
  check "scale 1.5: a buffer 1.5 times 240x64, shown at 240x64 through the viewport" buffer_becomes "360x96 240x64"
  check "scale 1.5: a click arrives in logical pixels" in_logical_pixels 37 21
fi
close_main
check "closing the window ends the program with 0" equals "$(client_status)" "0"
sim_stop
checks_done
