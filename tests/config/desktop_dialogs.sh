#!/usr/bin/env bash
# The two dialogs on a real X server: the first-run path, the stored-values
# path and a cancel, typed through XTest; screenshots go to ARTIFACTS.
# Usage: desktop_dialogs.sh DEMO ARTIFACTS
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
demo=$1
artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/quendra-desktop-XXXXXX)
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  xvfb_stop
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$work/out" ] && sed 's/^/demo: /' "$work/out" >&2; exit 1; }

export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/presets
mkdir -p "$XDG_CONFIG_HOME"
key_dir="$XDG_CONFIG_HOME/Quendra/Brevant Resource Sharing"

xvfb_start "$work" 1024x768 || fail "Xvfb did not start"

# wait_window NAME: prints the id of the mapped top-level named exactly NAME.
wait_window() { xvfb_wait_window "$1" 10 || fail "no window \"$1\""; }
# focus_window NAME: waits for it, gives it the keyboard focus, lets it settle.
focus_window() {
  local id
  id=$(wait_window "$1")
  timeout 10 xdotool windowfocus --sync "$id" || fail "no focus for $id"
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
  c=$(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | head -n1 || true)
  [ -n "$c" ] || fail "no control $1 on screen"
  echo "$c"
}
click() { xdotool mousemove --window "$(control "$1")" 4 4 click 1; sleep 0.2; }
keys() { xdotool key --delay 30 "$@"; sleep 0.2; }
type_text() { xdotool type --delay 30 "$1"; sleep 0.2; }
shot() { xvfb_shot root "$artifacts/$1.png" || fail "screenshot $1"; }
start_demo() {
  "$demo" >"$work/out" 2>&1 &
  demo_pid=$!
}
wait_demo() {
  for _ in $(seq 100); do
    kill -0 "$demo_pid" 2>/dev/null || { wait "$demo_pid" || fail "demo exit status $?"; demo_pid=""; return 0; }
    sleep 0.1
  done
  fail "demo did not end"
}
expect_out() { grep -qF -- "$1" "$work/out" || fail "expected output: $1"; }
# value NAME: the stored value as hex bytes
value() { od -An -v -tx1 "$key_dir/$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
size() { stat -c %s "$key_dir/$1"; }

# ---- First run: nothing stored; choose MAC by keyboard, confirm with Enter.
start_demo
focus_window "IP Phone Configuration"
shot 01-config-first-run
expect_out "loaded: nothing"
# The first focus is on "E164 Value" (not checked); Down moves to and checks
# "MAC Address"; Tab skips the disabled OK: Cancel, E164 edit, MAC edit.
keys Down Tab Tab Tab
type_text "00:11:22:33:44:5"
shot 02-config-mac-incomplete
keys Return
sleep 0.3
xdotool search --onlyvisible --name "^IP Phone Configuration\$" >/dev/null || fail "Enter closed the dialog while OK was disabled"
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
done >"$work/props"
if grep -q "Secret12" "$work/props"; then fail "the password is in an X property"; fi
keys Return
wait_demo
expect_out "configuration: method '2' e164 '' mac '00:11:22:33:44:55' ip ''"
expect_out "store: done"
expect_out "password: 8 characters"
[ "$(size E164) $(size "MAC Address") $(size "IP Address") $(size "Search Method")" = "25 18 256 2" ] ||
  fail "stored sizes"
[ "$(value "Search Method")" = "32 00" ] || fail "Search Method is $(value "Search Method")"
[ "$(value "MAC Address")" = "30 30 3a 31 31 3a 32 32 3a 33 33 3a 34 34 3a 35 35 00" ] || fail "MAC Address"

# ---- Stored values: the dialog opens with them; switch to IP by mouse.
start_demo
focus_window "IP Phone Configuration"
shot 05-config-stored-values
expect_out "loaded: method '2' e164 '' mac '00:11:22:33:44:55' ip ''"
click 1002
click 1010
type_text "10.0.0.7"
shot 06-config-ip-typed
click 1
wait_gone "IP Phone Configuration"
focus_window "IP Phone Password Entry"
keys Escape
wait_demo
expect_out "configuration: method '3' e164 '' mac '00:11:22:33:44:55' ip '10.0.0.7'"
expect_out "password: cancelled"
[ "$(value "Search Method")" = "33 00" ] || fail "Search Method is $(value "Search Method")"

# ---- Cancel: nothing is stored.
before=$(value "IP Address")
start_demo
focus_window "IP Phone Configuration"
click 1008
type_text "4930"
keys Escape
wait_demo
expect_out "configuration: cancelled"
[ "$(value "IP Address")" = "$before" ] || fail "cancel changed the store"
[ "$(value E164)" = "$(printf '00 %.0s' $(seq 25) | sed 's/ $//')" ] || fail "cancel stored E164"

echo "desktop dialogs: passed; screenshots in $artifacts"
