#!/usr/bin/env bash
# The Windows program as a user meets it: quendra-km.exe under Wine and a
# private Xvfb, in a network namespace of its own (its prefix's wineserver
# started there and checked), against the Linux build's quendra-phone-sim in
# another, driven by keys: under Wine a dialog's controls are no X windows,
# only top-level windows can be found, by caption.
# Usage: wine_e2e.sh WIN-BUILD LINUX-BUILD [ARTIFACT-DIR [SCENARIO...]]   (root; exits 77 to skip)
#   scenarios: guard first second preset nophone busyport keys dpi endsession minimised
#              (all by default, in this order)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
win=$(cd "${1:?windows build dir}" && pwd)
linux=$(cd "${2:?linux build dir}" 2>/dev/null && pwd) || { echo "skipped: no Linux build at $2" >&2; exit 77; }
artifacts=${3:-$win/artifacts/wine-e2e}
shift $(($# < 3 ? $# : 3))
scenarios=" ${*:-guard first second preset nophone busyport keys dpi endsession minimised} "
want() { [[ $scenarios == *" $1 "* ]]; }
client_exe=$win/quendra-km.exe
values_exe=$win/tests/wine/registry_values.exe
sim_bin=$linux/quendra-phone-sim

. "$top/tests/net/netns.sh"
. "$top/tests/shell/e2e/xsession.sh"
. "$top/tests/shell/e2e/checks.sh"
. "$here/wine.sh"

netns_require
wine_require
for tool in Xvfb xdotool xwininfo setxkbmap /usr/bin/import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -f "$client_exe" ] && [ -f "$values_exe" ] || { echo "skipped: build quendra-km.exe first" >&2; exit 77; }
[ -x "$sim_bin" ] || { echo "skipped: no quendra-phone-sim in $linux" >&2; exit 77; }

netns_init
netns_on_exit xs_stop
WINE_STATE=$win/wine   # the ready prefix is made once per build folder
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log
export LC_ALL=C.UTF-8


title="Quendra K&M Client - Version 1.03"
mac="00:1A:2b:3C:4d:5E"
password="desk-pw"
client_addr=10.79.0.1 phone_addr=10.79.0.2
netns_pair km "$client_addr/24" phone "$phone_addr/24" || { echo "FAIL: namespaces"; exit 1; }
xs_start 1024x768 || { echo "FAIL: Xvfb"; exit 1; }
echo "display $DISPLAY"

# ---- 0. The guard: a prefix whose server runs elsewhere is refused ----
if want guard; then
  # A prefix whose wineserver was started in the phone's namespace: the client
  # would broadcast from there. And a prefix with no server at all.
  WINE_PREFIX=$(wine_prefix "$WINE_STATE" "$NETNS_PREFIX-elsewhere")
  netns_on_exit "_wine_end '$WINE_STATE' '$WINE_PREFIX'; rm -rf '$WINE_PREFIX'"
  check "no server: refused" bash -c ". '$here/wine.sh'; ! wine_guard '$WINE_PREFIX' '$(netns_name km)' 2>/dev/null"
  (wine_env "$WINE_STATE" "$WINE_PREFIX" && exec ip netns exec "$(netns_name phone)" "$WINESERVER" -p </dev/null >/dev/null 2>&1)
  check "the server is found by its socket" bash -c ". '$here/wine.sh'; wine_server_pid '$WINE_PREFIX' >/dev/null"
  wine_start km 30 "$artifacts/guard-client.log" "$WINE64" "$client_exe" 2>"$artifacts/guard-refusal.log"
  check "a server in another namespace: the client is refused" equals "$?" "1"
  check "the refusal names the namespaces" has_line "$artifacts/guard-refusal.log" "refused: .*runs in namespace '$(netns_name phone)', not '$(netns_name km)'"
  check "the refused client never started" test ! -e "$artifacts/guard-client.log"
  _wine_end "$WINE_STATE" "$WINE_PREFIX"
fi

wine_in_namespace km || { echo "FAIL: no wineserver in the client's namespace"; exit 1; }
echo "prefix $WINE_PREFIX"

sim_pid="" sim_out=""
start_sim() {  # LOG ARGS...
  sim_out=$1; shift
  netns_spawn phone 120 "$sim_out" "$sim_bin" --address "$phone_addr" --mac "$mac" --e164 4711 \
    --password "$password" --width 240 --height 64 --flags 3 --name "Desk 1" "$@"
  sim_pid=$NETNS_PID
  netns_wait_line "$sim_out" '^ready' 10
}
stop_sim() { [ -n "$sim_pid" ] && netns_stop "$sim_pid"; sim_pid=""; }

# The registry helper, in the client's prefix (it opens no socket).
registry() { (wine_env "$WINE_STATE" "$WINE_PREFIX" && timeout 30 "$WINE64" "$values_exe" "$@" | tr -d '\r'); }

client_exit=""
start_client() {  # LOG
  client_exit=$NETNS_TMP/client-exit.$RANDOM
  rm -f "$client_exit"
  wine_start km 120 "$1" sh -c '"$1" "$2"; echo $? >"$3"' sh "$WINE64" "$client_exe" "$client_exit" ||
    { echo "   the guard refused the client" >&2; return 1; }
}

# Exit status of the client, waiting at most SECS.
client_status() {  # SECS
  local i limit=$(($1 * 10))
  for ((i = 0; i < limit; i++)); do
    [ -s "$client_exit" ] && break
    sleep 0.1
  done
  if [ -s "$client_exit" ]; then cat "$client_exit"; else echo "timeout"; fi
}

# Config dialog -> password dialog -> main window, by keys only; leaves its id in main_id.
# First run: focus starts on the unchecked E164 radio; Down checks MAC Address,
# three Tabs reach its edit (OK is disabled and skipped; Cancel, the E164 edit).
main_id=""
log_in() {  # SHOT-PREFIX FIRST-RUN
  local prefix=$1 first=$2 dlg pw
  dlg=$(xs_wait_window "IP Phone Configuration" 40) || { echo "   no configuration dialog" >&2; return 1; }
  xs_focus "$dlg"
  if [ "$first" = 1 ]; then
    xdotool key Down Tab Tab Tab
    xdotool type --delay 30 "$mac"
  fi
  sleep 0.3
  xs_shot "$dlg" "$artifacts/$prefix-config-dialog.png"
  xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) || { echo "   no password dialog" >&2; return 1; }
  xs_focus "$pw"
  xdotool type --delay 30 "$password"
  sleep 0.3
  xs_shot "$pw" "$artifacts/$prefix-password-dialog.png"
  xdotool key Return
  main_id=$(xs_wait_window "$title" 40) || { echo "   no main window" >&2; return 1; }
  sleep 0.5
}


