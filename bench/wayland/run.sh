#!/usr/bin/env bash
# The dialog under a headless sway (tests/lib/wayland.sh) against a minimal
# wl_shm client, then, on a private Xvfb, what the Wayland driver's libraries
# add to an X11 start: bench/wayland/run.sh BUILD_DIR (root).
# FIGURE lines for bench/run: "wayland dialog start ratio" (exec to the dialog
# drawn whole), "wayland dialog private memory ratio" (targets <= 1.30),
# against the floor drawing one line of text too (fontconfig + FreeType, as
# the X11 floor's Xft): "... against a text floor". As the X11 dialog bench,
# with no session bus (no portal to ask). "X11 dialog start ratio" (both
# drivers linked, as shipped) and "X11 minimal start ratio with the Wayland
# libraries" (the plain minimal X11 program loading them too, against itself)
# and "X11 dialog start ratio less the Wayland libraries" (the dialog's start
# less the time they added to the minimal one).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build dir}" && pwd)
runs=${QUENDRA_WAYLAND_BENCH_RUNS:-15}
. "$here/../../tests/lib/wayland.sh"
. "$here/../../tests/lib/xvfb.sh"
for f in bench/wayland/bench_wayland_start bench/wayland/bench_wayland_floor bench/wayland/bench_wayland_floor_text \
         bench/wayland/bench_window_minimal_wl \
         bench/window/bench_window bench/window/bench_window_dialog bench/window/bench_window_minimal; do
  [ -x "$build/$f" ] || { echo "bench/wayland: $build/$f was not built" >&2; exit 1; }
done
export LC_ALL=C.UTF-8

# No input devices are needed: nothing here types.
wayland_start --no-input || { echo "bench/wayland needs root, sway, setpriv, dbus-daemon, jq" >&2; exit 1; }
# The session's user runs both (it reads their smaps); no X server to fall back on.
start() {  # FLOOR: the start bench as the session's user, its output in $out
  out=$WL_DIR/start.out
  env -u DISPLAY WAYLAND_DISPLAY="$WAYLAND_DISPLAY" "${WAYLAND_AS[@]}" env -u DBUS_SESSION_BUS_ADDRESS \
    "$build/bench/wayland/bench_wayland_start" "$build/bench/window/bench_window_dialog" \
    "$build/bench/wayland/$1" "$runs" >"$out" 2>"$WL_DIR/start.err" ||
    { cat "$out" "$WL_DIR/start.err" >&2; exit 1; }
}
start bench_wayland_floor
sed -E 's/^dialog (start|private memory) ratio: /FIGURE wayland dialog \1 ratio: /' "$out"
start bench_wayland_floor_text
sed -E 's/minimal wl_shm/minimal wl_shm with text/
        s/^dialog (start|private memory) ratio: (.*)/FIGURE wayland dialog \1 ratio against a text floor: \2/' "$out"
wayland_stop

work=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$work"' EXIT
xvfb_start "$work" 1024x768
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/presets XMODIFIERS=@im=none
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR NO_AT_BRIDGE WAYLAND_DISPLAY
"$build/bench/window/bench_window" "$build/bench/window/bench_window_dialog" "$build/bench/window/bench_window_minimal" \
  "$runs" >"$work/dialog.out"
"$build/bench/window/bench_window" "$build/bench/wayland/bench_window_minimal_wl" "$build/bench/window/bench_window_minimal" \
  "$runs" >"$work/libs.out"
# The dialog's start less the time the libraries added to the minimal one, over the minimal one's.
ms() { sed -n -E "s/^start to mapped.*: dialog ([0-9.]+) ms, minimal Xlib\+Xft ([0-9.]+) ms/\\$1/p" "$2"; }
awk -v d="$(ms 1 "$work/dialog.out")" -v b="$(ms 2 "$work/dialog.out")" \
    -v w="$(ms 1 "$work/libs.out")" -v m="$(ms 2 "$work/libs.out")" 'BEGIN {
  printf "X11 start to mapped (medians of %s): dialog %.2f ms, minimal Xlib+Xft %.2f ms; minimal with the Wayland libraries %.2f ms against %.2f ms (+%.2f ms)\n", "'"$runs"'", d, b, w, m, w - m
  printf "FIGURE X11 dialog start ratio: %.2f\n", d / b
  printf "FIGURE X11 minimal start ratio with the Wayland libraries: %.2f\n", w / m
  printf "FIGURE X11 dialog start ratio less the Wayland libraries: %.2f\n", (d - (w - m)) / b }'
