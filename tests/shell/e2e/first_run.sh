#!/usr/bin/env bash
# A first run by MAC: what it stores, the main window's size and identity,
# keys, characters and the pointer at the phone, closing; then a second run
# that opens with what the first stored.
# platforms: x11 wayland weston mutter kwin wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

# Keys, moves and clicks into the focused main window whose client area
# starts at (WX, WY), then what the phone saw of them. The phone's lines
# after the course go to EVENTS.
main_window_course() {  # SIM-LOG EVENTS WX WY
  local log=$1 ev=$2 wx=$3 wy=$4 mark i
  sentinel "$log" 0 End 23
  mark=$(wc -l <"$log")
  press x Left Delete KP_Enter Caps_Lock a Caps_Lock
  key_combo shift
  press b
  key_combo shift+c
  for i in 1 2 3 4 5 6; do pointer_to $((wx + 10 * i)) $((wy + 20)); sleep 0.05; done
  pointer_button click
  sleep 0.1
  pointer_to $((wx + 100)) $((wy + 40))
  sleep 0.1
  pointer_button press
  sleep 0.1
  pointer_to 900 700
  pointer_button release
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

[ "$PLATFORM" = wine ] && registry clear >/dev/null
sim_start "$ARTIFACTS/sim-first.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-first.log" || fail "the program did not start"
if log_in first 1; then
  if [ "$PLATFORM" != wine ]; then
    store="$XDG_CONFIG_HOME/$STORE_FOLDER"
    check "first run stores the four values with their whole field sizes" \
      equals "$(stat -c %s "$store/E164" "$store/MAC Address" "$store/IP Address" "$store/Search Method" 2>/dev/null | tr '\n' ' ')" "25 18 256 2 "
    check "the stored MAC is the text typed, then zeros" \
      equals "$(tr -d '\0' <"$store/MAC Address")" "$MAC"
    check "the stored search method is '2'" equals "$(od -An -tx1 "$store/Search Method" | tr -d ' ')" "3200"
  else
    values=$(registry show)
    echo "$values" >"$ARTIFACTS/registry-first.log"
    check "the store wrote four REG_SZ values of 25, 18, 256 and 2 bytes under HKCU" \
      equals "$(echo "$values" | sed -nE 's/^HKCU (E164|MAC Address|IP Address|Search Method) ([A-Z_a-z]+) ([0-9]+).*/\2 \3/p' | tr '\n' ' ')" "REG_SZ 25 REG_SZ 18 REG_SZ 256 REG_SZ 2 "
    check "the stored MAC is the text typed" has_line "$ARTIFACTS/registry-first.log" "^HKCU MAC Address REG_SZ 18 $MAC\$"
    check "the stored search method is '2'" has_line "$ARTIFACTS/registry-first.log" "^HKCU Search Method REG_SZ 2 2\$"
    check "nothing was written under HKLM" has_line "$ARTIFACTS/registry-first.log" "^HKLM missing\$"
  fi
  check "the search went out by MAC" has_line "$ARTIFACTS/sim-first.log" "^search mac"
  if [ "$PLATFORM" != wine ]; then
    check "client area is the phone's 240x64 display" equals "$(win_size "$MAIN_ID")" "240x64"
    # kwin's 150 %: drawn at the fractional size, not at 2 and scaled down.
    [ "$PLATFORM" = kwin ] && check "at 150 % the main window's buffer is 360x96" \
      equals "$(win_buffer "$MAIN_ID")" "360x96"
  else
    check "the outer window is 246x89: a 240x64 client area in Wine's frame" equals "$(xs_size "$MAIN_ID")" "246x89"
  fi
  win_shot "$MAIN_ID" "$ARTIFACTS/first-main-window.png"
  if [ "$PLATFORM" = x11 ]; then
    wm_class=$(desktop_wm_class)
    check "the main window's WM_CLASS matches the desktop entry's StartupWMClass" \
      bash -c "xprop -id $MAIN_ID WM_CLASS | grep -qF '\"$wm_class\"'"
    check "the main window carries the program's identity" identity_ok "$MAIN_ID"
    check "the window carries its 32x32 and 16x16 icons" \
      equals "$(xprop -id "$MAIN_ID" -notype 32c _NET_WM_ICON | tr -d ',' | awk '{n = $3 * $4; print $3 "x" $4, $(n + 5) "x" $(n + 6)}')" "32x32 16x16"
  fi

  read -r wx wy < <(main_origin "$MAIN_ID")
  win_focus "$MAIN_ID"
  pointer_to $((wx + 200)) $((wy + 50))   # park the pointer in the window first
  ev=$ARTIFACTS/sim-first-events.log
  main_window_course "$ARTIFACTS/sim-first.log" "$ev" "$wx" "$wy"
  check "the event lines are exactly these" equals "$(wc -l <"$ev")" "15"
  # Alt+'?' is swallowed (accelerator) and Alt+x is a system key: nothing goes.
  mark=$(wc -l <"$ARTIFACTS/sim-first.log")
  win_focus "$MAIN_ID"
  key_combo alt+question
  key_combo alt+x
  sentinel "$ARTIFACTS/sim-first.log" "$mark" Home 24
  check "Alt+'?' and Alt+x send nothing" \
    equals "$(tail -n +"$((mark + 1))" "$ARTIFACTS/sim-first.log" | grep -vc -e '^keepalive$' -e '^key 0x24$')" "0"
  if [ "$PLATFORM" = x11 ]; then
    # Whatever resizes the window, it snaps back to the phone's display size.
    xdotool windowsize "$MAIN_ID" 400 300
    check "a resized window snaps back to 240x64" size_becomes "$MAIN_ID" 240x64
  fi
  close_main
  check "closing the window ends the program with 0" equals "$(client_status)" "0"
else
  check "first run reaches the main window" false
  win_shot root "$ARTIFACTS/first-failure.png"
fi
sim_stop

# ---- A second run opens with the stored values ----
sim_start "$ARTIFACTS/sim-second.log" || fail "the simulator did not start"
client_start "$ARTIFACTS/client-second.log" || fail "the program did not start"
if log_in second 0; then
  check "the stored values open the dialog: Enter goes on, the search is by MAC" \
    has_line "$ARTIFACTS/sim-second.log" "^search mac \"$MAC\"$"
  win_focus "$MAIN_ID"
  press Right
  netns_wait_line "$ARTIFACTS/sim-second.log" '^key 0x27$' 5
  check "Right arrives" has_line "$ARTIFACTS/sim-second.log" "^key 0x27$"
  close_main
  check "the second run ends with 0" equals "$(client_status)" "0"
else
  check "second run reaches the main window" false
  win_shot root "$ARTIFACTS/second-failure.png"
fi
sim_stop
checks_done