# Wine draws the frame itself (no window manager): the X window is the outer
# window, the client area starts at the left border and below the caption.
client_origin() {  # ID CLIENT-W CLIENT-H -> "X Y"
  local x y w h
  read -r x y < <(xs_origin "$1")
  read -r w h < <(xs_size "$1" | tr x ' ')
  local border=$(((w - $2) / 2))
  echo $((x + border)) $((y + h - $3 - border))
}

close_main() {
  xs_focus "$main_id"
  xdotool key alt+F4
}

# ---- 1. First run, by MAC: the registry, the size, keys, characters, pointer ----
if want first; then
registry clear >/dev/null
start_sim "$artifacts/sim-first.log"
start_client "$artifacts/client-first.log"
if log_in first 1; then
  values=$(registry show)
  echo "$values" >"$artifacts/registry-first.log"
  check "the store wrote four REG_SZ values of 25, 18, 256 and 2 bytes under HKCU" \
    equals "$(echo "$values" | sed -nE 's/^HKCU (E164|MAC Address|IP Address|Search Method) ([A-Z_a-z]+) ([0-9]+).*/\2 \3/p' | tr '\n' ' ')" "REG_SZ 25 REG_SZ 18 REG_SZ 256 REG_SZ 2 "
  check "the stored MAC is the text typed" has_line "$artifacts/registry-first.log" "^HKCU MAC Address REG_SZ 18 $mac\$"
  check "the stored search method is '2'" has_line "$artifacts/registry-first.log" "^HKCU Search Method REG_SZ 2 2\$"
  check "nothing was written under HKLM" has_line "$artifacts/registry-first.log" "^HKLM missing\$"
  check "the search went out by MAC" has_line "$artifacts/sim-first.log" "^search mac"
  check "the outer window is 246x89: a 240x64 client area in Wine's frame" equals "$(xs_size "$main_id")" "246x89"
  xs_shot "$main_id" "$artifacts/first-main-window.png"

  read -r wx wy < <(client_origin "$main_id" 240 64)
  xs_focus "$main_id"
  xdotool mousemove --sync $((wx + 200)) $((wy + 50))
  ev=$artifacts/sim-first-events.log
  main_window_course "$artifacts/sim-first.log" "$ev" "$wx" "$wy"
  check "the event lines are exactly these" equals "$(wc -l <"$ev")" "15"
  mark=$(wc -l <"$artifacts/sim-first.log")
  xs_focus "$main_id"
  xdotool key alt+question
  xdotool key alt+x
  sentinel "$artifacts/sim-first.log" "$mark" Home 24
  check "Alt+'?' and Alt+x send nothing" \
    equals "$(tail -n +"$((mark + 1))" "$artifacts/sim-first.log" | grep -vc -e '^keepalive$' -e '^key 0x24$')" "0"
  close_main
  check "closing the window ends the program with 0" equals "$(client_status 15)" "0"
