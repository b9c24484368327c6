#!/usr/bin/env bash
# Runs a test .exe that drives real Windows dialogs: under Wine, in a prefix of
# its own (a copy of the build's ready template: no window manager waits, no
# Mono/Gecko prompts), with an Xvfb of its own, both ended on exit. The
# program opens no socket. Exits 77 without Wine or Xvfb.
# Usage: user32_display.sh STATE PROGRAM.exe ARGS...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/wine.sh"
. "$here/../lib/xvfb.sh"
state=$(mkdir -p "${1:?state dir}" && cd "$1" && pwd)
shift
wine_require
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is missing" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-user32.XXXXXX")
prefix=""
finish() {
  [ -n "$prefix" ] && { "$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w 2>/dev/null; rm -rf "$prefix"; }
  xvfb_stop
  rm -rf "$work"
}
trap finish EXIT
xvfb_start "$work" 1024x768 -noreset || { echo "no Xvfb" >&2; exit 1; }
prefix=$(wine_prefix "$state" "user32-$$") || { echo "no Wine prefix" >&2; exit 1; }
wine_env "$state" "$prefix"
timeout 300 "$WINE64" "$@"
