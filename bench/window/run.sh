#!/usr/bin/env bash
# Runs the dialog benchmark on its own Xvfb: bench/window/run.sh BUILD_DIR.
# Prints the figures, the two ratio lines prefixed with "FIGURE " for bench/run.
set -euo pipefail
build=$1
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config
"$build/bench/window/bench_window" "$build/bench/window/bench_window_dialog" \
  "$build/bench/window/bench_window_minimal" "${QUENDRA_WINDOW_BENCH_RUNS:-15}" |
  sed -E 's/^(dialog (start|memory) ratio: )/FIGURE \1/'
