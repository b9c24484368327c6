#!/bin/bash
# The X11 driver's key reports, one table row per key or chord, on the US,
# German and French layouts: virtual key, scan code, extended bit, the text
# typed (code-page bytes; "-" also for the keys whose character the common
# layer's table gives, Ctrl combinations and the editing keys: the driver passes
# no text for them, tests/window/x11_keys_test.cpp checks their characters),
# dead-key and repeat flags. The expected values are what Windows reports for
# the same physical key. With "wayland" the same rows go to the Wayland driver
# on a headless sway, typed by the harness's input client on keymaps from the
# same evdev rules (tests/lib/wayland.sh); rows it cannot type are named below.
# Row: xdotool key arguments | tokens VK/SCAN/EXT/TEXT[/d][/r] of the last key-downs
# ("none": the row produces no key-down). A layout row switches with setxkbmap
# (Wayland: the input client's keymap).
. "$(dirname "$0")/../lib/desktop.sh"
# Argument 2: the input method (local, the default, or a server: ibus, fcitx5),
# or wayland and argument 3 the input client.
PROBE=$1 SESSION=${2:-local}
declare -A wayland_differs=(
  [key XF86Refresh]="the evdev rules' keymap has no key for XF86Refresh (a keyboard's Refresh key types XF86Reload, the row after); xdotool binds a spare X keycode for it, the input client presses only keys its keymap has"
  [key XF86Stop]="the evdev rules' keymap has no key for XF86Stop (a keyboard's Stop key types Cancel); xdotool binds a spare X keycode for it, the input client presses only keys its keymap has"
)
if [ "$SESSION" = wayland ]; then
  desktop_wayland_probe "$PROBE" "${3:?the input client}"
  OUT=$DESKTOP_WORK/probe.out
  # The marker click lands on the top window, clear of the child control.
  wayland_xdotool mousemove 60 60 || fail "the input client did not answer"
else
  need setxkbmap
  desktop_start keys_driver "$SESSION"
  OUT=$DESKTOP_WORK/probe.out
  desktop_probe "$OUT" 'x11 probe' "$PROBE" || fail "the probe did not start"
  xdotool mousemove 60 60
fi

tokens() {  # key-down reports of a block of probe lines, as VK/SCAN/EXT/TEXT[/d][/r]
    # A server that answers after the wait: the key came without text, its text
    # later on its own; the text is counted as the key's.
    awk '$1 == "KEY" && $3 == "down" {
        for (i = 4; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        if (f["late"] == 1 && n && vk[n] == f["vk"] && text[n] == "-") { text[n] = f["text"]; next }
        n++; vk[n] = f["vk"]; rest[n] = f["scan"] "/" f["ext"]; text[n] = f["text"]
        flags[n] = (f["dead"] == 1 ? "/d" : "") (f["rep"] == 1 ? "/r" : "")
    }
    END { for (i = 1; i <= n; i++) printf "%s%s/%s/%s%s", (i > 1 ? " " : ""), vk[i], rest[i], text[i], flags[i] }'
}

