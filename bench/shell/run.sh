#!/usr/bin/env bash
# Key press injected into the X server -> input datagram at the phone, for
# quendra-km and for a minimal Xlib program that sends one datagram per key
# (the floor), alternating blocks in one run on one private Xvfb. Both clients
# run in one network namespace, the measuring phone in another.
# Usage: bench/shell/run.sh BUILD-DIR [ROUNDS [ibus|bus|orca]]   (root; 100 presses of each per round)
# Last line, for bench/run: "FIGURE key-to-datagram median ratio: X.XX" (target <= 1.20);
# with ibus, both programs run under ibus's XIM front end (the floor opening an
# input context too) and the line is "key-to-datagram under an input-method server ratio";
# with bus, an accessibility bus runs (quendra-km then tells it of every key and
# waits for the answer) and the line is "key-to-datagram with an accessibility bus ratio";
# with orca, Orca listens on that bus too: "key-to-datagram with Orca running ratio".
set -uo pipefail
. "$(dirname "$0")/../../tests/lib/program.sh"
. "$(dirname "$0")/key_bench.sh"
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-10}
server=${3:-}
if { [ "$server" = bus ] || [ "$server" = orca ]; } && [ -z "${QUENDRA_BENCH_SESSION:-}" ]; then
  # The accessibility bus needs a session bus of this run's own.
  QUENDRA_BENCH_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
for f in "$build/quendra-km" "$build/bench/quendra-bench-keys" "$build/bench/quendra-bench-floor"; do
  [ -x "$f" ] || { echo "bench/shell: $f was not built" >&2; exit 1; }
done
. "$(dirname "$0")/../../tests/lib/orca.sh"
netns_on_exit orca_stop  # registered first: it runs before the X server goes
program_args x11 "$build" "$build/artifacts/bench-shell"
program_require
program_start
floor_args=()
figure='key-to-datagram median ratio'
if [ "$server" = ibus ]; then
  im_start ibus "$NETNS_TMP/ibus" || { echo "bench/shell: ibus did not start" >&2; exit 1; }
  floor_args=(--input-method)
  figure='key-to-datagram under an input-method server ratio'
fi
if [ "$server" = bus ] || [ "$server" = orca ]; then
  # Sockets as paths in a folder of this run (a namespace hides abstract ones); Orca's home too.
  export XDG_RUNTIME_DIR=$NETNS_TMP/runtime HOME=$NETNS_TMP/home GSETTINGS_BACKEND=memory
  mkdir -m 700 "$XDG_RUNTIME_DIR" && mkdir -p "$HOME"
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
  a11y_bus_start || exit 1
  figure='key-to-datagram with an accessibility bus ratio'
  if [ "$server" = orca ]; then
    orca_start "$NETNS_TMP/reader" 400 || exit 1
    figure='key-to-datagram with Orca running ratio'
  fi
fi

key_bench "$figure" "$build/bench/quendra-bench-keys" "$TITLE" quendra-bench-floor 5103 "$rounds" -- \
  env XMODIFIERS="$XMODIFIERS" "$build/bench/quendra-bench-floor" "$PHONE_ADDR" 5103 "${floor_args[@]}"
