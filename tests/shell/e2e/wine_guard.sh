#!/usr/bin/env bash
# The Wine guard: a prefix whose wineserver runs in another namespace (the
# program would broadcast from there), or that has no server at all, is
# refused, and the program never starts.
# platforms: wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

lib=$(cd "$(dirname "$0")/../../lib" && pwd)
elsewhere=$(wine_prefix "$WINE_STATE" "$NETNS_PREFIX-elsewhere") || fail "no prefix"
netns_on_exit "_wine_end '$WINE_STATE' '$elsewhere'; rm -rf '$elsewhere'"
check "no server: refused" bash -c ". '$lib/wine.sh'; ! wine_guard '$elsewhere' '$(netns_name km)' 2>/dev/null"
(wine_env "$WINE_STATE" "$elsewhere" && exec ip netns exec "$(netns_name phone)" "$WINESERVER" -p </dev/null >/dev/null 2>&1)
check "the server is found by its socket" bash -c ". '$lib/wine.sh'; wine_server_pid '$elsewhere' >/dev/null"
(
  WINE_PREFIX=$elsewhere
  wine_start km 30 "$ARTIFACTS/guard-client.log" "$WINE64" "$BUILD/quendra-km.exe" 2>"$ARTIFACTS/guard-refusal.log"
)
check "a server in another namespace: the client is refused" equals "$?" "1"
check "the refusal names the namespaces" has_line "$ARTIFACTS/guard-refusal.log" "refused: .*runs in namespace '$(netns_name phone)', not '$(netns_name km)'"
check "the refused client never started" test ! -e "$ARTIFACTS/guard-client.log"
_wine_end "$WINE_STATE" "$elsewhere"
checks_done
