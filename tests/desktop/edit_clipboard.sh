#!/bin/bash
# An edit of the configuration dialog: typing, selection with Shift+keys and
# with the mouse, and the CLIPBOARD selection both ways, against a second X
# client (x11_probe: F5 puts "probe clip café" on the clipboard, F6 reads it).
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
PEER_PROBE=$2
DIALOG_TITLE='IP Phone Configuration'
need xwininfo
desktop_start edit_clipboard local

PEER_OUT=$DESKTOP_WORK/peer.out
desktop_run "$PEER_OUT" "$PEER_PROBE"
desktop_wait_count "$PEER_OUT" '^READY' 1 || fail "peer did not start"
PEER=$(desktop_window 'x11 probe')
dialog_open config || fail "no dialog"

peer_key() {  # peer_key KEY EXPECTED-LINE-PATTERN: the peer's answer to F5 or F6
    local n
    n=$(grep -c "^$2" "$PEER_OUT")
    xdotool windowfocus --sync "$PEER" key "$1"
    desktop_wait_count "$PEER_OUT" "^$2" $((n + 1))
    grep "^$2" "$PEER_OUT" | tail -n1
    xdotool windowfocus --sync "$DIALOG_WIN"
}

edit_text() {  # what the edit holds, as the dialog reads it when asked (Enter ends the dialog)
    xdotool key Return
    dialog_finished >/dev/null
    grep '^TEXT 1008' "$DIALOG_OUT" | tail -n1
}

dialog_rows <<'TABLE'
click:1008 a space b space c  | DLG COMMAND 1008 300; DLG COMMAND 1008 300; DLG COMMAND 1008 300; DLG COMMAND 1008 300; DLG COMMAND 1008 300; STATE focus=1008 checks=000 ok=1
shift+Home ctrl+c             | STATE focus=1008 checks=000 ok=1
TABLE
check "copy to another client" equals "$(peer_key F6 CLIPGET)" "CLIPGET 1 6120622063"
peer_key F5 CLIPSET >/dev/null
dialog_rows <<'TABLE'
# paste from another client, converted to the code page (é is E9)
End ctrl+v                    | DLG COMMAND 1008 300; STATE focus=1008 checks=000 ok=1
shift+Home ctrl+c             | STATE focus=1008 checks=000 ok=1
TABLE
check "pasted and copied back" equals "$(peer_key F6 CLIPGET)" "CLIPGET 1 612062206370726F626520636C697020636166E9"
dialog_rows <<'TABLE'
Home shift+Right shift+Right ctrl+x | DLG COMMAND 1008 300; STATE focus=1008 checks=000 ok=1
TABLE
check "cut" equals "$(peer_key F6 CLIPGET)" "CLIPGET 1 6120"
dialog_rows <<'TABLE'
ctrl+z                        | DLG COMMAND 1008 300; STATE focus=1008 checks=000 ok=1
Home Right shift+End Delete   | DLG COMMAND 1008 300; STATE focus=1008 checks=000 ok=1
TABLE

# Mouse selection: press at the left edge, drag past the right edge, copy.
EDIT=$(xdotool search --classname '^1008$' | head -n1)
read -r EX EY EW EH < <(xwininfo -id "$EDIT" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
xdotool mousemove $((EX + 2)) $((EY + EH / 2)) mousedown 1 mousemove $((EX + EW / 2)) $((EY + EH / 2)) \
    mousemove $((EX + EW - 2)) $((EY + EH / 2)) mouseup 1 key ctrl+c
check "mouse selection copied" equals "$(peer_key F6 CLIPGET)" "CLIPGET 1 61"

# A text longer than the edit, dragged past its right edge: the edit holds the
# capture, and each move out there takes in one more character.
LONG=0123456789abcdefghijklmnopqrstuvwxyz
xdotool key ctrl+a
xdotool type "$LONG"
xdotool key Home
drag_copy() {  # MOVES: press at the left edge, MOVES moves past the right edge, release, copy; the length
    local k
    sleep 0.6  # the edit takes double clicks: this press must not be the second of one
    xdotool mousemove $((EX + 2)) $((EY + EH / 2)) mousedown 1
    for ((k = 1; k <= $1; k++)); do xdotool mousemove $((EX + EW + 10 * k)) $((EY + EH / 2)); done
    xdotool mouseup 1 key ctrl+c
    peer_key F6 CLIPGET | awk '{ print length($3) / 2 }'
}
four=$(drag_copy 4)
eight=$(drag_copy 8)
check "four more moves past the edge, four more characters (from $four)" equals "$eight" $((four + 4))
desktop_screenshot edit_clipboard
check "text after the edits" \
    equals "$(edit_text)" "TEXT 1008 $(printf '%s' "$LONG" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
checks_done
