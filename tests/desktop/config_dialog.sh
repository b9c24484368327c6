#!/bin/bash
# The configuration dialog's template through the layer: first focus, Tab and
# Shift+Tab over the tab stops (a disabled OK skipped), arrows inside the radio
# group, the three radios exclusive across the group box (as the dialog keeps
# them), Enter with the default button disabled and enabled, Escape, typing
# and Enter in an edit. Screenshots: config_first, config_typed. Argument 2 is
# the input method (local, ibus, fcitx5): Tab and Backspace act once under each.
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
CURSOR_PROBE=$3
DIALOG_TITLE='IP Phone Configuration'
desktop_start config_dialog "$2"

dialog_open config || fail "no dialog"
check "first focus" equals "$(grep '^DLG INITDIALOG' "$DIALOG_OUT")" "DLG INITDIALOG focus=1000"
# What a window manager is told: an owned, modal, topmost dialog of fixed size without a close box.
OWNER=$(xdotool search --name '^layer probe$' | head -n1)
check "owner" \
    equals "$(xprop -id "$DIALOG_WIN" WM_TRANSIENT_FOR)" "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$OWNER")"
check "dialog type" \
    equals "$(xprop -id "$DIALOG_WIN" _NET_WM_WINDOW_TYPE)" "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"
check "modal and topmost" \
    equals "$(xprop -id "$DIALOG_WIN" _NET_WM_STATE)" "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MODAL, _NET_WM_STATE_ABOVE"
check "no close, no maximize, no resize (Motif functions)" \
    equals "$(( $(xprop -id "$DIALOG_WIN" _MOTIF_WM_HINTS | awk -F'= ' '{ split($2, v, ", "); print v[2] }') & (0x20 | 0x10 | 0x2) ))" 0
check "min = max size" \
    equals "$(xprop -id "$DIALOG_WIN" WM_NORMAL_HINTS | awk '/minimum size/ { a = $(NF-2) " by " $NF } /maximum size/ { b = $(NF-2) " by " $NF } END { print a "|" b }')" "$DIALOG_W by $DIALOG_H|$DIALOG_W by $DIALOG_H"
# The program's identity (the owner's class and icon), and the class cursors.
check "the owner's class, the dialog's own instance" \
    equals "$(xprop -id "$DIALOG_WIN" WM_CLASS)" 'WM_CLASS(STRING) = "Dialog", "LayerProbe"'
check "icon, process and machine" \
    equals "$(xprop -id "$DIALOG_WIN" _NET_WM_ICON | grep -c '^_NET_WM_ICON(CARDINAL) = ')|$(
    xprop -id "$DIALOG_WIN" _NET_WM_PID | awk '{ print $3 }')|$(
    xprop -id "$DIALOG_WIN" WM_CLIENT_MACHINE | grep -cF "\"$(hostname)\"")" "1|$DESKTOP_LAST_PID|1"
cursor_over() {  # ID: the cursor shown over a control's centre
    xdotool mousemove $(dialog_control "$1")
    sleep 0.1
    "$CURSOR_PROBE"
}
check "I-beam over an edit, arrow over a button and the dialog" \
    equals "$(cursor_over 1008)|$(cursor_over 1)|$(xdotool mousemove $((DIALOG_X + 3)) $((DIALOG_Y + 3)); sleep 0.1; "$CURSOR_PROBE")" "text|default|default"