marks=0
key_row() {  # KEYS EXPECTED
    local keys=$1 expected=$2
    if [ "${keys#layout }" != "$keys" ]; then
        if [ "$SESSION" = wayland ]; then wayland_layout ${keys#layout } && wayland_sync; else setxkbmap ${keys#layout }; fi
        return 0
    fi
    if [ "$SESSION" = wayland ] && [ -n "${wayland_differs[$keys]:-}" ]; then
        echo "known difference on Wayland: $keys: ${wayland_differs[$keys]}"
        return 0
    fi
    press_row "$keys" || return 1
    # A keysym the keymap lacks (XF86Refresh, XF86Stop) is bound by xdotool to a
    # spare keycode for the one press and unbound right after; a busy machine can
    # let the unbinding reach the server before the press is looked up, and the
    # press has no keysym at all. Only then is the row pressed once more.
    if [ -z "$actual" ] && [ "$expected" != none ] && [ "$SESSION" != wayland ] && ! keymap_has "${keys#key }"; then
        echo "retry: $keys (no key-down: xdotool's own binding of the keysym raced the press)"
        press_row "$keys" || return 1
    fi
    n=$(echo "$expected" | wc -w)
    [ "$expected" = none ] && n=0
    got=$(echo "$actual" | tr ' ' '\n' | grep -v '^$' | tail -n "$n" | paste -sd' ')
    [ "$expected" = none ] && { got=$actual; expected=""; }
    check "$keys" equals "$got" "$expected"
}
keymap_has() {  # KEYSYM: the current keymap has a keycode for it
    xkbcomp -xkb "$DISPLAY" - 2>/dev/null | grep -qw -- "$1"
}
press_row() {  # KEYS: presses them, then the marker; the key-downs in between go to $actual
    local keys=$1
    start=$(wc -l <"$OUT")
    if [ "$SESSION" = wayland ]; then
        wayland_xdotool $keys click 2 || return 1
    else
        xdotool $keys
        xdotool click 2
    fi
    marks=$((marks + 1))
    desktop_wait_count "$OUT" 'PTR top up button=2' "$marks" || { echo "no marker after: $keys"; return 1; }
    actual=$(tail -n +$((start + 1)) "$OUT" | sed '/PTR top down button=2/,$d' | tokens)
}
desktop_rows key_row <<'TABLE'
# letters, digits, shifted and with Ctrl
key a                    | 41/1E/0/61
key shift+a              | 41/1E/0/41
key ctrl+a               | 41/1E/0/-
key ctrl+z               | 5A/2C/0/-
key ctrl+shift+m         | 4D/32/0/-
key 1                    | 31/02/0/31
key 0                    | 30/0B/0/30
key shift+2              | 32/03/0/40
key ctrl+1               | 31/02/0/-
key ctrl+shift+2         | 32/03/0/-
key ctrl+shift+6         | 36/07/0/-
key ctrl+shift+minus     | BD/0C/0/-
# punctuation (US positions)
key minus                | BD/0C/0/2D
key equal                | BB/0D/0/3D
key bracketleft          | DB/1A/0/5B
key bracketright         | DD/1B/0/5D
key backslash            | DC/2B/0/5C
key semicolon            | BA/27/0/3B
key apostrophe           | DE/28/0/27
key grave                | C0/29/0/60
key comma                | BC/33/0/2C
key period               | BE/34/0/2E
key slash                | BF/35/0/2F
key shift+slash          | BF/35/0/3F
key ctrl+bracketleft     | DB/1A/0/-
key ctrl+backslash       | DC/2B/0/-
key ctrl+bracketright    | DD/1B/0/-
# editing keys
key space                | 20/39/0/-
key ctrl+space           | 20/39/0/-
key Return               | 0D/1C/0/-
key shift+Return         | 0D/1C/0/-
key ctrl+Return          | 0D/1C/0/-
key BackSpace            | 08/0E/0/-
key ctrl+BackSpace       | 08/0E/0/-
key Tab                  | 09/0F/0/-
key shift+Tab            | 09/0F/0/-
key ctrl+Tab             | 09/0F/0/-
key Escape               | 1B/01/0/-
key shift+Escape         | 1B/01/0/-
# the extended keys
key Insert               | 2D/52/1/-
key Delete               | 2E/53/1/-
key Home                 | 24/47/1/-
key End                  | 23/4F/1/-
key Prior                | 21/49/1/-
key Next                 | 22/51/1/-
key Left                 | 25/4B/1/-
key Up                   | 26/48/1/-
key Right                | 27/4D/1/-
key Down                 | 28/50/1/-
key Control_R            | 11/1D/1/-
key Alt_R                | 12/38/1/-
key KP_Enter             | 0D/1C/1/-
key KP_Divide            | 6F/35/1/2F
key Print                | 2C/37/1/-
key ctrl+Pause           | 03/46/1/-
key Super_L              | 5B/5B/1/-
key Super_R              | 5C/5C/1/-
key Menu                 | 5D/5D/1/-
# not extended, though some look alike
key Shift_L              | 10/2A/0/-
key Shift_R              | 10/36/0/-
key Control_L            | 11/1D/0/-
key Alt_L                | 12/38/0/-
key Pause                | 13/45/0/-
key alt+Print            | 2C/54/0/-
key KP_Multiply          | 6A/37/0/2A
key KP_Subtract          | 6D/4A/0/2D
key KP_Add               | 6B/4E/0/2B
key F1                   | 70/3B/0/-
key F10                  | 79/44/0/-
key F11                  | 7A/57/0/-
key F12                  | 7B/58/0/-
key Scroll_Lock          | 91/46/0/-
# keypad with Num Lock off: the navigation keys, not extended
key KP_Home              | 24/47/0/-
key KP_Up                | 26/48/0/-
key KP_Prior             | 21/49/0/-
key KP_Left              | 25/4B/0/-
key KP_Begin             | 0C/4C/0/-
key KP_Right             | 27/4D/0/-
key KP_End               | 23/4F/0/-
key KP_Down              | 28/50/0/-
key KP_Next              | 22/51/0/-
key KP_Insert            | 2D/52/0/-
key KP_Delete            | 2E/53/0/-
# Num Lock on (extended itself): the same keys become digits
key Num_Lock             | 90/45/1/-
# Shift takes Num Lock back for the key: the navigation key after a Shift release
key shift+87             | 10/2A/0/- 23/4F/0/-
key KP_Home              | 67/47/0/37
key KP_Up                | 68/48/0/38
key KP_Prior             | 69/49/0/39
key KP_Left              | 64/4B/0/34
key KP_Begin             | 65/4C/0/35
key KP_Right             | 66/4D/0/36
key KP_End               | 61/4F/0/31
key KP_Down              | 62/50/0/32
key KP_Next              | 63/51/0/33
key KP_Insert            | 60/52/0/30
key KP_Delete            | 6E/53/0/2E
key Num_Lock             | 90/45/1/-
# Caps Lock: the lock state X keeps decides the letter's case
key Caps_Lock a Caps_Lock | 14/3A/0/- 41/1E/0/41 14/3A/0/-
# media and browser keys: the keys Windows' keyboard driver gives, extended, no
# character; other vendor keys no key message at all
key XF86AudioMute        | AD/20/1/-
key XF86AudioLowerVolume | AE/2E/1/-
key XF86AudioRaiseVolume | AF/30/1/-
key XF86AudioNext        | B0/19/1/-
key XF86AudioPrev        | B1/10/1/-
key XF86AudioStop        | B2/24/1/-
key XF86AudioPlay        | B3/22/1/-
key XF86Mail             | B4/6C/1/-
key XF86AudioMedia       | B5/6D/1/-
key XF86Back             | A6/6A/1/-
key XF86Forward          | A7/69/1/-
key XF86Refresh          | A8/67/1/-
key XF86Reload           | A8/67/1/-
key XF86Stop             | A9/68/1/-
key XF86Search           | AA/65/1/-
key XF86Favorites        | AB/66/1/-
key XF86HomePage         | AC/32/1/-
key XF86Calculator       | B7/21/1/-
key XF86MonBrightnessUp  | none
# auto-repeat: a second press without a release
keydown b sleep 1.5 keyup b | 42/30/0/62/r
layout de
key ISO_Level3_Shift+q   | 12/38/1/- 51/10/0/40
key ISO_Level3_Shift+e   | 12/38/1/- 45/12/0/80
key ctrl+alt+q           | 51/10/0/40
# Ctrl+Alt with Shift: the key's level with Shift and AltGr (X's lookup, kept alike on Wayland)
key ctrl+alt+shift+m     | 4D/32/0/BA
key ctrl+alt+m           | 4D/32/0/B5
key Caps_Lock udiaeresis Caps_Lock | 14/3A/0/- BA/1A/0/DC 14/3A/0/-
key shift+dead_acute e   | 10/2A/0/- DD/0D/0/60/d 45/12/0/E8
key dead_acute shift+e   | DD/0D/0/B4/d 10/2A/0/- 45/12/0/C9
key dead_acute e         | DD/0D/0/B4/d 45/12/0/E9
key dead_acute q         | DD/0D/0/B4/d 51/10/0/B471
key 49 space             | DC/29/0/5E/d 20/39/0/5E
key dead_acute space     | DD/0D/0/B4/d 20/39/0/B4
key z                    | 5A/15/0/7A
key y                    | 59/2C/0/79
key udiaeresis           | BA/1A/0/FC
key odiaeresis           | C0/27/0/F6
key adiaeresis           | DE/28/0/E4
key ssharp               | DB/0C/0/DF
key plus                 | BB/1B/0/2B
key numbersign           | BF/2B/0/23
key minus                | BD/35/0/2D
key less                 | E2/56/0/3C
key ctrl+udiaeresis      | BA/1A/0/-
layout fr
key a                    | 41/10/0/61
key q                    | 51/1E/0/71
key z                    | 5A/11/0/7A
key w                    | 57/2C/0/77
key m                    | 4D/27/0/6D
key comma                | BC/32/0/2C
key semicolon            | BE/33/0/3B
key colon                | BF/34/0/3A
key exclam               | DF/35/0/21
key ugrave               | C0/28/0/F9
key ampersand            | 31/02/0/26
key ISO_Level3_Shift+e   | 12/38/1/- 45/12/0/80
key 34 e                 | DD/1A/0/5E/d 45/12/0/EA
key shift+34 e           | 10/2A/0/- DD/1A/0/A8/d 45/12/0/EB
layout us
TABLE
[ "$SESSION" = wayland ] || desktop_screenshot keys_driver
checks_done
