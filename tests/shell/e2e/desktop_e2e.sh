#!/usr/bin/env bash
# The whole program as a user meets it: quendra-km under a private Xvfb, in a
# network namespace of its own, against quendra-phone-sim in another, driven
# with xdotool through its dialogs and main window.
# Usage: desktop_e2e.sh BUILD-DIR [ARTIFACT-DIR [SCENARIO...]]   (root; exits 77 to skip)
#   scenarios: first openbox nophone escape storefail signal (all by default, in this order)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
artifacts=${2:-$build/artifacts/shell-e2e}
shift $(($# < 2 ? $# : 2))
scenarios=" ${*:-first openbox nophone escape storefail signal} "
want() { [[ $scenarios == *" $1 "* ]]; }
# Run only when named: dpi144 (Xft.dpi 144) and xwayland (weston's X11 backend
# nested in the Xvfb gives Xwayland a seat), each a test of its own.
client_bin=$build/quendra-km
sim_bin=$build/quendra-phone-sim

. "$top/tests/net/netns.sh"
. "$here/xsession.sh"
. "$here/checks.sh"

netns_require
for tool in Xvfb xdotool xwininfo xprop xdpyinfo openbox /usr/bin/import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x "$client_bin" ] && [ -x "$sim_bin" ] || { echo "skipped: build quendra-km and quendra-phone-sim first" >&2; exit 77; }
if want xwayland; then
  for tool in weston Xwayland; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
  done
fi

netns_init
netns_on_exit xs_stop
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log
export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method


title="Quendra K&M Client - Version 1.03"
mac="00:1A:2b:3C:4d:5E"
password="desk-pw"
client_addr=10.78.0.1 phone_addr=10.78.0.2
netns_pair km "$client_addr/24" phone "$phone_addr/24" || { echo "FAIL: namespaces"; exit 1; }
xs_start 1024x768 || { echo "FAIL: Xvfb"; exit 1; }
echo "display $DISPLAY"

sim_pid="" sim_out=""
start_sim() {  # LOG ARGS...
  sim_out=$1; shift
  netns_spawn phone 120 "$sim_out" "$sim_bin" --address "$phone_addr" --mac "$mac" --e164 4711 \
    --password "$password" --width 240 --height 64 --flags 3 --name "Desk 1" "$@"
  sim_pid=$NETNS_PID
  netns_wait_line "$sim_out" '^ready' 10
}
stop_sim() { [ -n "$sim_pid" ] && netns_stop "$sim_pid"; sim_pid=""; }

client_pid="" client_exit=""
start_client() {  # CONFIG-HOME LOG
  # The status is written by the client's own shell: it does not depend on how
  # this script reaps its children.
  client_exit=$NETNS_TMP/client-exit.$RANDOM
  rm -f "$client_exit"
  netns_spawn km 90 "$2" env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$1" LC_ALL=C.UTF-8 XMODIFIERS="$XMODIFIERS" \
    sh -c '"$1"; echo $? >"$2"' sh "$client_bin" "$client_exit"
  client_pid=$NETNS_PID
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

# What ties a top-level window to the desktop entry: the class of its WM_CLASS,
# whether it has an icon, a process id and the machine it runs on.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$top/resources/quendra-km.desktop")
identity() {  # ID
  local class icon pid machine
  class=$(xprop -id "$1" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
  icon=$(xprop -id "$1" _NET_WM_ICON | grep -c '^_NET_WM_ICON(CARDINAL) = ')
  pid=$(xprop -id "$1" _NET_WM_PID | grep -c '= [0-9]')
  machine=$(xprop -id "$1" WM_CLIENT_MACHINE | grep -cF "\"$(hostname)\"")
  echo "$class icon=$icon pid=$pid machine=$machine"
}
identity_ok() { equals "$(identity "$1")" "$wm_class icon=1 pid=1 machine=1"; }

# Config dialog -> password dialog -> main window; leaves its id in main_id.
main_id=""
log_in() {  # SHOT-PREFIX FIRST-RUN
  local prefix=$1 first=$2 dlg pw radio edit
  dlg=$(xs_wait_window "IP Phone Configuration" 15) || { echo "   no configuration dialog" >&2; return 1; }
  xs_focus "$dlg"
  if [ "$first" = 1 ]; then
    radio=$(xs_control 1001 5) && edit=$(xs_control 1009 5) || { echo "   no MAC controls" >&2; return 1; }
    xs_click_control "$radio"
    xs_click_control "$edit"
    xdotool type --delay 30 "$mac"
  fi
  sleep 0.3
  [ "$first" = 1 ] && check "the configuration dialog carries the program's identity" identity_ok "$dlg"
  xs_shot "$dlg" "$artifacts/$prefix-config-dialog.png"
  xdotool key Return
  pw=$(xs_wait_window "IP Phone Password Entry" 10) || { echo "   no password dialog" >&2; return 1; }
  xs_focus "$pw"
  [ "$first" = 1 ] && check "the password dialog carries the program's identity" identity_ok "$pw"
  xdotool type --delay 30 "$password"
  sleep 0.3
  xs_shot "$pw" "$artifacts/$prefix-password-dialog.png"
  xdotool key Return
  main_id=$(xs_wait_window "$title" 30) || { echo "   no main window" >&2; return 1; }
  sleep 0.5
}

# What a first run by MAC leaves, for a scenario run on its own.
ensure_stored() {  # CONFIG-HOME
  local store="$1/Quendra/Brevant Resource Sharing"
  [ -f "$store/Search Method" ] && return 0
  mkdir -p "$store"
  put() { { printf '%s' "$2"; head -c $(($3 - ${#2})) /dev/zero; } >"$store/$1"; }
  put E164 "" 25
  put "MAC Address" "$mac" 18
  put "IP Address" "" 256
  put "Search Method" 2 2
}


# Polls up to 5 s for a window's client size.
size_becomes() {  # ID WxH
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(xs_size "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  echo "   expected '$2', got '$(xs_size "$1")'" >&2
  return 1
}

close_main() {
  xs_focus "$main_id"
  xdotool key alt+F4
}

# ---- 1. First run, by MAC, no window manager: files, size, keys, pointer ----
config1=$NETNS_TMP/config-first
mkdir -p "$config1"
if want first; then
start_sim "$artifacts/sim-first.log"
start_client "$config1" "$artifacts/client-first.log"
if log_in first 1; then
  store="$config1/Quendra/Brevant Resource Sharing"
  check "first run stores the four values with their whole field sizes" \
    equals "$(stat -c %s "$store/E164" "$store/MAC Address" "$store/IP Address" "$store/Search Method" 2>/dev/null | tr '\n' ' ')" "25 18 256 2 "
  check "the stored MAC is the text typed, then zeros" \
    equals "$(tr -d '\0' <"$store/MAC Address")" "$mac"
  check "the stored search method is '2'" equals "$(od -An -tx1 "$store/Search Method" | tr -d ' ')" "3200"
  check "the search went out by MAC" has_line "$artifacts/sim-first.log" "^search mac"
  check "client area is the phone's 240x64 display (no window manager)" equals "$(xs_size "$main_id")" "240x64"
  xs_shot "$main_id" "$artifacts/first-main-window.png"
  check "the main window's WM_CLASS matches the desktop entry's StartupWMClass" \
    bash -c "xprop -id $main_id WM_CLASS | grep -qF '\"$wm_class\"'"
  check "the main window carries the program's identity" identity_ok "$main_id"
  check "the window carries its 32x32 and 16x16 icons" \
    equals "$(xprop -id "$main_id" -notype 32c _NET_WM_ICON | tr -d ',' | awk '{n = $3 * $4; print $3 "x" $4, $(n + 5) "x" $(n + 6)}')" "32x32 16x16"

  read -r wx wy < <(xs_origin "$main_id")
  xs_focus "$main_id"
  xdotool mousemove --sync $((wx + 200)) $((wy + 50))   # park the pointer in the window first
  ev=$artifacts/sim-first-events.log
  main_window_course "$artifacts/sim-first.log" "$ev" "$wx" "$wy"
  check "the event lines are exactly these" \
    equals "$(wc -l <"$ev")" "15"
  # Alt+'?' is swallowed (accelerator) and Alt+x is a system key: nothing goes.
  mark=$(wc -l <"$artifacts/sim-first.log")
  xs_focus "$main_id"
  xdotool key alt+question
  xdotool key alt+x
  sentinel "$artifacts/sim-first.log" "$mark" Home 24
  check "Alt+'?' and Alt+x send nothing" \
    equals "$(tail -n +"$((mark + 1))" "$artifacts/sim-first.log" | grep -vc -e '^keepalive$' -e '^key 0x24$')" "0"
  # Whatever resizes the window, it snaps back to the phone's display size.
  xdotool windowsize "$main_id" 400 300
  check "a resized window snaps back to 240x64" size_becomes "$main_id" 240x64
  close_main
  check "closing the window ends the program with 0" equals "$(client_status 10)" "0"
else
  check "first run reaches the main window" false
  xs_shot root "$artifacts/first-failure.png"
fi
stop_sim
fi

# ---- 2. With a window manager: stored values, client size, close through the WM ----
if want openbox; then
ensure_stored "$config1"
xs_openbox || echo "FAIL: openbox"
start_sim "$artifacts/sim-openbox.log"
start_client "$config1" "$artifacts/client-openbox.log"
if log_in openbox 0; then
  check "client area is 240x64 under openbox" equals "$(xs_size "$main_id")" "240x64"
  xs_shot root "$artifacts/openbox-screen.png"
  xs_shot "$main_id" "$artifacts/openbox-main-window.png"
  xs_focus "$main_id"
  xdotool key Right
  netns_wait_line "$artifacts/sim-openbox.log" '^key 0x27$' 5
  check "Right arrives under openbox" has_line "$artifacts/sim-openbox.log" "^key 0x27$"
  timeout 10 xdotool windowminimize --sync "$main_id"
  timeout 10 xdotool windowactivate --sync "$main_id"
  check "after minimise and restore the client area is still 240x64" size_becomes "$main_id" 240x64
  xs_shot root "$artifacts/openbox-restored.png"
  close_main
  check "closing the window under openbox ends with 0" equals "$(client_status 10)" "0"
else
  check "openbox run reaches the main window" false
  xs_shot root "$artifacts/openbox-failure.png"
fi
stop_sim
fi

# ---- 3. No phone answers: the box, then exit 7 ----
if want nophone; then
ensure_stored "$config1"
start_sim "$artifacts/sim-silent.log" --silent
start_client "$config1" "$artifacts/client-nophone.log"
dlg=$(xs_wait_window "IP Phone Configuration" 15) && xs_focus "$dlg" && xdotool key Return
pw=$(xs_wait_window "IP Phone Password Entry" 10) && xs_focus "$pw" && xdotool key Return
if box=$(xs_wait_window "$title" 30); then
  sleep 0.5
  xs_shot "$box" "$artifacts/nophone-box.png"
  check "the box says the phone was not found" \
    bash -c "xwininfo -children -id $box | grep -q '\"Unable to Find Required IP Phone\"'"
  check "the box carries the program's identity" identity_ok "$box"
  check "five searches were sent" equals "$(netns_count "$artifacts/sim-silent.log" '^search mac')" "5"
  xs_focus "$box"
  xdotool key Return
  check "no phone ends with status 7" equals "$(client_status 10)" "7"
else
  check "no-phone box shown" false
  xs_shot root "$artifacts/nophone-failure.png"
fi
stop_sim
fi

# ---- 4. Escape in the first dialog: exit 0, nothing sent, nothing stored ----
if want escape; then
config2=$NETNS_TMP/config-escape
mkdir -p "$config2"
start_sim "$artifacts/sim-escape.log"
start_client "$config2" "$artifacts/client-escape.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_shot "$dlg" "$artifacts/escape-config-dialog.png"
  xs_focus "$dlg"
  xdotool key Escape
  check "Escape in the configuration dialog ends with 0" equals "$(client_status 10)" "0"
  sleep 0.5
  check "nothing reached the phone" equals "$(grep -vc '^ready' "$artifacts/sim-escape.log")" "0"
  check "nothing was stored" equals "$(find "$config2" -type f | wc -l)" "0"
else
  check "configuration dialog shown" false
fi
stop_sim
fi

# ---- 5. The configuration cannot be saved: its own box, exit 0, nothing sent ----
if want storefail; then
config3=$NETNS_TMP/config-readonly
mkdir -p "$config3"
echo "a file where the folder would be" >"$config3/Quendra"
start_sim "$artifacts/sim-storefail.log"
start_client "$config3" "$artifacts/client-storefail.log"
if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
  xs_focus "$dlg"
  xs_click_control "$(xs_control 1001 5)"
  xs_click_control "$(xs_control 1009 5)"
  xdotool type --delay 30 "$mac"
  xdotool key Return
  if box=$(xs_wait_window "$title" 15); then
    sleep 0.3
    xs_shot "$box" "$artifacts/storefail-box.png"
    check "the box says the configuration was not saved" \
      bash -c "xwininfo -children -id $box | grep -q '\"Unable to save the configuration\"'"
    xs_focus "$box"
    xdotool key Return
    check "a failed store ends with 0" equals "$(client_status 10)" "0"
    check "nothing reached the phone after a failed store" equals "$(grep -vc '^ready' "$artifacts/sim-storefail.log")" "0"
  else
    check "store-failure box shown" false
    xs_shot root "$artifacts/storefail-failure.png"
  fi
else
  check "configuration dialog shown" false
fi
stop_sim
fi

# ---- Xft.dpi 144 (on its own): dialogs grown, the main window shown at 150 % ----
# Client area and glyph sizes are read from the screen; the phone gets positions
# in its own 240x64 pixels.
set_dpi() {  # DPI (empty: none)
  if [ -n "$1" ]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
  else
    xprop -root -remove RESOURCE_MANAGER
  fi
}
# Width of the radio circle at the left of radio control ID (its glyph), from a
# screenshot: what differs from the light dialog face (no portal, no theme here).
radio_glyph() {  # ID PNG
  local id h
  id=$(xs_control "$1" 5) || return 1
  h=$(xs_size "$id"); h=${h#*x}
  xs_shot "$id" "$2"
  convert "$2" -crop "${h}x${h}+0+0" +repage -bordercolor '#F6F5F4' -border 1 -trim -format '%w' info:
}
# The drawn text's box in a screenshot of a white client area: "left right width height".
text_box() {  # PNG
  convert "$1" -bordercolor white -border 1 -trim -format '%X %w %h %W' info: |
    awk '{ sub(/^\+/, "", $1); left = $1 - 1; print left, $4 - 2 - left - $2, $2, $3 }'
}
if want dpi144; then
  ensure_stored "$config1"
  # "Desk 1 00:1A:2b:3C:4d:5E" fills most of the 240 pixels: grown text in an ungrown window is cut
  start_sim "$artifacts/sim-dpi.log"
  # the same dialog at 96 dpi first, for its sizes
  set_dpi 96
  start_client "$config1" "$artifacts/client-dpi96.log"
  dlg=$(xs_wait_window "IP Phone Configuration" 15) && sleep 0.3
  size96=$(xs_size "$dlg") glyph96=$(radio_glyph 1001 "$artifacts/dpi96-radio.png")
  xs_shot "$dlg" "$artifacts/dpi96-config-dialog.png"
  xs_focus "$dlg" && xdotool key Escape
  client_status 10 >/dev/null
  set_dpi 144
  start_client "$config1" "$artifacts/client-dpi144.log"
  if dlg=$(xs_wait_window "IP Phone Configuration" 15); then
    sleep 0.3
    size144=$(xs_size "$dlg") glyph144=$(radio_glyph 1001 "$artifacts/dpi144-radio.png")
    xs_shot "$dlg" "$artifacts/dpi144-config-dialog.png"
    # the font's own metrics set the dialog units, so not exactly by half
    check "the configuration dialog grows with the font ($size96 -> $size144)" \
      awk -v a="$size96" -v b="$size144" 'BEGIN { split(a, x, "x"); split(b, y, "x");
        exit !(y[1] >= 1.3 * x[1] && y[1] <= 1.6 * x[1] && y[2] >= 1.3 * x[2] && y[2] <= 1.6 * x[2]) }'
    check "its radio circles grow by half ($glyph96 -> $glyph144 pixels)" \
      awk -v a="$glyph96" -v b="$glyph144" 'BEGIN { exit !(a > 0 && b >= 1.5 * a && b <= 1.7 * a) }'
  fi
  if log_in dpi144 0; then
    check "the main window shows the phone's 240x64 at 150 %" equals "$(xs_size "$main_id")" "360x96"
    check "its size hints say the same" \
      equals "$(xprop -id "$main_id" WM_NORMAL_HINTS | awk '/minimum size/ { print $(NF-2) "x" $NF }')" "360x96"
    xs_shot "$main_id" "$artifacts/dpi144-main-window.png"
    read -r left right width height < <(text_box "$artifacts/dpi144-main-window.png")
    check "the name is whole and centred (${width}x$height, margins $left and $right)" \
      awk -v l="$left" -v r="$right" -v h="$height" \
        'BEGIN { exit !(l >= 8 && r >= 8 && l - r <= 3 && r - l <= 3 && h >= 14) }'
    read -r wx wy < <(xs_origin "$main_id")
    xs_focus "$main_id"
    mark=$(wc -l <"$artifacts/sim-dpi.log")
    xdotool mousemove --sync $((wx + 300)) $((wy + 48)) click 1
    xdotool mousemove --sync $((wx + 359)) $((wy + 95))
    sentinel "$artifacts/sim-dpi.log" "$mark" End 23
    ev=$(tail -n +"$((mark + 1))" "$artifacts/sim-dpi.log")
    check "a click at (300, 48) reaches the phone as (200, 32)" \
      equals "$(echo "$ev" | grep -E '^(down|up) ' | cut -d' ' -f1-3 | paste -sd' ')" "down x=200 y=32 up x=200 y=32"
    check "the last pixel is the phone's (239, 63)" has_line <(echo "$ev") "^move x=239 y=63 "
    close_main
    check "closing at 150 % ends with 0" equals "$(client_status 10)" "0"
  else
    check "the 144-dpi run reaches the main window" false
    xs_shot root "$artifacts/dpi144-failure.png"
  fi
  set_dpi ""
  stop_sim
fi

# ---- Xwayland (on its own): weston's X11 backend in the Xvfb gives it a seat ----
# The program runs on the Xwayland display; keys and the pointer go into
# weston's window on the Xvfb, as a user's would into a Wayland session.
if want xwayland; then
  weston_run=$NETNS_TMP/weston-run
  mkdir -p -m 700 "$weston_run"
  weston_pid=""
  # weston runs in a PID namespace of its own under a shell that reaps what it
  # starts (Xwayland, its shell clients), so that nothing outlives the test.
  stop_weston() {
    local init i
    if [ -n "$weston_pid" ]; then
      init=$(pgrep -P "$weston_pid" | head -n1)
      [ -n "$init" ] && kill -TERM "$init" 2>/dev/null
      for ((i = 0; i < 50; i++)); do kill -0 "$weston_pid" 2>/dev/null || break; sleep 0.1; done
      xvfb_end_process "$weston_pid"
    fi
    weston_pid=""
    rm -rf "$weston_run"
  }
  netns_on_exit stop_weston
  XDG_RUNTIME_DIR=$weston_run unshare --pid --fork sh -c 'weston "$@" & trap "kill -TERM $!" TERM; wait $!; wait' \
    sh --backend=x11-backend.so --xwayland --socket=quendra-e2e --width=1024 --height=768 --idle-time=0 \
    --log="$artifacts/weston.log" >/dev/null 2>&1 &
  weston_pid=$!
  for ((i = 0; i < 100; i++)); do
    grep -q 'xserver listening on display' "$artifacts/weston.log" 2>/dev/null && break
    sleep 0.1
  done
  wdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$artifacts/weston.log" | head -n1)
  if [ -n "$wdisplay" ]; then
    host_display=$DISPLAY
    config4=$NETNS_TMP/config-xwayland
    mkdir -p "$config4"
    start_sim "$artifacts/sim-xwayland.log"
    DISPLAY=$wdisplay start_client "$config4" "$artifacts/client-xwayland.log"
    # keys through weston: the pointer over its window, which has the host's focus
    xdotool mousemove --sync 512 600
    on_wayland() { DISPLAY=$wdisplay "$@"; }
    if dlg=$(on_wayland xvfb_wait_window "IP Phone Configuration" 20); then
      sleep 1
      # first focus on the E.164 radio: Down checks MAC; Tab passes the disabled
      # OK, then Cancel and the E.164 field, to the MAC field
      xdotool key --delay 80 Down Tab Tab Tab
      xdotool type --delay 60 "$mac"
      xdotool key Return
      if pw=$(on_wayland xvfb_wait_window "IP Phone Password Entry" 10); then
        sleep 1
        xdotool type --delay 60 "$password"
        xdotool key Return
      fi
      if main_id=$(on_wayland xvfb_wait_window "$title" 30); then
        sleep 1
        xs_shot root "$artifacts/xwayland-screen.png"
        check "the dialogs work by keyboard under Xwayland (search by MAC)" \
          has_line "$artifacts/sim-xwayland.log" "^search mac"
        check "the main window is 240x64 under Xwayland" equals "$(on_wayland xs_size "$main_id")" "240x64"
        mark=$(wc -l <"$artifacts/sim-xwayland.log")
        xdotool key Right
        netns_wait_line "$artifacts/sim-xwayland.log" '^key 0x27$' 5
        check "one key reaches the phone once" \
          equals "$(tail -n +"$((mark + 1))" "$artifacts/sim-xwayland.log" | grep -c '^key 0x27$')" "1"
        xdotool key alt+F4
        check "closing under Xwayland ends with 0" equals "$(client_status 10)" "0"
      else
        check "the Xwayland run reaches the main window" false
        xs_shot root "$artifacts/xwayland-failure.png"
      fi
    else
      check "a dialog appears under Xwayland" false
      xs_shot root "$artifacts/xwayland-failure.png"
    fi
    DISPLAY=$host_display
    stop_sim
  else
    check "weston starts Xwayland" false
  fi
  stop_weston
fi

# ---- 6. SIGTERM with the main window up, SIGINT in a dialog: both end with 0 ----
if want signal; then
ensure_stored "$config1"
start_sim "$artifacts/sim-signal.log"
start_client "$config1" "$artifacts/client-sigterm.log"
if log_in sigterm 0; then
  pid=$(xprop -id "$main_id" _NET_WM_PID | awk '{print $3}')
  check "the main window names its process" test -n "$pid"
  [ -n "$pid" ] && kill -TERM "$pid"
  check "SIGTERM ends the program with 0" equals "$(client_status 10)" "0"
else
  check "signal run reaches the main window" false
fi
start_client "$config1" "$artifacts/client-sigint.log"
if pw=$( (dlg=$(xs_wait_window "IP Phone Configuration" 15) && xs_focus "$dlg" && xdotool key Return) >/dev/null &&
         xs_wait_window "IP Phone Password Entry" 10); then
  pid=$(xprop -id "$pw" _NET_WM_PID | awk '{print $3}')
  [ -n "$pid" ] && kill -INT "$pid"
  check "SIGINT in the password dialog ends the program with 0" equals "$(client_status 10)" "0"
  check "the interrupted run sent nothing (one search: the first run's)" \
    equals "$(netns_count "$artifacts/sim-signal.log" '^search')" "1"
else
  check "signal run reaches the password dialog" false
fi
stop_sim
fi

# Under an input-method server (ibus, fcitx5): input_method_e2e.sh, a test of its own.

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
