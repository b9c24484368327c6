# Rows against a layer_probe dialog: run xdotool actions, click the dialog's
# empty corner (the probe prints MARK, then the state at the next idle
# moment), and compare what the row printed. Sourced after lib.sh.

# dialog_open MODE ARGS...: start the probe, wait for its dialog, focus it.
dialog_open() {
    DIALOG_OUT=$DESKTOP_WORK/$1.out
    desktop_run "$DIALOG_OUT" "$LAYER_PROBE" "$@"
    desktop_wait_count "$DIALOG_OUT" '^STATE' 1 || { echo "no dialog"; cat "$DIALOG_OUT.err"; exit 1; }
    DIALOG_WIN=$(desktop_window "$DIALOG_TITLE")
    [ -n "$DIALOG_WIN" ] || { echo "no dialog window"; exit 1; }
    xdotool windowfocus --sync "$DIALOG_WIN"
    eval "$(xdotool getwindowgeometry --shell "$DIALOG_WIN")"
    DIALOG_X=$X DIALOG_Y=$Y DIALOG_W=$WIDTH DIALOG_H=$HEIGHT
    DIALOG_MARKS=0
}

# dialog_control ID: screen centre of a control, by its WM_CLASS instance (the id).
dialog_control() {
    local id
    id=$(xdotool search --classname "^$1\$" | head -n1)
    # xwininfo: xdotool's geometry of a child window adds the parent offset twice.
    xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print int(x + w / 2), int(y + h / 2) }'
}

# dialog_rows: rows "actions | expected" on stdin; expected is the row's DLG/TEXT lines
# and its final STATE, joined by "; ". "click:ID" clicks a control; "press:ID" presses
# the left button over it, "away" moves the pointer off the dialog, "release" lets go.
dialog_rows() { desktop_rows _dialog_row; }
_dialog_row() {  # ACTIONS EXPECTED
    local actions=$1 expected=$2 start got a
    start=$(wc -l <"$DIALOG_OUT")
    for a in $actions; do
        case "$a" in
        click:*) xdotool mousemove $(dialog_control "${a#click:}") click 1 ;;
        press:*) xdotool mousemove $(dialog_control "${a#press:}") mousedown 1 ;;
        away) xdotool mousemove $((DIALOG_X + DIALOG_W + 40)) $((DIALOG_Y + DIALOG_H + 40)) ;;
        release) xdotool mouseup 1 ;;
        *) xdotool key --delay 20 "$a" ;;
        esac
    done
    xdotool mousemove $((DIALOG_X + 3)) $((DIALOG_Y + DIALOG_H - 3)) click 1
    DIALOG_MARKS=$((DIALOG_MARKS + 1))
    desktop_wait_count "$DIALOG_OUT" '^MARK' "$DIALOG_MARKS" || { echo "no mark after: $actions"; return 1; }
    for i in $(seq 1 100); do
        tail -n +$((start + 1)) "$DIALOG_OUT" | sed -n '/^MARK/,$p' | grep -q '^STATE' && break
        sleep 0.05
    done
    got=$(tail -n +$((start + 1)) "$DIALOG_OUT" | awk '
        /^MARK/ { marked = 1; next }
        /^STATE/ { if (marked) { last = $0; exit } next }
        !marked && (/^DLG/ || /^TEXT/) { out = out sep $0; sep = "; " }
        END { print out (out != "" ? "; " : "") last }')
    desktop_check "$actions" "$expected" "$got"
}

dialog_finished() {  # waits for RESULT, answers its line
    desktop_wait_count "$DIALOG_OUT" '^RESULT' 1
    grep '^RESULT' "$DIALOG_OUT"
}