else
  check "first run reaches the main window" false
  xs_shot root "$artifacts/first-failure.png"
fi
stop_sim
fi

# What a first run by MAC leaves, for a scenario run on its own.
ensure_stored() {
  registry show | grep -q "^HKCU MAC Address REG_SZ 18 $mac\$" && return 0
  registry clear && registry preset "$mac" 2 >/dev/null
  # Copy the preset to the user's key by a run that stops at the password.
  start_client "$artifacts/client-ensure.log"
  local dlg pw
  dlg=$(xs_wait_window "IP Phone Configuration" 40) && xs_focus "$dlg" && xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool key Escape
  client_status 15 >/dev/null
}

# ---- 2. A second run opens with the stored values ----
if want second; then
ensure_stored
start_sim "$artifacts/sim-second.log"
start_client "$artifacts/client-second.log"
if log_in second 0; then
  check "the stored values open the dialog: Enter goes on, the search is by MAC" \
    has_line "$artifacts/sim-second.log" "^search mac \"$mac\"$"
  xs_focus "$main_id"
  xdotool key Right
  netns_wait_line "$artifacts/sim-second.log" '^key 0x27$' 5
  check "Right arrives" has_line "$artifacts/sim-second.log" "^key 0x27$"
  close_main
  check "the second run ends with 0" equals "$(client_status 15)" "0"
else
  check "second run reaches the main window" false
  xs_shot root "$artifacts/second-failure.png"
fi
stop_sim
fi

# ---- 3. A machine-wide preset fills the dialog while the user has no key ----
if want preset; then
preset_mac="00:11:22:33:44:55"
registry clear
registry preset "$preset_mac" 2 >/dev/null
start_client "$artifacts/client-preset.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  xs_focus "$dlg"
  sleep 0.3
  xs_shot "$dlg" "$artifacts/preset-config-dialog.png"
  xdotool key Return   # OK is enabled only when the preset's MAC is in the dialog
  if pw=$(xs_wait_window "IP Phone Password Entry" 10); then
    xs_focus "$pw"
    xdotool key Escape
    check "cancelling the password dialog ends with 0" equals "$(client_status 15)" "0"
    values=$(registry show)
    echo "$values" >"$artifacts/registry-preset.log"
    check "the preset's values went to the user's key" has_line "$artifacts/registry-preset.log" "^HKCU MAC Address REG_SZ 18 $preset_mac\$"
    check "the preset is unchanged" has_line "$artifacts/registry-preset.log" "^HKLM MAC Address REG_SZ 18 $preset_mac\$"
  else
    check "the preset enabled OK" false
  fi
else
  check "configuration dialog shown" false
fi
(wine_env "$WINE_STATE" "$WINE_PREFIX" && "$WINE64" reg delete 'HKLM\Software\Quendra' /f >/dev/null 2>&1)
registry clear
fi

# ---- 4. No phone answers: the box, then exit 7 ----
if want nophone; then
ensure_stored
start_sim "$artifacts/sim-silent.log" --silent
start_client "$artifacts/client-nophone.log"
dlg=$(xs_wait_window "IP Phone Configuration" 40) && xs_focus "$dlg" && xdotool key Return
pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool key Return
if box=$(xs_wait_window "$title" 40); then
  sleep 0.5
  xs_shot "$box" "$artifacts/nophone-box.png"
  check "five searches were sent" equals "$(netns_count "$artifacts/sim-silent.log" '^search mac')" "5"
  xs_focus "$box"
  xdotool key Return
  check "no phone ends with status 7" equals "$(client_status 15)" "7"
else
  check "no-phone box shown" false
  xs_shot root "$artifacts/nophone-failure.png"
fi
stop_sim
fi

