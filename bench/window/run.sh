#!/usr/bin/env bash
# Runs the dialog benchmark on its own Xvfb: bench/window/run.sh BUILD_DIR.
# Prints the figures, the two ratio lines prefixed with "FIGURE " for bench/run.
set -euo pipefail
. "$(dirname "$0")/../../tests/lib/xvfb.sh"
build=$1
work=$(mktemp -d)
cleanup() {
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start "$work" 1024x768
export LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config
"$build/bench/window/bench_window" "$build/bench/window/bench_window_dialog" \
  "$build/bench/window/bench_window_minimal" "${QUENDRA_WINDOW_BENCH_RUNS:-15}" |
  sed -E 's/^(dialog (start|memory) ratio: )/FIGURE \1/'
