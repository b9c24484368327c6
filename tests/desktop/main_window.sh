#!/bin/bash
# A main-style window through the whole layer: the messages its window
# procedure gets for keys (virtual key, lParam with scan code, extended and
# Alt-context bits, characters from TranslateMessage) on the US and German
# layouts, for the pointer (MK_* flags, packed client coordinates), its size
# (240x64 client, one WM_SIZE), and Alt+F4 ending it. Run with each input
# method (argument 3: local, ibus, fcitx5): a key that a server takes and
# hands back is still one press.
# Row: xdotool arguments | the last messages of the row, releases left out.
. "$(dirname "$0")/../lib/desktop.sh"
PROBE=$1
PEER_PROBE=$2
INPUT_METHOD=$3
need setxkbmap xwininfo
desktop_start main_window "$INPUT_METHOD"
OUT=$DESKTOP_WORK/main.out
desktop_probe "$OUT" 'layer probe' "$PROBE" main || fail "the probe did not start"
check "client size" equals "$(xwininfo -id "$WIN" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')" "240x64"
check "one WM_SIZE" equals "$(grep WM_SIZE "$OUT")" "MSG WM_SIZE 0 004000F0"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + 100)) $((Y + 30))
desktop_screenshot main_window

marks=0
message_row() {  # ACTIONS EXPECTED
    local actions=$1 expected=$2
    if [ "${actions#layout }" != "$actions" ]; then
        setxkbmap ${actions#layout }
        return 0
    fi
    start=$(wc -l <"$OUT")
    xdotool $actions
    # Relative moves: the rows below use coordinates inside the window.
    xdotool mousemove $((X + 100)) $((Y + 30)) click 2
    marks=$((marks + 1))
    desktop_wait_count "$OUT" 'MSG WM_MBUTTONUP' "$marks" || { echo "no marker after: $actions"; return 1; }
    # The marker's own move back (to 001E0064) and its middle click are not the row's.
    block=$(tail -n +$((start + 1)) "$OUT" | sed '/MSG WM_MBUTTONDOWN/,$d' | grep -v -e WM_KEYUP -e WM_SYSKEYUP \
        -e 'WM_MOUSEMOVE 0 001E0064' | sed 's/^MSG //')
    n=$(echo "$expected" | awk -F'; ' '{ print NF }')
    [ "$expected" = none ] && { n=1000; expected=""; }
    got=$(echo "$block" | grep -v '^$' | tail -n "$n" | paste -sd';' | sed 's/;/; /g')
    check "$actions" equals "$got" "$expected"
}
desktop_rows message_row <<TABLE
key a                     | WM_KEYDOWN 41 001E0001; WM_CHAR 61 001E0001
key shift+a               | WM_KEYDOWN 41 001E0001; WM_CHAR 41 001E0001
key ctrl+a                | WM_KEYDOWN 41 001E0001; WM_CHAR 1 001E0001
key space                 | WM_KEYDOWN 20 00390001; WM_CHAR 20 00390001
key ctrl+space            | WM_KEYDOWN 20 00390001; WM_CHAR 20 00390001
key Return                | WM_KEYDOWN D 001C0001; WM_CHAR D 001C0001
key ctrl+Return           | WM_KEYDOWN D 001C0001; WM_CHAR A 001C0001
key BackSpace             | WM_KEYDOWN 8 000E0001; WM_CHAR 8 000E0001
key ctrl+BackSpace        | WM_KEYDOWN 8 000E0001; WM_CHAR 7F 000E0001
key Tab                   | WM_KEYDOWN 9 000F0001; WM_CHAR 9 000F0001
key ctrl+Tab              | WM_KEYDOWN 11 001D0001; WM_KEYDOWN 9 000F0001
key Escape                | WM_KEYDOWN 1B 00010001; WM_CHAR 1B 00010001
key ctrl+bracketleft      | WM_KEYDOWN DB 001A0001; WM_CHAR 1B 001A0001
key ctrl+shift+2          | WM_KEYDOWN 32 00030001; WM_CHAR 0 00030001
key ctrl+3                | WM_KEYDOWN 11 001D0001; WM_KEYDOWN 33 00040001
key Multi_key apostrophe e | WM_KEYDOWN DE 00280001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
key alt+a                 | WM_SYSKEYDOWN 41 201E0001; WM_SYSCHAR 61 201E0001
key alt+shift+slash       | WM_SYSKEYDOWN BF 20350001; WM_SYSCHAR 3F 20350001
key F10                   | WM_SYSKEYDOWN 79 00440001
key KP_Enter              | WM_KEYDOWN D 011C0001; WM_CHAR D 011C0001
key ctrl+Pause            | WM_KEYDOWN 3 01460001; WM_CHAR 3 01460001
key Shift_R               | WM_KEYDOWN 10 00360001
key Control_R             | WM_KEYDOWN 11 011D0001
key Delete                | WM_KEYDOWN 2E 01530001
key Right                 | WM_KEYDOWN 27 014D0001
key KP_Right              | WM_KEYDOWN 27 004D0001
key Super_L               | WM_KEYDOWN 5B 015B0001
key XF86AudioMute         | WM_KEYDOWN AD 01200001
key XF86Back              | WM_KEYDOWN A6 016A0001
key XF86MonBrightnessUp   | none
layout de
key ISO_Level3_Shift+q    | WM_KEYDOWN 11 001D0001; WM_KEYDOWN 12 21380001; WM_KEYDOWN 51 20100001; WM_CHAR 40 20100001
key ISO_Level3_Shift+e    | WM_KEYDOWN 45 20120001; WM_CHAR 80 20120001
key ctrl+alt+q            | WM_KEYDOWN 51 20100001; WM_CHAR 40 20100001
key dead_acute e          | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
key 49 space              | WM_KEYDOWN DC 00290001; WM_DEADCHAR 5E 00290001; WM_KEYDOWN 20 00390001; WM_CHAR 5E 00390001
key dead_acute space      | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 20 00390001; WM_CHAR B4 00390001
keydown dead_acute keydown e keyup dead_acute keyup e | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
key z                     | WM_KEYDOWN 5A 00150001; WM_CHAR 7A 00150001
key ctrl+udiaeresis       | WM_KEYDOWN BA 001A0001; WM_CHAR 1B 001A0001
# AltGr is Ctrl+Alt: a click with it held carries MK_CONTROL, as with Ctrl
keydown ISO_Level3_Shift click 1 keyup ISO_Level3_Shift | WM_LBUTTONDOWN 9 001E0064; WM_LBUTTONUP 8 001E0064
keydown ctrl click 1 keyup ctrl | WM_LBUTTONDOWN 9 001E0064; WM_LBUTTONUP 8 001E0064
layout us
# pointer: flags after the event, client coordinates (x 100, y 30 is 001E0064)
click 1                   | WM_LBUTTONDOWN 1 001E0064; WM_LBUTTONUP 0 001E0064
click 3                   | WM_RBUTTONDOWN 2 001E0064; WM_RBUTTONUP 0 001E0064
keydown shift click 1 keyup shift | WM_LBUTTONDOWN 5 001E0064; WM_LBUTTONUP 4 001E0064
mousemove_relative 5 2    | WM_MOUSEMOVE 0 00200069
TABLE

# Dragged out of the window and released there: no move, no release.
start=$(wc -l <"$OUT")
xdotool mousedown 1 mousemove $((X + 500)) $((Y + 400)) mouseup 1 key b
desktop_wait_count "$OUT" 'MSG WM_CHAR 62' 1
check "drag outside" \
    equals "$(tail -n +$((start + 1)) "$OUT" | grep WM_LBUTTONDOWN | sed 's/^MSG //')|$(tail -n +$((start + 1)) "$OUT" | grep -c WM_LBUTTONUP) $(tail -n +$((start + 1)) "$OUT" | grep WM_MOUSEMOVE | grep -vc '001E0064')" "WM_LBUTTONDOWN 1 001E0064|0 0"

# Alt pressed here and released in another window must not stay down here:
# a stuck Alt would make every key a system key.
desktop_run "$DESKTOP_WORK/peer.out" "$PEER_PROBE"
desktop_wait_count "$DESKTOP_WORK/peer.out" '^READY' 1
PEER=$(desktop_window 'x11 probe')
focused=$(grep -c 'MSG WM_SETFOCUS' "$OUT")
xdotool windowfocus --sync "$WIN" keydown alt windowfocus --sync "$PEER" keyup alt windowfocus --sync "$WIN"
# Back in focus here, the Alt press before is reported (an input-method server answers it first).
desktop_wait_count "$OUT" 'MSG WM_SETFOCUS' $((focused + 1))
start=$(wc -l <"$OUT")
xdotool key c
desktop_wait_count "$OUT" 'MSG WM_CHAR 63' 1
check "Alt released elsewhere" \
    equals "$(tail -n +$((start + 1)) "$OUT" | grep -e WM_KEYDOWN -e WM_SYSKEYDOWN -e WM_CHAR -e WM_SYSCHAR | sed 's/^MSG //' | paste -sd'|')" "WM_KEYDOWN 43 002E0001|WM_CHAR 63 002E0001"

xdotool windowfocus --sync "$WIN" key alt+F4
desktop_wait_count "$OUT" '^QUIT' 1
check "Alt+F4 closes" equals "$(grep -e WM_CLOSE -e QUIT "$OUT" | paste -sd'|')" "MSG WM_CLOSE 0 00000000|QUIT"
checks_done
