#!/usr/bin/env bash
# Activation under sway (xdg-activation-v1). A small client (wl_probe --token)
# stands for a launcher: it has the focus and a token for what it starts. Sway
# is told not to focus the program's windows when they map, and to focus a
# window that activates, so the focus shows what the program did: the first
# top level activates with XDG_ACTIVATION_TOKEN, a main window without one
# stays behind, and the configuration dialog (brought to the foreground)
# activates with a token asked for its own surface.
# Usage: activation.sh LAYER_PROBE WL_PROBE WL_INPUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"

probe=${1:?layer_probe} launcher=${2:?wl_probe} WAYLAND_INPUT_CLIENT=${3:?wl_input}
need sway swaymsg setpriv dbus-daemon jq
[ "$(id -u)" -eq 0 ] || skip "needs root"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wlactivation.XXXXXX")
launcher_pid="" probe_pid=""
end() {  # PID
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  end "$probe_pid"
  end "$launcher_pid"
  wayland_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset DISPLAY QUENDRA_KM_BACKEND XDG_ACTIVATION_TOKEN

sway_says() { SWAYSOCK=$WL_SWAYSOCK timeout 10 swaymsg "$@"; }
focused() { sway_says -t get_tree | jq -r '.. | objects | select(.focused? == true) | .name'; }

wayland_start --scale 1 || fail "no sway"
sway_says 'no_focus [app_id="quendra-km"]' >/dev/null || fail "sway refused no_focus"
sway_says 'focus_on_window_activation focus' >/dev/null || fail "sway refused focus_on_window_activation"

# Row: MODE / the token passed (yes, no) / the window focused afterwards.
rows=(
  'main/yes/layer probe'
  'main/no/launcher'
  'config/no/IP Phone Configuration'
)
for row in "${rows[@]}"; do
  IFS=/ read -r mode pass want <<<"$row"
  end "$launcher_pid"
  "${WAYLAND_AS[@]}" "$launcher" --token --title launcher >"$work/launcher.out" 2>&1 &
  launcher_pid=$!
  wayland_wait_line "$work/launcher.out" '^token ' 10 || fail "the launcher got no token"
  token=$(sed -n 's/^token //p' "$work/launcher.out" | head -n 1)
  wayland_wait 5 test "$(focused)" = launcher || fail "the launcher has not the focus"
  environment=()
  [ "$pass" = yes ] && environment=(XDG_ACTIVATION_TOKEN="$token")
  "${WAYLAND_AS[@]}" env "${environment[@]}" WAYLAND_DEBUG=1 "$probe" "$mode" \
    >"$work/probe.out" 2>"$work/probe.debug" &
  probe_pid=$!
  wayland_wait_line "$work/probe.out" '^(READY|STATE)' 10 || fail "no window ($mode)"
  wayland_wait 3 test "$(focused)" = "$want" || true
  check "$mode, token $pass: the focus" equals "$(focused)" "$want"
  if [ "$pass" = yes ]; then
    check "$mode: the launcher's token is used once" \
      equals "$(grep -cF "activate(\"$token\"" "$work/probe.debug")" 1
  fi
  end "$probe_pid"
  probe_pid=""
done
checks_done