check "edits carry no name" equals "$(for id in 1008 1009 1010; do xprop -id "$(xdotool search --classname "^$id\$")" WM_NAME | sed 's/.*= //; s/^"//; s/"$//'; done | paste -sd'|')" "||"
desktop_screenshot config_first
dialog_rows <<'TABLE'
# the first tab stop, unchecked as it was: focus given by the dialog clicks no radio
Tab                 | STATE focus=2 checks=000 ok=0
Tab                 | STATE focus=1008 checks=000 ok=0
Tab Tab             | STATE focus=1010 checks=000 ok=0
Tab                 | STATE focus=1000 checks=000 ok=0
shift+Tab           | STATE focus=1010 checks=000 ok=0
Tab                 | STATE focus=1000 checks=000 ok=0
# arrows move inside the group of 1000 and 1001, wrap, and click
Down                | DLG COMMAND 1001 0; STATE focus=1001 checks=010 ok=0
Down                | DLG COMMAND 1000 0; STATE focus=1000 checks=100 ok=0
Up                  | DLG COMMAND 1001 0; STATE focus=1001 checks=010 ok=0
# 1002 lies past the group box: its click unchecks the others all the same
click:1002          | DLG COMMAND 1002 0; STATE focus=1002 checks=001 ok=0
click:1000          | DLG COMMAND 1000 0; STATE focus=1000 checks=100 ok=0
# Tab into the group lands on its checked radio
Tab shift+Tab       | STATE focus=1000 checks=100 ok=0
click:1001 Tab shift+Tab | DLG COMMAND 1001 0; STATE focus=1001 checks=010 ok=0
# Enter with the default button disabled: nothing
Return              | STATE focus=1001 checks=010 ok=0
# a radio once checked keeps the tab stop it got (BM_SETCHECK adds WS_TABSTOP)
Tab                 | STATE focus=1002 checks=010 ok=0
Tab                 | STATE focus=2 checks=010 ok=0
TABLE
# Capture: Cancel pressed and dragged off the dialog is drawn as before the
# press (the button sees the pointer leave), and its release there clicks nothing.
need compare
CANCEL=$(xdotool search --classname '^2$' | head -n1)
xvfb_shot "$CANCEL" "$DESKTOP_WORK/cancel-rest.png"
xdotool mousemove $(dialog_control 2) mousedown 1
xvfb_shot "$CANCEL" "$DESKTOP_WORK/cancel-pressed.png"
xdotool mousemove $((DIALOG_X + DIALOG_W + 40)) $((DIALOG_Y + DIALOG_H + 40))
sleep 0.2
xvfb_shot "$CANCEL" "$DESKTOP_WORK/cancel-away.png"
xdotool mouseup 1
differs() { compare -metric AE "$DESKTOP_WORK/cancel-rest.png" "$DESKTOP_WORK/cancel-$1.png" null: 2>&1; }
check "pressed Cancel looks pressed" equals "$([ "$(differs pressed)" != 0 ] && echo 1)" 1
check "dragged off, it looks as before the press" equals "$(differs away)" 0
dialog_rows <<'TABLE'
# that release clicked nothing; a radio pressed and released off the dialog is not clicked either
Tab shift+Tab       | STATE focus=2 checks=010 ok=0
press:1002 away release | STATE focus=1002 checks=010 ok=0
Tab                 | STATE focus=2 checks=010 ok=0
Tab 1 2             | DLG COMMAND 1008 300; DLG COMMAND 1008 300; STATE focus=1008 checks=010 ok=1
BackSpace           | DLG COMMAND 1008 300; STATE focus=1008 checks=010 ok=1
TABLE
desktop_screenshot config_typed
xdotool key Return
check "Enter with OK enabled" equals "$(dialog_finished)" "RESULT 1"
check "texts on OK" \
    equals "$(grep -e '^DLG COMMAND 1 ' -e '^TEXT' "$DIALOG_OUT" | paste -sd'|')" "DLG COMMAND 1 0|TEXT 1008 31|TEXT 1009 -|TEXT 1010 -"

# Escape is Cancel; Enter on a focused push button clicks that button.
dialog_open config || fail "no dialog"
xdotool key Escape
check "Escape" equals "$(dialog_finished)" "RESULT 2"
dialog_open config || fail "no dialog"
xdotool key Tab Return
check "Enter on Cancel" equals "$(dialog_finished)" "RESULT 2"
check "Cancel clicked" equals "$(grep -c '^DLG COMMAND 2 0' "$DIALOG_OUT")" 1

# Xft.dpi scales the dialog font and so, through the dialog units, the whole dialog.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:	144'
width96=$DIALOG_W
dialog_open config || fail "no dialog"
check "wider at 144 dpi than 1.3 x the width at 96 dpi" equals "$([ $((DIALOG_W * 10)) -gt $((width96 * 13)) ] && echo 1 || echo 0)" 1
desktop_screenshot config_144dpi
xdotool key Escape
dialog_finished >/dev/null
checks_done
