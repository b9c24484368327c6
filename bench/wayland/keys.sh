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
. "$(dirname "$0")/../shell/key_bench.sh"
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-10}
for f in "$build/quendra-km" "$build/bench/quendra-bench-keys-wl" "$build/bench/quendra-bench-floor-wl"; do
  [ -x "$f" ] || { echo "bench/wayland: $f was not built" >&2; exit 1; }
done
program_args wayland "$build" "$build/artifacts/bench-wayland-keys"
program_require
program_start

# Windows by sway's criteria: the main window (the dialogs share its app id), the floor.
key_bench "wayland key-to-datagram median ratio" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
  XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" SWAYSOCK="$WL_SWAYSOCK" "$build/bench/quendra-bench-keys-wl" \
  'app_id="^quendra-km$" title="^Quendra K"' 'app_id="^quendra-bench-floor$"' 5103 "$rounds" -- \
  env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$build/bench/quendra-bench-floor-wl" \
  "$PHONE_ADDR" 5103
