#!/usr/bin/env bash
# The same keys, the same datagrams: the Windows build under Wine and the X11
# build, one after the other in the same namespace with the same stored
# values. The key rows of the X11 desktop tests' main-window table (US
# layout); each row's datagrams are what the phone prints between two Home
# presses. Rows where Wine is known to differ from Windows are named with the
# reason. A row "KEYS+then+KEY" presses KEY after the row (F10 puts Windows
# into menu mode).
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"
[ -x "$LINUX_BUILD/quendra-km" ] || { echo "skipped: no quendra-km in $LINUX_BUILD" >&2; exit 77; }

key_rows=(a shift+a ctrl+a alt+a alt+shift+slash F10+then+Escape KP_Enter ctrl+Pause Shift_R Control_R Delete Right
          KP_Right Super_L XF86AudioMute)
declare -A differs=(
  [F10+then+Escape]="Windows enters menu mode on F10, so the Escape after it only leaves the menu; the X11 layer has no menu mode and sends Escape as a character"
  [ctrl+Pause]="Wine 8 reports Ctrl+Pause as Pause with no character; Windows reports VK_CANCEL (0x03, extended) and the character 0x03, as the X11 build sends"
  [XF86AudioMute]="Windows and Wine report the mute key as VK_VOLUME_MUTE (0xAD, extended), which the main window forwards; the X11 layer gives media keys no key message"
)
type_rows() {  # SIM-LOG WINDOW OUT
  local row mark
  : >"$3"
  for row in "${key_rows[@]}"; do
    xs_focus "$2"
    mark=$(wc -l <"$1")
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    mark=$(wc -l <"$1")
    xdotool key ${row//+then+/ }
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    echo "$row | $(tail -n +"$((mark + 1))" "$1" | grep -v -e '^keepalive$' -e '^key 0x24$' | paste -sd';')" >>"$3"
  done
}

store_preset
store_write "" "$MAC" "" 2   # the X11 build's store, the same values
for build in x11 windows; do
  sim_start "$ARTIFACTS/sim-keys-$build.log" || fail "the simulator did not start"
  client_start "$ARTIFACTS/client-keys-$build.log" "$([ "$build" = x11 ] && echo x11 || echo wine)" ||
    fail "the $build build did not start"
  if log_in "keys-$build" 0; then
    type_rows "$ARTIFACTS/sim-keys-$build.log" "$MAIN_ID" "$ARTIFACTS/keys-$build.txt"
    close_main
    client_status 15 >/dev/null
  else
    check "$build build reaches the main window for the key table" false
  fi
  sim_stop
done
if [ -s "$ARTIFACTS/keys-x11.txt" ] && [ -s "$ARTIFACTS/keys-windows.txt" ]; then
  paste -d'\n' "$ARTIFACTS/keys-x11.txt" "$ARTIFACTS/keys-windows.txt" >"$ARTIFACTS/keys-side-by-side.txt"
  for row in "${key_rows[@]}"; do
    x=$(grep -F -m1 "$row | " "$ARTIFACTS/keys-x11.txt" | sed 's/^[^|]*| //')
    w=$(grep -F -m1 "$row | " "$ARTIFACTS/keys-windows.txt" | sed 's/^[^|]*| //')
    if [ -n "${differs[$row]:-}" ]; then
      echo "known difference: $row: X11 '$x', Windows build under Wine '$w': ${differs[$row]}"
    else
      check "key row '$row' gives the same datagrams" equals "$w" "$x"
    fi
  done
fi
checks_done
