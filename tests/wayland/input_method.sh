#!/usr/bin/env bash
# An input-method server behind the Wayland driver's text-input-v3, with the
# layer probe's windows: fcitx5 under sway (its input-method-v2), fcitx5 and
# ibus started by kwin (--inputmethod, input-method-v1). A key the server passes
# back gives the messages it gives without a server, in the compositor's keymap
# (German 'z'); a key it keeps gives none of its own, its commit WM_CHAR alone
# (lParam 1, no VK_PROCESSKEY); a dead key and Space give the accent alone;
# once the focus is in the password edit, no key reaches the server. Keys go one at a time, as
# typed: the kwin relay hands the program the modifier state of a burst ahead
# of its keys.
# Usage: input_method.sh LAYER_PROBE WL_INPUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/wayland.sh"
. "$here/../lib/input_method.sh"

probe=${1:?layer_probe} WAYLAND_INPUT_CLIENT=${2:?wl_input}
need sway swaymsg setpriv dbus-daemon jq fcitx5
[ "$(id -u)" -eq 0 ] || skip "needs root"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-wlime.XXXXXX")
trap 'im_stop; wayland_stop; rm -rf -- "$work"' EXIT
export LC_ALL=C.UTF-8
unset DISPLAY QUENDRA_KM_BACKEND

messages() { grep '^MSG WM_' "$1" | grep -v -e KEYUP -e WM_MOUSEMOVE -e WM_SETFOCUS -e WM_KILLFOCUS | sed 's/^MSG //'; }
keys_seen() { grep -c "$IM_KEY_LINE" "$IM_KEY_LOG"; }
# One input command, and until the compositor has handled it.
typed() { wayland_input "$1" && wayland_sync && sleep 0.05; }

# Row: LAYOUT / input commands (;) / every message they give (;), releases left out.
rows=(
  'us/tap 30/WM_KEYDOWN 41 001E0001;WM_CHAR 61 001E0001'
  'us/press 42;tap 30;release 42/WM_KEYDOWN 10 002A0001;WM_KEYDOWN 41 001E0001;WM_CHAR 41 001E0001'
  'us/tap 111/WM_KEYDOWN 2E 01530001'
  'de/tap 21/WM_KEYDOWN 5A 00150001;WM_CHAR 7A 00150001'
  'de/tap 13;tap 18/WM_CHAR E9 00000001'
  'de/tap 13;tap 57/WM_CHAR B4 00000001'
  'us/tap 30/WM_KEYDOWN 41 001E0001;WM_CHAR 61 001E0001'
)

session() {  # COMPOSITOR SERVER
  local server=$2 name=$1-$2
  local out=$work/$name-main.out pw=$work/$name-password.out layout_now=us row layout cmds want c before n
  if [ "$1" = kwin ]; then
    wayland_start --compositor kwin --input-method "$(im_kwin_command "$server")" || fail "no kwin"
  else
    wayland_start || fail "no sway"
  fi
  im_start_wayland "$server" "$work/im" || fail "$server does not start under $1"

  "${WAYLAND_AS[@]}" "$probe" main >"$out" 2>"$work/$name-main.err" &
  local probe_pid=$!
  wayland_wait 10 grep -q '^READY' "$out" || fail "$name: the probe is not ready"
  sleep 0.3
  for row in "${rows[@]}"; do
    IFS=/ read -r layout cmds want <<<"$row"
    if [ "$layout" != "$layout_now" ]; then
      wayland_layout "$layout" || fail "no layout switch to $layout"
      layout_now=$layout
      sleep 0.2
    fi
    before=$(messages "$out" | wc -l)
    IFS=';' read -ra cmd <<<"$cmds"
    for c in "${cmd[@]}"; do typed "$c" || fail "the input client did not answer"; done
    n=$(tr ';' '\n' <<<"$want" | wc -l)
    wayland_wait 5 test "$(messages "$out" | wc -l)" -ge $((before + n)) || true
    sleep 0.2
    check "$name, $layout: $cmds" equals "$(messages "$out" | tail -n +$((before + 1)) | paste -sd';')" "$want"
  done
  check "$name: the server had the keys" test "$(keys_seen)" -gt 0
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  [ "$layout_now" = us ] || wayland_layout us

  "${WAYLAND_AS[@]}" "$probe" password desk-pw >"$pw" 2>"$work/$name-password.err" &
  probe_pid=$!
  wayland_wait 10 grep -q '^DLG INITDIALOG' "$pw" || fail "$name: no password dialog"
  sleep 0.3
  # The probe's dialog starts on OK, with text input: two Tabs to the edit turn it off.
  typed "tap Tab" && typed "tap Tab" || fail "the input client did not answer"
  wayland_wait 5 grep -q '^STATE focus=1011 ' "$pw" || fail "$name: the edit did not take the focus"
  before=$(keys_seen)
  for c in d e s k minus p w Return; do typed "tap $c" || fail "the input client did not answer"; done
  wayland_wait 5 grep -q '^PASSWORD' "$pw" || true
  check "$name: the password typed is the dialog's text" has_line "$pw" '^PASSWORD length=7 match=1$'
  check "$name: no key of the password reached the server" equals "$(($(keys_seen) - before))" 0
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  if [ -n "${WAYLAND_ARTIFACTS:-}" ] && mkdir -p "$WAYLAND_ARTIFACTS"; then
    cp -f "$IM_KEY_LOG" "$WAYLAND_ARTIFACTS/$name.log"
    cp -f "$out" "$pw" "$WAYLAND_ARTIFACTS/"
  fi
  im_stop
  wayland_stop
}

session sway fcitx5
if command -v kwin_wayland >/dev/null; then
  session kwin fcitx5
  # ibus-daemon refuses the session's uid, unknown to the user database, unless nss_wrapper names it.
  if command -v ibus-daemon >/dev/null && [ -x /usr/libexec/ibus-wayland ] && [ -z "$(LD_PRELOAD=libnss_wrapper.so true 2>&1)" ]; then
    session kwin ibus
  else
    echo "kwin with ibus skipped: ibus, ibus-wayland or libnss-wrapper is missing" >&2
  fi
fi
checks_done
