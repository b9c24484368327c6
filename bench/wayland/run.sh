#!/usr/bin/env bash
# The dialog under a headless sway (tests/lib/wayland.sh) against a minimal
# wl_shm client, then, on a private Xvfb, what the Wayland driver's libraries
# add to an X11 start: bench/wayland/run.sh BUILD_DIR (root).
# FIGURE lines for bench/run: "wayland dialog start ratio", "wayland dialog
# private memory ratio" (targets <= 1.30); "X11 dialog start ratio" (both
# drivers linked, as shipped) and "X11 minimal start ratio with the Wayland
# libraries" (the plain minimal X11 program loading them too, against itself).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build dir}" && pwd)
runs=${QUENDRA_WAYLAND_BENCH_RUNS:-15}
. "$here/../../tests/lib/wayland.sh"
. "$here/../../tests/lib/xvfb.sh"
for f in bench/wayland/bench_wayland_start bench/wayland/bench_wayland_floor bench/wayland/bench_window_minimal_wl \
         bench/window/bench_window bench/window/bench_window_dialog bench/window/bench_window_minimal; do
  [ -x "$build/$f" ] || { echo "bench/wayland: $build/$f was not built" >&2; exit 1; }
done
export LC_ALL=C.UTF-8

# No input devices are needed: nothing here types.
wayland_start --no-input || { echo "bench/wayland needs root, sway, setpriv, dbus-daemon, jq" >&2; exit 1; }
# The session's user runs both (it reads their smaps); no X server to fall back on.
out=$WL_DIR/start.out
env -u DISPLAY WAYLAND_DISPLAY="$WAYLAND_DISPLAY" "${WAYLAND_AS[@]}" \
  "$build/bench/wayland/bench_wayland_start" "$build/bench/window/bench_window_dialog" \
  "$build/bench/wayland/bench_wayland_floor" "$runs" >"$out" 2>"$WL_DIR/start.err" ||
  { cat "$out" "$WL_DIR/start.err" >&2; exit 1; }
sed -E 's/^dialog (start|private memory) ratio: /FIGURE wayland dialog \1 ratio: /' "$out"
wayland_stop

work=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$work"' EXIT
xvfb_start "$work" 1024x768
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/presets XMODIFIERS=@im=none
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR NO_AT_BRIDGE WAYLAND_DISPLAY
"$build/bench/window/bench_window" "$build/bench/window/bench_window_dialog" "$build/bench/window/bench_window_minimal" \
  "$runs" | sed -n -E 's/^(start to mapped.*)/X11: \1/p; s/^dialog start ratio: /FIGURE X11 dialog start ratio: /p'
"$build/bench/window/bench_window" "$build/bench/wayland/bench_window_minimal_wl" "$build/bench/window/bench_window_minimal" \
  "$runs" | sed -n -E 's/^start to mapped \(median of ([0-9]+)\): dialog /X11 start (median of \1): minimal with the Wayland libraries /p
                      s/^dialog start ratio: /FIGURE X11 minimal start ratio with the Wayland libraries: /p'
