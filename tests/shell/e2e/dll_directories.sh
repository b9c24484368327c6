#!/usr/bin/env bash
# quendra-km.exe restricts where Windows looks for a DLL loaded later by
# name, before anything else: under Wine's relay trace, limited to that call
# and to the first window-class registration, SetDefaultDllDirectories comes
# first, asking for System32 only (LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800). The
# program never gets as far as its socket here. Its import table names only
# the system DLLs it has always named: what it needs beyond them (iphlpapi)
# it loads at run time, from System32 only.
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

wine_exec km "$WINE64" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /f \
  /d 'kernelbase.SetDefaultDllDirectories;kernel32.SetDefaultDllDirectories;user32.RegisterClassExA;user32.RegisterClassA' \
  >/dev/null 2>&1 || fail "could not limit the relay trace"
trace=$NETNS_TMP/relay.log
# No display: the program ends soon after its first window-class registration.
wine_exec km env -u DISPLAY WINEDEBUG=+relay timeout --foreground 60 "$WINE64" "$BUILD/quendra-km.exe" \
  >/dev/null 2>"$trace"
calls=$(grep -E '^[0-9a-f]+:Call (kernelbase|KERNELBASE|kernel32|KERNEL32|user32|USER32)\.' "$trace" |
  sed -E 's/^[0-9a-f]+:Call [A-Za-z0-9]+\.([A-Za-z]+)\(([^)]*)\).*/\1 \2/')
echo "traced calls: $(tr "\n" ";" <<<"$calls")"
check "the first traced call is SetDefaultDllDirectories(0x800): System32 only" \
  equals "$(head -n1 <<<"$calls")" "SetDefaultDllDirectories 00000800"
imports=$(x86_64-w64-mingw32-objdump -p "$BUILD/quendra-km.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' ')
check "the imports are the system DLLs it always had" \
  equals "$imports" "ADVAPI32.dll GDI32.dll KERNEL32.dll msvcrt.dll USER32.dll WS2_32.dll "
checks_done
