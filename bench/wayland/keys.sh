#!/usr/bin/env bash
# Key press on sway's seat -> input datagram at the phone, for quendra-km on
# Wayland and for a minimal Wayland program that takes the key through
# wl_keyboard and xkbcommon and sends one datagram per key (the floor),
# alternating blocks in one run under one headless sway (tests/lib/wayland.sh).
# Both clients run in one network namespace, the measuring phone (with a
# virtual keyboard of its own) in another; bench/shell/run.sh is the X11 one.
# Usage: bench/wayland/keys.sh BUILD-DIR [ROUNDS]   (root; 100 presses of each per round)
# Last line, for bench/run: "FIGURE wayland key-to-datagram median ratio: X.XX" (target <= 1.20).
set -uo pipefail
. "$(dirname "$0")/../../tests/lib/program.sh"
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-10}
for f in "$build/quendra-km" "$build/bench/quendra-bench-keys-wl" "$build/bench/quendra-bench-floor-wl"; do
  [ -x "$f" ] || { echo "bench/wayland: $f was not built" >&2; exit 1; }
done
program_args wayland "$build" "$build/artifacts/bench-wayland-keys"
program_require
program_start

# A stored configuration by MAC, so that the dialogs need only Enter.
store_write "" "00:1a:2b:3c:4d:5e" "" 2
# Windows by sway's criteria: the main window (the dialogs share its app id), the floor.
netns_spawn phone 300 "$NETNS_TMP/keys.out" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  SWAYSOCK="$WL_SWAYSOCK" "$build/bench/quendra-bench-keys-wl" 'app_id="^quendra-km$" title="^Quendra K"' \
  'app_id="^quendra-bench-floor$"' 5103 "$rounds"
bench_pid=$NETNS_PID
netns_wait_line "$NETNS_TMP/keys.out" '^waiting' 10 || { cat "$NETNS_TMP/keys.out" >&2; exit 1; }
netns_spawn km 300 "$NETNS_TMP/floor.out" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  "$build/bench/quendra-bench-floor-wl" "$PHONE_ADDR" 5103
CLIENT_SECONDS=300 client_start "$NETNS_TMP/client.out"
log_in_stored || { echo "bench/wayland: the dialogs did not come" >&2; exit 1; }

for ((i = 0; i < 2400; i++)); do kill -0 "$bench_pid" 2>/dev/null || break; sleep 0.1; done
wait "$bench_pid"; status=$?
grep -v -e '^waiting' -e 'median ratio' "$NETNS_TMP/keys.out"
grep 'median ratio' "$NETNS_TMP/keys.out" | sed "s/^key-to-datagram median ratio/FIGURE wayland key-to-datagram median ratio/"
exit $status
