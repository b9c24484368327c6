#!/usr/bin/env bash
# The Windows build under Wine against minimal Win32 programs under Wine, side
# by side in one run, on one private Xvfb, the programs in one network
# namespace (their prefix's wineserver started there and checked), the
# measuring phone in another:
#   - start to first dialog mapped: quendra-km.exe against a program showing one dialog;
#   - key press injected into the X server to the datagram at the phone: quendra-km.exe
#     against a program that sends one 172-byte datagram per WM_KEYDOWN.
# Usage: bench/win32/run.sh LINUX-BENCH-BUILD WINDOWS-BUILD [ROUNDS]   (root)
# Last lines, for bench/run: "FIGURE windows key-to-datagram ratio: X.XX" (target <= 1.20) and
# "FIGURE windows dialog start ratio: X.XX" (target <= 1.30).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
linux=$(cd "${1:?linux bench build}" && pwd)
win=$(cd "${2:?windows build}" && pwd)
rounds=${3:-5}
for f in "$linux/bench/quendra-bench-keys" "$linux/bench/quendra-bench-wine-start" "$win/quendra-km.exe" \
         "$win/bench/quendra-bench-floor-win.exe" "$win/bench/quendra-bench-dialog-win.exe"; do
  [ -f "$f" ] || { echo "bench/win32: $f was not built" >&2; exit 1; }
done

. "$top/tests/lib/program.sh"
program_args wine "$win" "$linux" "$win/artifacts/bench-windows"
program_require
program_start
# A stored configuration by MAC, so that the dialogs need only Enter.
key='HKCU\Software\Quendra\Brevant Resource Sharing'
for value in "E164=" "MAC Address=00:1a:2b:3c:4d:5e" "IP Address=" "Search Method=2"; do
  wine_exec km "$WINE64" reg add "$key" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null 2>&1
done

# ---- start to first dialog ----
dialog_out=$(wine_exec km "$linux/bench/quendra-bench-wine-start" "$((rounds * 3))" \
  "IP Phone Configuration" -- "$WINE64" "$win/quendra-km.exe" ++ \
  quendra-bench-dialog-win -- "$WINE64" "$win/bench/quendra-bench-dialog-win.exe") || {
  echo "bench/win32: dialog start failed" >&2; exit 1; }

# ---- key to datagram ----
netns_spawn phone 300 "$NETNS_TMP/keys.out" "$linux/bench/quendra-bench-keys" "$TITLE" quendra-bench-floor-win 5103 "$rounds"
bench_pid=$NETNS_PID
netns_wait_line "$NETNS_TMP/keys.out" '^waiting' 10 || { cat "$NETNS_TMP/keys.out" >&2; exit 1; }
wine_start km 300 "$NETNS_TMP/floor.out" "$WINE64" "$win/bench/quendra-bench-floor-win.exe" "$PHONE_ADDR" 5103 || exit 1
CLIENT_SECONDS=300 client_start "$NETNS_TMP/client.out" || exit 1
log_in_stored || { echo "bench/win32: the dialogs did not come" >&2; exit 1; }
for ((i = 0; i < 2400; i++)); do kill -0 "$bench_pid" 2>/dev/null || break; sleep 0.1; done
wait "$bench_pid"; status=$?

echo "$dialog_out" | grep -v 'ratio:'
grep -v -e '^waiting' -e 'ratio:' "$NETNS_TMP/keys.out" | sed 's/^Xlib floor  /Win32 floor /'
grep 'key-to-datagram median ratio' "$NETNS_TMP/keys.out" | sed 's/^key-to-datagram median ratio:/FIGURE windows key-to-datagram ratio:/'
echo "$dialog_out" | grep 'ratio:' | sed 's/^/FIGURE /'
exit $status
