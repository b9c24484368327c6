#!/usr/bin/env bash
# The two dialogs on a real X server: the first-run path, the stored-values
# path and a cancel, typed through XTest; screenshots go to ARTIFACTS.
# Usage: desktop_dialogs.sh DEMO ARTIFACTS
. "$(dirname "$0")/../lib/desktop.sh"
demo=$1
DESKTOP_ARTIFACTS=$2
desktop_start config_dialogs local
out=$DESKTOP_WORK/demo.out
key_dir="$XDG_CONFIG_HOME/Quendra/Brevant Resource Sharing"

# focus_window NAME: waits for it, gives it the keyboard focus, lets it settle.
focus_window() {
  local id
  id=$(desktop_window "$1") || fail "no window \"$1\""
  xdotool windowfocus --sync "$id" || fail "no focus for $id"
  sleep 0.3
}
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\" still shown"
}
# control ID: the X window of control ID in the dialog on screen (only one is).
control() {
  local c
  c=$(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | head -n1)
  [ -n "$c" ] || fail "no control $1 on screen"
  echo "$c"
}
click() { xdotool mousemove --window "$(control "$1")" 4 4 click 1; sleep 0.2; }
keys() { xdotool key --delay 30 "$@"; sleep 0.2; }
type_text() { xdotool type --delay 30 "$1"; sleep 0.2; }
shot() { xvfb_shot root "$DESKTOP_ARTIFACTS/$1.png" || fail "screenshot $1"; }
start_demo() { desktop_run "$out" "$demo"; }
wait_demo() {
  desktop_wait_exit "$DESKTOP_LAST_PID" 10
  local status=$?
  [ "$status" = 0 ] || fail "demo exit status $status"
}
shown() { xvfb_wait_window "$1" 1 >/dev/null; }  # NAME
printed() { grep -qxF -- "$1" "$out" || { echo "   the demo did not print '$1'" >&2; return 1; }; }  # LINE
# value NAME: the stored value as hex bytes
value() { od -An -v -tx1 "$key_dir/$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
size() { stat -c %s "$key_dir/$1"; }

# ---- First run: nothing stored; choose MAC by keyboard, confirm with Enter.
start_demo
focus_window "IP Phone Configuration"
shot 01-config-first-run
check "nothing stored: nothing loaded" printed "loaded: nothing"
# The first focus is on "E164 Value" (not checked); Down moves to and checks
# "MAC Address"; Tab skips the disabled OK: Cancel, E164 edit, MAC edit.
keys Down Tab Tab Tab
type_text "00:11:22:33:44:5"
shot 02-config-mac-incomplete
keys Return
sleep 0.3
check "Enter does nothing while OK is disabled" shown "IP Phone Configuration"
type_text "5"
shot 03-config-mac-complete
keys Return
wait_gone "IP Phone Configuration"
focus_window "IP Phone Password Entry"
# The caret is already in the password edit.
type_text "Secret12"
shot 04-password-typed
# The password appears in no window name or property.
for w in $(xwininfo -root -tree | grep -o '^ *0x[0-9a-f]*' | tr -d ' '); do
  xprop -id "$w" 2>/dev/null
done >"$DESKTOP_WORK/props"
check "the password is in no X property" no_line "$DESKTOP_WORK/props" "Secret12"
keys Return
wait_demo
check "the dialog answers MAC and the address typed" \
  printed "configuration: method '2' e164 '' mac '00:11:22:33:44:55' ip ''"
check "the values are stored" printed "store: done"
check "the password dialog answers the password" printed "password: 8 characters"
check "stored sizes" \
  equals "$(size E164) $(size "MAC Address") $(size "IP Address") $(size "Search Method")" "25 18 256 2"
check "Search Method is '2'" equals "$(value "Search Method")" "32 00"
check "MAC Address" equals "$(value "MAC Address")" "30 30 3a 31 31 3a 32 32 3a 33 33 3a 34 34 3a 35 35 00"

# ---- Stored values: the dialog opens with them; switch to IP by mouse.
start_demo
focus_window "IP Phone Configuration"
shot 05-config-stored-values
check "the stored values load" printed "loaded: method '2' e164 '' mac '00:11:22:33:44:55' ip ''"
click 1002
click 1010
type_text "10.0.0.7"
shot 06-config-ip-typed
click 1
wait_gone "IP Phone Configuration"
focus_window "IP Phone Password Entry"
keys Escape
wait_demo
check "the dialog answers IP and the address typed" \
  printed "configuration: method '3' e164 '' mac '00:11:22:33:44:55' ip '10.0.0.7'"
check "Escape cancels the password dialog" printed "password: cancelled"
check "Search Method is '3'" equals "$(value "Search Method")" "33 00"

# ---- Cancel: nothing is stored.
before=$(value "IP Address")
start_demo
focus_window "IP Phone Configuration"
click 1008
type_text "4930"
keys Escape
wait_demo
check "Escape cancels the configuration dialog" printed "configuration: cancelled"
check "a cancel keeps the stored address" equals "$(value "IP Address")" "$before"
check "a cancel stores no E164" equals "$(value E164)" "$(printf '00 %.0s' $(seq 25) | sed 's/ $//')"
checks_done
