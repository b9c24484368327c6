#!/usr/bin/env bash
# The same keys, the same datagrams on every platform: each row's datagrams
# (what the phone prints between two Home presses) are the X11 build's, written
# below. On wine the X11 build and then the Windows build under Wine run one
# after the other in the same namespace with the same stored values: the X11
# build must give the table, the Windows build what the X11 build gave. On
# wayland the Linux build on a headless sway must give the table. Rows where a
# platform is known to differ are named with the reason.
# A row "KEYS+then+KEY" presses KEY after the row (F10 puts Windows into menu
# mode); a row "de:KEYS" or "fr:KEYS" is typed on the German or French layout
# (X11: setxkbmap; Wayland: the input client's keymap, from the same evdev
# rules); rows named in row_actions are those xdotool actions with the pointer
# in the client area (x 100, y 30). A number is an X keycode (evdev code + 8).
# platforms: wine wayland
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
needs=()
[ "${1:-}" = wayland ] || needs=(setxkbmap)
program_scenario "$@" --needs "${needs[@]}"
[ -x "$LINUX_BUILD/quendra-km" ] || skip "no quendra-km in $LINUX_BUILD"

# ROW | the X11 build's datagrams, in order (;)
rows_table=$(cat <<'TABLE'
a | char 'a' 0x61 flags 0x00
shift+a | char 'A' 0x41 flags 0x03
ctrl+a | char '\x01' 0x01 flags 0x04
alt+a |
alt+shift+slash |
F10+then+Escape | char '\x1b' 0x1b flags 0x00
F1 |
BackSpace+then+Tab+then+Return | char '\b' 0x08 flags 0x00;char '\t' 0x09 flags 0x00;char '\r' 0x0d flags 0x00
KP_Enter | key 0x0d;char '\r' 0x0d flags 0x00
KP_Divide | key 0x6f;char '/' 0x2f flags 0x00
ctrl+Pause | key 0x03;char '\x03' 0x03 flags 0x04
Shift_R |
Control_R | key 0x11
Delete | key 0x2e
Right | key 0x27
Insert+then+a+then+Insert | key 0x2d;char 'a' 0x61 flags 0x80;key 0x2d
KP_Right |
Num_Lock+then+87+then+Num_Lock | key 0x90;char '1' 0x31 flags 0x20;key 0x90
Caps_Lock+then+a+then+Caps_Lock | char 'A' 0x41 flags 0x40
Super_L | key 0x5b
XF86AudioMute | key 0xad
XF86AudioLowerVolume | key 0xae
XF86AudioRaiseVolume | key 0xaf
XF86AudioPlay | key 0xb3
XF86AudioNext | key 0xb0
XF86Back | key 0xa6
XF86Reload | key 0xa8
XF86HomePage | key 0xac
XF86MonBrightnessUp |
click | down x=100 y=30 buttons 0x0001;up x=100 y=30 buttons 0x0000
shift+click | down x=100 y=30 buttons 0x0005;up x=100 y=30 buttons 0x0004
ctrl+click | down x=100 y=30 buttons 0x0009;up x=100 y=30 buttons 0x0008
de:altgr+click | key 0x12;down x=100 y=30 buttons 0x0009;up x=100 y=30 buttons 0x0008
de:dead_acute+then+e | char '\xe9' 0xe9 flags 0x00
de:dead_acute+then+space | char '\xb4' 0xb4 flags 0x00
de:49+then+a | char '\xe2' 0xe2 flags 0x00
de:dead_acute+then+q | char '\xb4' 0xb4 flags 0x00;char 'q' 0x71 flags 0x00
de:ISO_Level3_Shift+q | key 0x12;char '@' 0x40 flags 0x0c
de:z | char 'z' 0x7a flags 0x00
fr:a | char 'a' 0x61 flags 0x00
fr:shift+ampersand | char '1' 0x31 flags 0x03
fr:ISO_Level3_Shift+e | key 0x12;char '\x80' 0x80 flags 0x0c
fr:dead_circumflex+then+e | char '\xea' 0xea flags 0x00
TABLE
)
key_rows=()
declare -A x11_gives=()
while IFS='|' read -r row want; do
  row=${row% } want=${want# }
  key_rows+=("$row")
  x11_gives[$row]=$want
done <<<"$rows_table"

declare -A row_actions=(
  [click]="click 1"
  [shift+click]="keydown shift click 1 keyup shift"
  [ctrl+click]="keydown ctrl click 1 keyup ctrl"
  [altgr+click]="keydown ISO_Level3_Shift click 1 keyup ISO_Level3_Shift"
)
# The Windows build under Wine against the X11 build.
declare -A wine_differs=(
  [F10+then+Escape]="Windows enters menu mode on F10, so the Escape after it only leaves the menu; the X11 layer has no menu mode and sends Escape as a character"
  [ctrl+Pause]="Wine 8 reports Ctrl+Pause as Pause with no character; Windows reports VK_CANCEL (0x03, extended) and the character 0x03, as the X11 build sends"
  [XF86Reload]="Wine 8's key table lacks XF86Reload (a real keyboard's Refresh key) and gives VK 0, extended; Windows gives VK_BROWSER_REFRESH 0xA8, as the X11 build sends"
  [XF86HomePage]="Wine 8's key table lacks XF86HomePage and gives VK 0, extended; Windows gives VK_BROWSER_HOME 0xAC, as the X11 build sends"
  [XF86MonBrightnessUp]="Wine 8 gives every vendor key it does not know VK 0, extended, which the main window forwards; on Windows the brightness keys reach no program, as the X11 build sends nothing"
  [de:altgr+click]="Wine 8 has no key for ISO_Level3_Shift, so AltGr gives no fake Ctrl and no VK_MENU; Windows gives AltGr as Ctrl+Alt: its right Alt (extended) goes as key 0x12 and the click carries MK_CONTROL 0x0008, as the X11 build sends"
  [de:ISO_Level3_Shift+q]="Wine 8 has no key for ISO_Level3_Shift: no VK_MENU and no Ctrl+Alt in the character's flags; Windows sends key 0x12 (right Alt, extended) and flags 0x0c with '@', as the X11 build"
  [fr:ISO_Level3_Shift+e]="Wine 8 has no key for ISO_Level3_Shift: no VK_MENU and no Ctrl+Alt in the character's flags; Windows sends key 0x12 (right Alt, extended) and flags 0x0c with the euro sign, as the X11 build"
  [de:dead_acute+then+space]="Wine composes through X's compose table, which gives an apostrophe for acute + Space; a German Windows layout types the acute accent 0xb4 itself, as the X11 build"
  [de:dead_acute+then+q]="Wine types nothing for an accent that does not combine with the letter (X's compose drops both); Windows types the accent and the letter, as the X11 build"
)
# The Wayland build against the table: none differs (the driver takes the X11
# build's key tables, and the keymap is from the same evdev rules).
declare -A wayland_differs=()

set_layout() {  # L
  if [ "$PLATFORM" = wayland ]; then wayland_layout "$1" && wayland_sync; else setxkbmap "$1"; fi
}

type_rows() {  # SIM-LOG WINDOW OUT CLIENT-X CLIENT-Y
  local row mark keys actions layout
  : >"$3"
  for row in "${key_rows[@]}"; do
    win_focus "$2"
    keys=${row#[a-z][a-z]:}
    layout=${row%%:*}
    [ "$keys" = "$row" ] || set_layout "$layout"
    actions=${row_actions[$keys]:-key ${keys//+then+/ }}
    # Pointer rows: the pointer waits in the client area before the first Home.
    [ -z "${row_actions[$keys]:-}" ] || pointer_to $(($4 + 100)) $(($5 + 30))
    mark=$(wc -l <"$1")
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    mark=$(wc -l <"$1")
    if [ "$PLATFORM" = wayland ]; then wayland_xdotool $actions; else xdotool $actions; fi
    sentinel "$1" "$mark" Home 24 || { echo "$row | no sentinel" >>"$3"; continue; }
    echo "$row | $(tail -n +"$((mark + 1))" "$1" | grep -v -e '^keepalive$' -e '^key 0x24$' | paste -sd';')" >>"$3"
    [ "$keys" = "$row" ] || set_layout us
  done
}

# What a run gave for ROW (empty: nothing between the Home presses).
gave() {  # ROW FILE
  local line
  while IFS= read -r line; do
    [[ $line == "$1 | "* ]] && { echo "${line#"$1 | "}"; return; }
  done <"$2"
}

store_preset
store_write "" "$MAC" "" 2   # the Linux build's store, the same values
case $PLATFORM in
wine) builds=(x11 windows) ;;
*) builds=("$PLATFORM") ;;
esac
for build in "${builds[@]}"; do
  platform=$([ "$build" = windows ] && echo wine || echo "$build")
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

for build in "${builds[@]}"; do
  [ -s "$ARTIFACTS/keys-$build.txt" ] || continue
  for row in "${key_rows[@]}"; do
    got=$(gave "$row" "$ARTIFACTS/keys-$build.txt")
    case $build in
    windows)
      want=$(gave "$row" "$ARTIFACTS/keys-x11.txt") reason=${wine_differs[$row]:-} ;;
    wayland)
      want=${x11_gives[$row]} reason=${wayland_differs[$row]:-} ;;
    *)
      want=${x11_gives[$row]} reason="" ;;
    esac
    if [ -n "$reason" ]; then
      echo "known difference: $row: X11 '$want', $build '$got': $reason"
    else
      check "$build: key row '$row' gives the X11 build's datagrams" equals "$got" "$want"
    fi
  done
done
[ "$PLATFORM" != wine ] || [ ! -s "$ARTIFACTS/keys-x11.txt" ] || [ ! -s "$ARTIFACTS/keys-windows.txt" ] ||
  paste -d'\n' "$ARTIFACTS/keys-x11.txt" "$ARTIFACTS/keys-windows.txt" >"$ARTIFACTS/keys-side-by-side.txt"
checks_done
