#!/usr/bin/env bash
# quendra-km.exe restricts where Windows looks for a DLL loaded later by
# name, before anything else: under Wine's relay trace, limited to that call
# and to the first window-class registration, SetDefaultDllDirectories comes
# first, asking for System32 only (LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800).
# In a network namespace of its own, its prefix's wineserver started there and
# checked, though the program never gets as far as its socket here.
# Usage: dll_directories.sh WIN-BUILD   (root; exits 77 to skip)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win=$(cd "${1:?windows build dir}" && pwd)
client_exe=$win/quendra-km.exe
. "$here/../net/netns.sh"
. "$here/wine.sh"
netns_require
wine_require
[ -f "$client_exe" ] || { echo "skipped: build quendra-km.exe first" >&2; exit 77; }
netns_init
WINE_STATE=$win/wine
netns_pair km 10.83.0.1/24 phone 10.83.0.2/24 || { echo "FAIL: namespaces"; exit 1; }
wine_in_namespace km || { echo "FAIL: no wineserver in the client's namespace"; exit 1; }
wine_exec km "$WINE64" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /f \
  /d 'kernelbase.SetDefaultDllDirectories;kernel32.SetDefaultDllDirectories;user32.RegisterClassExA;user32.RegisterClassA' \
  >/dev/null 2>&1 || { echo "FAIL: could not limit the relay trace"; exit 1; }
trace=$NETNS_TMP/relay.log
# No display: the program ends soon after its first window-class registration.
wine_exec km env -u DISPLAY WINEDEBUG=+relay timeout --foreground 60 "$WINE64" "$client_exe" >/dev/null 2>"$trace"
calls=$(grep -E '^[0-9a-f]+:Call (kernelbase|KERNELBASE|kernel32|KERNEL32|user32|USER32)\.' "$trace" |
  sed -E 's/^[0-9a-f]+:Call [A-Za-z0-9]+\.([A-Za-z]+)\(([^)]*)\).*/\1 \2/')
first=$(head -n1 <<<"$calls")
echo "traced calls: $(tr "\n" ";" <<<"$calls")"
case $first in
  "SetDefaultDllDirectories 00000800") ;;
  *) echo "FAIL: the first traced call is not SetDefaultDllDirectories(0x800): $(head -n5 <<<"$calls" | tr '\n' ';')"; exit 1 ;;
esac
echo "ok"