# ---- 5. Port 5100 is taken on the client's host: the box, then exit 3 ----
if want busyport; then
ensure_stored
netns_spawn km 60 "$artifacts/holder.log" "$sim_bin" --address "$client_addr" --silent
holder=$NETNS_PID
netns_wait_line "$artifacts/holder.log" '^ready' 10
start_client "$artifacts/client-busyport.log"
dlg=$(xs_wait_window "IP Phone Configuration" 40) && xs_focus "$dlg" && xdotool key Return
pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool key Return
if box=$(xs_wait_window "$title" 40); then
  sleep 0.5
  xs_shot "$box" "$artifacts/busyport-box.png"
  xs_focus "$box"
  xdotool key Return
  check "a busy port 5100 ends with status 3" equals "$(client_status 15)" "3"
else
  check "busy-port box shown" false
  xs_shot root "$artifacts/busyport-failure.png"
fi
netns_stop "$holder"
fi

# ---- 6. The same keys, the same datagrams: the Windows build under Wine and the X11 build ----
# The key rows of the X11 desktop tests' main-window table (US layout); each
# row's datagrams are what the phone prints between two Home presses.
# Rows where Wine is known to differ from Windows are named with the reason.
# A row "KEYS+then+KEY" presses KEY after the row (F10 puts Windows into menu mode);
# a row "de:KEYS" is typed on the German layout; rows named in row_actions are
# those xdotool actions with the pointer in the client area (x 100, y 30).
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
if want keys; then
ensure_stored
x11_client=$linux/quendra-km
# The X11 build, same namespace, its store preset to the same values.
x11_config=$NETNS_TMP/x11-config
store="$x11_config/Quendra/Brevant Resource Sharing"
mkdir -p "$store"
put() { { printf '%s' "$2"; head -c $(($3 - ${#2})) /dev/zero; } >"$store/$1"; }
put E164 "" 25; put "MAC Address" "$mac" 18; put "IP Address" "" 256; put "Search Method" 2 2
for build in x11 windows; do
  start_sim "$artifacts/sim-keys-$build.log"
  if [ "$build" = x11 ]; then
    client_exit=$NETNS_TMP/client-exit.$RANDOM
    netns_spawn km 120 "$artifacts/client-keys-x11.log" env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$x11_config" \
      LC_ALL=C.UTF-8 sh -c '"$1"; echo $? >"$2"' sh "$x11_client" "$client_exit"
  else
    start_client "$artifacts/client-keys-windows.log"
  fi
  if log_in "keys-$build" 0; then
    # The X11 build's X window is its client area; Wine draws its frame around it.
    if [ "$build" = x11 ]; then read -r wx wy < <(xs_origin "$main_id"); else read -r wx wy < <(client_origin "$main_id" 240 64); fi
    type_rows "$artifacts/sim-keys-$build.log" "$main_id" "$artifacts/keys-$build.txt" "$wx" "$wy"
    close_main
    client_status 15 >/dev/null
  else
    check "$build build reaches the main window for the key table" false
  fi
  stop_sim
done
if [ -s "$artifacts/keys-x11.txt" ] && [ -s "$artifacts/keys-windows.txt" ]; then
  paste -d'\n' "$artifacts/keys-x11.txt" "$artifacts/keys-windows.txt" >"$artifacts/keys-side-by-side.txt"
  for row in "${key_rows[@]}"; do
    x=$(grep -F -m1 "$row | " "$artifacts/keys-x11.txt" | sed 's/^[^|]*| //')
    w=$(grep -F -m1 "$row | " "$artifacts/keys-windows.txt" | sed 's/^[^|]*| //')
    if [ -n "${differs[$row]:-}" ]; then
      echo "known difference: $row: X11 '$x', Windows build under Wine '$w': ${differs[$row]}"
    else
      check "key row '$row' gives the same datagrams" equals "$w" "$x"
    fi
  done
fi
fi

# ---- 7. DPI: per-monitor aware dialogs, the main window unaware, at 100 % and 150 % ----
if want dpi; then
probe_exe=$win/tests/wine/dpi_probe.exe
for dpi in 96 144; do
  (wine_env "$WINE_STATE" "$WINE_PREFIX" &&
    "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1)
  out=$artifacts/dpi-$dpi.log
  wine_start km 60 "$out" "$WINE64" "$probe_exe" && probe_pid=$NETNS_PID
  for ((i = 0; i < 300; i++)); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  netns_stop "$probe_pid"
  tr -d '\r' <"$out" >"$out.txt"
  echo "at $dpi dpi: $(paste -sd' ' "$out.txt")"
  check "at $dpi dpi the manifest makes the program per-monitor aware" has_line "$out.txt" '^process-awareness 2$'
  check "at $dpi dpi the main window is created DPI-unaware" has_line "$out.txt" '^main-awareness 0$'
  check "at $dpi dpi the main window keeps a 240x64 client area in its own units" has_line "$out.txt" '^main-client 240x64$'
  check "at $dpi dpi dialogs are per-monitor aware" has_line "$out.txt" '^dialog-awareness 2$'
done
# The dialogs at 150 %, for the eye: per-monitor aware, so drawn at that scale.
start_client "$artifacts/client-dpi.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  sleep 0.5
  xs_shot "$dlg" "$artifacts/dpi-144-config-dialog.png"
  xs_focus "$dlg"
  xdotool key Escape
  check "at 144 dpi Escape in the configuration dialog ends with 0" equals "$(client_status 15)" "0"
fi
(wine_env "$WINE_STATE" "$WINE_PREFIX" &&
  "$WINE64" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1)
fi

# ---- 8. The session ends (log-off, shut-down) while a dialog is up: the program ends with 0 ----
# (Wine, like Windows, may end a program itself once it has had WM_ENDSESSION,
# so this shows the status a user sees, not which of the two ended it.)
if want endsession; then
ensure_stored
start_client "$artifacts/client-endsession.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  (wine_env "$WINE_STATE" "$WINE_PREFIX" && timeout 30 "$WINE64" wineboot --end-session >/dev/null 2>&1)
  check "the end of the session ends the program with 0" equals "$(client_status 15)" "0"
else
  check "configuration dialog shown" false
fi
fi

# ---- 9. Started minimised, as a shortcut set to "Run: Minimized" starts it ----
# Before the connection the hidden main window is 100x100 outer; the connected
# window is shown with the start-up show command (minimised) and, restored,
# has its 240x64 client area: its size rule sets the size while it is iconic.
if want minimised; then
ensure_stored
probe_exe=$win/tests/wine/main_window_probe.exe
main_class=QuendraKMClientWindow
probe() { (wine_env "$WINE_STATE" "$WINE_PREFIX" && timeout 30 "$WINE64" "$probe_exe" "$@" | tr -d '\r'); }
start_sim "$artifacts/sim-minimised.log"
client_exit=$NETNS_TMP/client-exit.$RANDOM
wine_start km 120 "$artifacts/client-minimised.log" sh -c '"$1" "$2" start-minimised "$3"; echo $? >"$4"' sh \
  "$WINE64" "$probe_exe" "Z:${client_exe//\//\\}" "$client_exit"
if dlg=$(xs_wait_window "IP Phone Configuration" 40); then
  probe show "$main_class" >"$artifacts/minimised-before.log"
  echo "before the connection: $(cat "$artifacts/minimised-before.log")"
  # Windows gives a captioned window at least its minimum tracking size (WM_GETMINMAXINFO's
  # default): 100 wide is raised to that width, wherever it is more.
  read -r min_w min_h < <(sed -n 's/.* mintrack \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$artifacts/minimised-before.log")
  check "before the connection the hidden main window is 100x100 outer (at least the minimum tracking size)" \
    has_line "$artifacts/minimised-before.log" "^outer $((min_w > 100 ? min_w : 100))x$((min_h > 100 ? min_h : 100)) .* iconic 0 visible 0 "
  check "the outer size was asked for, not a 100x100 client area" \
    no_line "$artifacts/minimised-before.log" ' client 100x100 '
  xs_focus "$dlg"
  xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool type --delay 30 "$password" &&
    xdotool key Return
  for ((i = 0; i < 200; i++)); do
    probe show "$main_class" >"$artifacts/minimised-connected.log"
    grep -q 'visible 1' "$artifacts/minimised-connected.log" && break
    sleep 0.2
  done
  echo "connected, started minimised: $(cat "$artifacts/minimised-connected.log")"
  check "the connected window is shown minimised" has_line "$artifacts/minimised-connected.log" ' iconic 1 visible 1 '
  probe restore "$main_class" >"$artifacts/minimised-restored.log"
  echo "restored: $(cat "$artifacts/minimised-restored.log")"
  check "restored, it has the 240x64 client area in its 246x89 frame" \
    has_line "$artifacts/minimised-restored.log" '^outer 246x89 client 240x64 iconic 0 visible 1 '
  if main_id=$(xs_wait_window "$title" 10); then
    close_main
    check "the minimised start ends with 0" equals "$(client_status 15)" "0"
  fi
else
  check "configuration dialog shown" false
fi
stop_sim
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
