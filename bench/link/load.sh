#!/usr/bin/env bash
# COUNT input events (default 100,000) forwarded at full rate through
# forwardInput by quendra-link-driver; quendra-phone-sim counts them against the
# stream and names the first gap or repeat. Two namespaces of its own.
# Usage: bench/link/load.sh BUILD-DIR [COUNT]   (root)
# Last line: "FIGURE load events received/sent ratio: X.XX".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
count=${2:-100000}
. "$top/tests/lib/netns.sh"
netns_require
netns_init
netns_pair client 10.82.0.1/24 phone 10.82.0.2/24 || exit 1
sim_out=$NETNS_TMP/sim.out drv_out=$NETNS_TMP/driver.out
netns_spawn phone 300 "$sim_out" "$build/quendra-phone-sim" --address 10.82.0.2 --e164 4930 --count-events
sim_pid=$NETNS_PID
netns_wait_line "$sim_out" '^ready' 10 || { cat "$sim_out" >&2; exit 1; }
start=$(date +%s.%N)
netns_exec client timeout --foreground --kill-after=5 240 "$build/quendra-link-driver" --method e164 --e164 4930 \
  --load "$count" --linger 2 </dev/null >"$drv_out" 2>&1
rc=$?
end=$(date +%s.%N)
netns_stop "$sim_pid"
[ "$rc" = 0 ] || { echo "load: driver ended with $rc" >&2; cat "$drv_out" "$sim_out" >&2; exit 1; }
sent=$(sed -n 's/^forwarded \([0-9]*\) of .*/\1/p' "$drv_out")
summary=$(grep '^load: ' "$sim_out")
received=$(printf '%s\n' "$summary" | sed -n 's/^load: received \([0-9]*\) events.*/\1/p')
echo "load: $count events asked, $sent sent by forwardInput; simulator: ${summary#load: }"
echo "load: $(grep -c '^keepalive$' "$sim_out") keep-alives; driver run $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s in all"
awk -v r="${received:-0}" -v s="${sent:-0}" 'BEGIN { printf "FIGURE load events received/sent ratio: %.2f\n", s ? r / s : 0 }'
