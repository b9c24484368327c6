# What the two whole-program tests (X11: desktop_e2e.sh, Windows under Wine:
# tests/wine/wine_e2e.sh) share: counted checks, waiting for the phone's
# lines, and the main window's input course with what the phone must see.
# Source it after xsession.sh; the caller prints the totals from
# $checks and $failures.

failures=0
checks=0
check() {  # DESCRIPTION CONDITION...
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
equals() { [ "$1" = "$2" ] || { echo "   expected '$2', got '$1'" >&2; return 1; }; }
has_line() { grep -Eq -- "$2" "$1" || { echo "   no line /$2/ in $1" >&2; return 1; }; }
no_line() { ! grep -Eq -- "$2" "$1" || { echo "   unexpected line /$2/ in $1" >&2; return 1; }; }

# Presses KEY (an extended key) and waits until the phone has its line after
# line MARK of LOG: everything sent before it has then arrived.
sentinel() {  # LOG MARK KEY VK-HEX
  local i
  xdotool key "$3"
  for ((i = 0; i < 100; i++)); do
    tail -n +"$(($2 + 1))" "$1" | grep -qx "key 0x$4" && return 0
    sleep 0.1
  done
  echo "   no 'key 0x$4' after line $2 of $1" >&2
  return 1
}

# Keys, moves and clicks into the focused main window whose client area
# starts at (WX, WY), then what the phone saw of them. The phone's lines
# after the course go to EVENTS.
main_window_course() {  # SIM-LOG EVENTS WX WY
  local log=$1 ev=$2 wx=$3 wy=$4 mark i
  sentinel "$log" 0 End 23
  mark=$(wc -l <"$log")
  xdotool key x
  xdotool key Left
  xdotool key Delete
  xdotool key KP_Enter
  xdotool key Caps_Lock
  xdotool key a
  xdotool key Caps_Lock
  xdotool key shift
  xdotool key b
  xdotool key shift+c
  for i in 1 2 3 4 5 6; do xdotool mousemove --sync $((wx + 10 * i)) $((wy + 20)); sleep 0.05; done
  xdotool click 1
  sleep 0.1
  xdotool mousemove --sync $((wx + 100)) $((wy + 40))
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mousemove --sync 900 700 mouseup 1
  sentinel "$log" "$mark" Home 24
  tail -n +"$((mark + 1))" "$log" | grep -v -e '^keepalive$' -e '^key 0x24$' >"$ev"
  check "'x' arrives as a character" has_line "$ev" "^char 'x' 0x78 flags 0x00$"
  check "Left arrives as key 0x25" has_line "$ev" "^key 0x25$"
  check "Delete arrives as key 0x2e" has_line "$ev" "^key 0x2e$"
  check "keypad Enter arrives as key 0x0d" has_line "$ev" "^key 0x0d$"
  check "keypad Enter also arrives as character 0x0d" has_line "$ev" "^char '\\\\r' 0x0d flags 0x00$"
  check "Caps Lock then 'a' gives 'A' with flag 0x40" has_line "$ev" "^char 'A' 0x41 flags 0x40$"
  check "Shift pressed and released once: 'b' carries no Shift bits" has_line "$ev" "^char 'b' 0x62 flags 0x00$"
  check "Shift held: 'C' carries 0x03" has_line "$ev" "^char 'C' 0x43 flags 0x03$"
  check "the non-extended letter keys send no key event" no_line "$ev" "^key 0x(58|41)$"
  check "six moves give three events (1st, 3rd, 5th)" \
    equals "$(grep -E '^move x=[0-9]+ y=20 ' "$ev" | sed 's/ y=.*//' | tr '\n' ' ')" "move x=10 move x=30 move x=50 "
  check "a click gives a press and a release" \
    equals "$(grep -E '^(down|up) x=60 ' "$ev" | cut -d' ' -f1,5 | tr '\n' ' ')" "down 0x0001 up 0x0000 "
  # The move there follows the release of the click, so it is sent; then only the press.
  check "press inside, release outside: only the press" \
    equals "$(grep -E '^(down|up|move) x=100 ' "$ev" | cut -d' ' -f1 | tr '\n' ' ')" "move down "
  check "nothing from outside the window" no_line "$ev" "x=(8|9)[0-9][0-9] "
}
