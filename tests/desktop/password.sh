#!/bin/bash
# The password dialog: typed characters reach the dialog, the edit shows one
# ● (U+25CF) each (screenshot password_typed), copy and cut are refused, and the
# password appears in no X property of any window (root included) and never
# on the CLIPBOARD selection; dead keys compose in it, and none of their key
# events stays in the layer once the dialog is gone. Argument 3 is the input
# method the session runs (local, ibus, fcitx5): the field composes with Xlib's
# local one whatever it is.
. "$(dirname "$0")/../lib/desktop.sh"
LAYER_PROBE=$1
PEER_PROBE=$2
DIALOG_TITLE='IP Phone Password Entry'
SECRET=s3cr3t-Pa55
need xprop xwininfo setxkbmap
desktop_start password "$3"

PEER_OUT=$DESKTOP_WORK/peer.out
desktop_run "$PEER_OUT" "$PEER_PROBE"
desktop_wait_count "$PEER_OUT" '^READY' 1 || fail "peer did not start"
PEER=$(desktop_window 'x11 probe')
# The peer owns the clipboard first, so a refused copy leaves its text there.
xdotool windowfocus --sync "$PEER" key F5
desktop_wait_count "$PEER_OUT" '^CLIPSET' 1

dialog_open password "$SECRET" || fail "no dialog"
check "first focus" equals "$(grep '^DLG INITDIALOG' "$DIALOG_OUT")" "DLG INITDIALOG focus=1"
dialog_rows <<'TABLE'
Tab Tab                                   | STATE focus=1011 checks=000 ok=1
s 3 c r 3 t minus shift+p a 5 5           | STATE focus=1011 checks=000 ok=1
shift+Home ctrl+c ctrl+x End              | STATE focus=1011 checks=000 ok=1
TABLE
desktop_screenshot password_typed

xdotool windowfocus --sync "$PEER" key F6
desktop_wait_count "$PEER_OUT" '^CLIPGET' 1
check "copy refused: the clipboard keeps the peer's text" \
    equals "$(grep '^CLIPGET' "$PEER_OUT")" "CLIPGET 1 70726F626520636C697020636166E9"

leaks=0
for w in root $(xwininfo -root -tree | awk '$1 ~ /^0x/ { print $1 }'); do
    if [ "$w" = root ]; then props=$(xprop -root 2>/dev/null); else props=$(xprop -id "$w" 2>/dev/null); fi
    if printf '%s' "$props" | grep -q -e "$SECRET" -e 's3cr3t'; then
        leaks=$((leaks + 1))
        echo "password in the properties of $w"
    fi
done
check "windows whose properties hold the password" equals "$leaks" 0

xdotool windowfocus --sync "$DIALOG_WIN" key Return
check "the dialog got the password (and printed only a comparison)" \
    equals "$(desktop_wait_count "$DIALOG_OUT" '^PASSWORD' 1; grep '^PASSWORD' "$DIALOG_OUT")" "PASSWORD length=11 match=1"
check "nothing printed it" equals "$(cat "$DIALOG_OUT" "$DIALOG_OUT.err" "$PEER_OUT" | grep -c s3cr3t)" 0

# Dead keys compose in the password field as in any edit (Xlib's local input
# method): on a German layout, acute + e is one 0xE9.
setxkbmap de
dialog_open password $'\xe9t\xe9' || fail "no dialog"
dialog_rows <<'TABLE'
Tab Tab dead_acute e t dead_acute e       | STATE focus=1011 checks=000 ok=1
TABLE
xdotool windowfocus --sync "$DIALOG_WIN" key Return
check "an accented password composes" \
    equals "$(desktop_wait_count "$DIALOG_OUT" '^PASSWORD' 1; grep '^PASSWORD' "$DIALOG_OUT")" "PASSWORD length=3 match=1"
check "once the dialog is gone the layer holds none of its key events" \
    equals "$(desktop_wait_count "$DIALOG_OUT" '^KEYS' 1; grep '^KEYS' "$DIALOG_OUT")" "KEYS held=0"
setxkbmap us
if [ -n "$IM_KEY_LOG" ]; then
    # The server logs every key it is sent: none of the password's, only the Tabs before it.
    check "the input-method server saw no key typed into the password field" \
        equals "$(grep -cE 'KeyEvent: Key\((s|3|c|r|t|minus|P|a|5|e|dead_acute|Return) ' "$IM_KEY_LOG")" 0
    check "the server did see keys (the check above can fail)" \
        equals "$(grep -qE 'KeyEvent: Key\(Tab ' "$IM_KEY_LOG" && echo 1 || echo 0)" 1
fi
checks_done
