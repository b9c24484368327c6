#!/bin/bash
# An input-method server that answers late: its XIM process is stopped while
# keys are typed and continued after the layer's wait for an answer ran out.
# A key given up on is reported once, without characters, and stays given up;
# the server's late answer (the key handed back, or text committed) adds only
# characters, after that key, with that key's lParam. Argument 2: ibus, fcitx5.
# Row: steps joined by " / " (xdotool arguments, "stop" and "continue" the
# server, "wait SECS") | the row's messages, releases and moves left out.
. "$(dirname "$0")/../lib/desktop.sh"
PROBE=$1
INPUT_METHOD=$2
need setxkbmap pgrep
desktop_start late_input_method "$INPUT_METHOD"
OUT=$DESKTOP_WORK/main.out
desktop_probe "$OUT" 'layer probe' "$PROBE" main || fail "the probe did not start"
XIM_PID=$(im_xim_pid) || fail "no XIM process of $INPUT_METHOD"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + 100)) $((Y + 30))

marks=0
late_row() {  # STEPS EXPECTED
    local steps=$1 expected=$2 step start got
    if [ "${steps#layout }" != "$steps" ]; then
        setxkbmap ${steps#layout }
        return 0
    fi
    start=$(wc -l <"$OUT")
    while read -r step; do
        case $step in
        stop) kill -STOP "$XIM_PID" ;;
        continue) kill -CONT "$XIM_PID" ;;
        wait\ *) sleep "${step#wait }" ;;
        *) xdotool $step ;;
        esac
    done < <(echo "$steps" | sed 's| / |\n|g')
    kill -CONT "$XIM_PID"
    xdotool mousemove $((X + 100)) $((Y + 30)) click 2
    marks=$((marks + 1))
    desktop_wait_count "$OUT" 'MSG WM_MBUTTONUP' "$marks" || { echo "no marker after: $steps"; return 1; }
    got=$(tail -n +$((start + 1)) "$OUT" | sed '/MSG WM_MBUTTONDOWN/,$d' | grep -v -e WM_KEYUP -e WM_SYSKEYUP \
        -e WM_MOUSEMOVE | sed 's/^MSG //' | grep -v '^$' | paste -sd';' | sed 's/;/; /g')
    check "$steps" equals "$got" "$expected"
}
# The wait for an answer is 1 s; "wait 2" lets it run out.
desktop_rows late_row <<TABLE
# prompt answers first: the server hands back a key it does not use
key a                                      | WM_KEYDOWN 41 001E0001; WM_CHAR 61 001E0001
# handed back late: the key when the wait ran out, its character with the answer
stop / key a / wait 2 / continue / wait 0.5 | WM_KEYDOWN 41 001E0001; WM_CHAR 61 001E0001
# a later key typed before the late answers: each key once, characters in order
stop / key a / wait 2 / key b / continue / wait 0.5 | WM_KEYDOWN 41 001E0001; WM_CHAR 61 001E0001; WM_KEYDOWN 42 00300001; WM_CHAR 62 00300001
layout de
# a dead key the server composes: prompt, with Space (the accent alone), late
key dead_acute e                           | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
key 49 space                | WM_KEYDOWN DC 00290001; WM_DEADCHAR 5E 00290001; WM_KEYDOWN 20 00390001; WM_CHAR 5E 00390001
stop / key dead_acute / wait 2 / continue / key space | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 20 00390001; WM_CHAR B4 00390001
stop / key dead_acute e / wait 2 / continue / wait 0.5 | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
# the dead key given up, the server composing it with the Space typed after
stop / key 49 / wait 2 / continue / key space | WM_KEYDOWN DC 00290001; WM_DEADCHAR 5E 00290001; WM_KEYDOWN 20 00390001; WM_CHAR 5E 00390001
# both keys given up, a third typed before the server catches up: its commit goes with that key
stop / key dead_acute e / wait 2 / key b / continue / wait 0.5 | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_KEYDOWN 42 00300001; WM_CHAR E9 00300001; WM_CHAR 62 00300001
# the server hands back the release of the key after a dead key before it commits
# for that key's press: the key given up, the commit typed once, after it
stop / key dead_acute / wait 2 / key q / continue / wait 0.5 | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 51 00100001; WM_CHAR B4 00100001; WM_CHAR 71 00100001
stop / key dead_acute / wait 2 / key e / continue / wait 0.5 | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 45 00120001; WM_CHAR E9 00120001
stop / key dead_acute / wait 2 / key space / continue / wait 0.5 | WM_KEYDOWN DD 000D0001; WM_DEADCHAR B4 000D0001; WM_KEYDOWN 20 00390001; WM_CHAR B4 00390001
layout us
TABLE
# A long burst while the server is stopped: more keys than the layer keeps in
# flight or remembers; each is still reported once and types once, in order.
burst=$(printf 'abcdefghij%.0s' 1 2 3 4 5 6 7 8)
start=$(wc -l <"$OUT")
kill -STOP "$XIM_PID"
xdotool type --delay 5 "$burst"
sleep 2
kill -CONT "$XIM_PID"
xdotool key space
desktop_wait_count "$OUT" 'MSG WM_CHAR 20 ' 1 || echo "no Space after the burst"
tail -n +$((start + 1)) "$OUT" | sed '/MSG WM_CHAR 20 /,$d' >"$DESKTOP_WORK/burst.out"
check "a burst of ${#burst} keys: one key-down each" \
    equals "$(grep 'MSG WM_KEYDOWN' "$DESKTOP_WORK/burst.out" | grep -vc 'MSG WM_KEYDOWN 20 ')" "${#burst}"
check "a burst of ${#burst} keys: each types once, in order" \
    equals "$(awk '$2 == "WM_CHAR" { print $3 }' "$DESKTOP_WORK/burst.out" | while read -r code; do printf "\\x$code"; done)" "$burst"

desktop_screenshot late_input_method
checks_done
