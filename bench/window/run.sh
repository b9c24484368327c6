#!/usr/bin/env bash
# Runs the dialog and edit benchmarks on their own Xvfb: bench/window/run.sh BUILD_DIR.
# Prints the figures, the ratio lines prefixed with "FIGURE " for bench/run:
# first with no accessibility bus (the usual desktop without a screen reader),
# then start and memory again with one (a session bus of its own and the bus
# launcher; the dialog then loads the screen-reader module), when
# dbus-run-session and at-spi2-core are there, and start and memory with a
# settings portal answering (python3-dbus). Memory is resident, private
# (USS), and own: private with the shared libraries' clean pages left out,
# which USS counts whenever nothing else maps them at that moment.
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
export LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/presets XMODIFIERS=@im=none  # Xlib's own input method
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR NO_AT_BRIDGE
bench=("$build/bench/window/bench_window" "$build/bench/window/bench_window_dialog"
       "$build/bench/window/bench_window_minimal" "${QUENDRA_WINDOW_BENCH_RUNS:-15}")
"${bench[@]}" | sed -E 's/^(dialog (start|memory|private memory|own memory) ratio: )/FIGURE \1/'
"$build/bench/window/bench_edit_paste" | sed -E 's/^(paste 10x length ratio: )/FIGURE \1/'

launcher=/usr/libexec/at-spi-bus-launcher
if command -v dbus-run-session >/dev/null && command -v dbus-send >/dev/null && [ -x "$launcher" ]; then
  # The launcher's socket goes in a folder of this run's own.
  mkdir -m 700 "$work/runtime"
  # shellcheck disable=SC2016
  XDG_RUNTIME_DIR=$work/runtime dbus-run-session -- bash -c '
    launcher=$1; shift
    "$launcher" --launch-immediately & pid=$!
    for i in $(seq 1 100); do
      dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
      sleep 0.1
    done
    "$@" | sed -n -E "s/^dialog (start|memory|private memory|own memory) ratio: /FIGURE dialog \1 ratio with a bus: /p"
    kill "$pid"; wait "$pid" 2>/dev/null || true' bash "$launcher" "${bench[@]}" 2>/dev/null
fi

# With the desktop's settings portal answering (dark), on a session bus of its
# own: the first dialog waits for its answer. No screen-reader bridge here
# (the line above measures that), so the figures are the portal's alone.
portal=$(dirname "$0")/../../tests/desktop/fake_portal.py
if command -v dbus-run-session >/dev/null && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null; then
  echo "1 0" >"$work/portal.values"
  # shellcheck disable=SC2016
  dbus-run-session -- bash -c '
    portal=$1 values=$2; shift 2
    export NO_AT_BRIDGE=1
    /usr/bin/python3 "$portal" "$values" >"$values.out" 2>&1 & pid=$!
    for i in $(seq 1 100); do grep -q "PORTAL READY" "$values.out" 2>/dev/null && break; sleep 0.05; done
    "$@" | sed -n -E "s/^dialog (start|memory|private memory|own memory) ratio: /FIGURE dialog \1 ratio with a portal: /p"
    kill "$pid"; wait "$pid" 2>/dev/null || true' bash "$portal" "$work/portal.values" "${bench[@]}" 2>/dev/null
fi
