#!/usr/bin/env bash
# Key press on sway's seat -> input datagram at the phone, for quendra-km on
# Wayland and for a minimal Wayland program that takes the key through
# wl_keyboard and xkbcommon and sends one datagram per key (the floor),
# alternating blocks in one run under one headless sway (tests/lib/wayland.sh).
# Both clients run in one network namespace, the measuring phone (with a
# virtual keyboard of its own) in another; bench/shell/run.sh is the X11 one.
# Usage: bench/wayland/keys.sh BUILD-DIR [ROUNDS [ime|orca]]   (root; 100 presses of each per round)
# Last line, for bench/run: "FIGURE wayland key-to-datagram median ratio: X.XX" (target <= 1.20).
# With ime, fcitx5 serves sway's input method (tests/lib/input_method.sh) and
# the floor enables text-input-v3 too, so the keys of both go through the
# server: "... with an input method median ratio". With orca, an accessibility
# bus runs (the session's bus) and the program is measured twice, without Orca
# and then with Orca listening (on a private Xvfb of its own, as Orca needs
# one), each against the floor: "... with Orca median ratio" is the program's
# median with Orca over its median without.
set -uo pipefail
. "$(dirname "$0")/../../tests/lib/program.sh"
. "$(dirname "$0")/../shell/key_bench.sh"
. "$(dirname "$0")/../../tests/lib/orca.sh"
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-10}
variant=${3:-}
for f in "$build/quendra-km" "$build/bench/quendra-bench-keys-wl" "$build/bench/quendra-bench-floor-wl"; do
  [ -x "$f" ] || { echo "bench/wayland: $f was not built" >&2; exit 1; }
done
netns_on_exit orca_stop  # registered first: it runs before the session goes
program_args wayland "$build" "$build/artifacts/bench-wayland-keys${variant:+-$variant}"
program_require
program_start

figure='wayland key-to-datagram median ratio'
floor_args=()
case $variant in
"") ;;
ime)
  im_start_wayland fcitx5 "$NETNS_TMP/fcitx5" || { echo "bench/wayland: fcitx5 did not serve sway" >&2; exit 1; }
  floor_args=(--text-input)
  figure='wayland key-to-datagram with an input method median ratio' ;;
orca)
  command -v orca >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] ||
    { echo "bench/wayland: orca and at-spi2-core are needed" >&2; exit 1; }
  # The program's bridge on; Orca's home and settings of this run; Orca alone on an X display.
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
  export HOME=$NETNS_TMP/home GSETTINGS_BACKEND=memory
  export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME"
  xs_start 640x480 || { echo "bench/wayland: no X display for Orca" >&2; exit 1; }
  export ORCA_DISPLAY=$DISPLAY
  unset DISPLAY
  a11y_bus_start || exit 1 ;;
*) echo "usage: bench/wayland/keys.sh BUILD-DIR [ROUNDS [ime|orca]]" >&2; exit 2 ;;
esac

# Windows by sway's criteria: the main window (the dialogs share its app id), the floor.
course() {  # FIGURE
  key_bench "$1" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" SWAYSOCK="$WL_SWAYSOCK" "$build/bench/quendra-bench-keys-wl" \
    'app_id="^quendra-km$" title="^Quendra K"' 'app_id="^quendra-bench-floor$"' 5103 "$rounds" -- \
    env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$build/bench/quendra-bench-floor-wl" \
    "$PHONE_ADDR" 5103 "${floor_args[@]}"
}
if [ "$variant" != orca ]; then
  course "$figure"
  exit
fi

median() { sed -n -E "s/^$1 +key-to-datagram: median ([0-9.]+) us.*/\\1/p" "$2"; }
course 'wayland key-to-datagram with an accessibility bus median ratio' >"$NETNS_TMP/plain.out" || exit 1
sed 's/^/without Orca: /' "$NETNS_TMP/plain.out"
netns_stop "$CLIENT_SPAWN"
netns_stop "$KEY_BENCH_FLOOR"
orca_start "$NETNS_TMP/reader" 400 || exit 1
course 'wayland key-to-datagram with Orca running median ratio' >"$NETNS_TMP/orca.out" || exit 1
sed 's/^/with Orca: /' "$NETNS_TMP/orca.out"
awk -v a="$(median quendra-km "$NETNS_TMP/plain.out")" -v b="$(median quendra-km "$NETNS_TMP/orca.out")" \
    -v f="$(median 'wl_keyboard floor' "$NETNS_TMP/plain.out")" -v g="$(median 'wl_keyboard floor' "$NETNS_TMP/orca.out")" 'BEGIN {
  printf "quendra-km median %.1f us with Orca, %.1f us without; the floor %.1f us, %.1f us\n", b, a, g, f
  printf "FIGURE wayland key-to-datagram with Orca median ratio: %.2f\n", b / a }'
