#!/usr/bin/env bash
# The same keys, the same datagrams: the Windows build under Wine and the X11
# build, one after the other in the same namespace with the same stored
# values. The key rows of the X11 desktop tests' main-window table (US
# layout); each row's datagrams are what the phone prints between two Home
# presses. Rows where Wine is known to differ from Windows are named with the
# reason. A row "KEYS+then+KEY" presses KEY after the row (F10 puts Windows
# into menu mode); a row "de:KEYS" is typed on the German layout; rows named
# in row_actions are those xdotool actions with the pointer in the client area
# (x 100, y 30).
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@" --needs setxkbmap
[ -x "$LINUX_BUILD/quendra-km" ] || skip "no quendra-km in $LINUX_BUILD"

key_rows=(a shift+a ctrl+a alt+a alt+shift+slash F10+then+Escape KP_Enter ctrl+Pause Shift_R Control_R Delete Right
          KP_Right Super_L
          XF86AudioMute XF86AudioLowerVolume XF86AudioRaiseVolume XF86AudioPlay XF86AudioNext XF86Back XF86Reload
          XF86HomePage XF86MonBrightnessUp
          click ctrl+click de:altgr+click
          de:dead_acute+then+e de:dead_acute+then+space de:49+then+a de:dead_acute+then+q
          de:ISO_Level3_Shift+q)
declare -A row_actions=(
  [click]="click 1"
  [ctrl+click]="keydown ctrl click 1 keyup ctrl"
  [altgr+click]="keydown ISO_Level3_Shift click 1 keyup ISO_Level3_Shift"
)
declare -A differs=(
  [F10+then+Escape]="Windows enters menu mode on F10, so the Escape after it only leaves the menu; the X11 layer has no menu mode and sends Escape as a character"
  [ctrl+Pause]="Wine 8 reports Ctrl+Pause as Pause with no character; Windows reports VK_CANCEL (0x03, extended) and the character 0x03, as the X11 build sends"
  [XF86Reload]="Wine 8's key table lacks XF86Reload (a real keyboard's Refresh key) and gives VK 0, extended; Windows gives VK_BROWSER_REFRESH 0xA8, as the X11 build sends"
  [XF86HomePage]="Wine 8's key table lacks XF86HomePage and gives VK 0, extended; Windows gives VK_BROWSER_HOME 0xAC, as the X11 build sends"
  [XF86MonBrightnessUp]="Wine 8 gives every vendor key it does not know VK 0, extended, which the main window forwards; on Windows the brightness keys reach no program, as the X11 build sends nothing"
  [de:altgr+click]="Wine 8 has no key for ISO_Level3_Shift, so AltGr gives no fake Ctrl and no VK_MENU; Windows gives AltGr as Ctrl+Alt: its right Alt (extended) goes as key 0x12 and the click carries MK_CONTROL 0x0008, as the X11 build sends"
  [de:ISO_Level3_Shift+q]="Wine 8 has no key for ISO_Level3_Shift: no VK_MENU and no Ctrl+Alt in the character's flags; Windows sends key 0x12 (right Alt, extended) and flags 0x0c with '@', as the X11 build"
  [de:dead_acute+then+space]="Wine composes through X's compose table, which gives an apostrophe for acute + Space; a German Windows layout types the acute accent 0xb4 itself, as the X11 build"
  [de:dead_acute+then+q]="Wine types nothing for an accent that does not combine with the letter (X's compose drops both); Windows types the accent and the letter, as the X11 build"
)
type_rows() {  # SIM-LOG WINDOW OUT CLIENT-X CLIENT-Y
  local row mark keys actions
  : >"$3"
  for row in "${key_rows[@]}"; do
    xs_focus "$2"
    keys=${row#de:}
    [ "$keys" = "$row" ] || setxkbmap de
    actions=${row_actions[$keys]:-key ${keys//+then+/ }}
    # Pointer rows: the pointer waits in the client area before the first Home.
    [ -z "${row_actions[$keys]:-}" ] || xdotool mousemove --sync $(($4 + 100)) $(($5 + 30))
    mark=$(wc -l <"$1")
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    mark=$(wc -l <"$1")
    xdotool $actions
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    echo "$row | $(tail -n +"$((mark + 1))" "$1" | grep -v -e '^keepalive$' -e '^key 0x24$' | paste -sd';')" >>"$3"
    [ "$keys" = "$row" ] || setxkbmap us
  done
}

store_preset
store_write "" "$MAC" "" 2   # the X11 build's store, the same values
for build in x11 windows; do
  platform=$([ "$build" = x11 ] && echo x11 || echo wine)
  sim_start "$ARTIFACTS/sim-keys-$build.log" || fail "the simulator did not start"
  client_start "$ARTIFACTS/client-keys-$build.log" "$platform" || fail "the $build build did not start"
  if log_in "keys-$build" 0; then
    # The X11 build's X window is its client area; Wine draws its frame around it.
    read -r wx wy < <(main_origin "$MAIN_ID" "$platform")
    type_rows "$ARTIFACTS/sim-keys-$build.log" "$MAIN_ID" "$ARTIFACTS/keys-$build.txt" "$wx" "$wy"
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
