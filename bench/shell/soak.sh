#!/usr/bin/env bash
# quendra-km connected and idle for SECONDS of real time (default 600): the
# keep-alives the phone counted against one every 2 seconds, and the program's
# resident memory and CPU time. A figure for bench/run, never a test.
# Usage: bench/shell/soak.sh BUILD-DIR [SECONDS]   (root)
# Last line: "FIGURE keep-alive soak ratio: X.XX" (keep-alives / (SECONDS / 2)).
set -uo pipefail
. "$(dirname "$0")/../../tests/lib/program.sh"
seconds=${2:-600}
program_args x11 "${1:?build dir}" "$(cd "${1:?build dir}" && pwd)/artifacts/soak"
program_require pgrep
program_start
SIM_SECONDS=$((seconds + 600)) CLIENT_SECONDS=$((seconds + 600))
client_connect || exit 1

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$KM_PID/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$KM_PID/stat"; }
hz=$(getconf CLK_TCK)
sleep 2  # the window shown and settled
rss_start=$(rss_kb) cpu_start=$(cpu_ticks) mark=$(wc -l <"$NETNS_TMP/sim.out")
sleep "$seconds"
kill -0 "$KM_PID" 2>/dev/null || { echo "soak: the program ended during the soak" >&2; exit 1; }
rss_end=$(rss_kb) cpu_end=$(cpu_ticks)
keepalives=$(tail -n +"$((mark + 1))" "$NETNS_TMP/sim.out" | grep -c '^keepalive$')
others=$(tail -n +"$((mark + 1))" "$NETNS_TMP/sim.out" | grep -vc '^keepalive$')
echo "soak: $seconds s idle; keep-alives $keepalives (one per 2 s would be $((seconds / 2))), other lines $others"
echo "soak: resident memory start $rss_start kB, end $rss_end kB"
awk -v a="$cpu_start" -v b="$cpu_end" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "soak: CPU time during the soak %.2f s (%.3f %% of one core)\n", (b - a) / hz, 100 * (b - a) / hz / s }'
awk -v k="$keepalives" -v s="$seconds" 'BEGIN { printf "FIGURE keep-alive soak ratio: %.2f\n", k / (s / 2) }'
