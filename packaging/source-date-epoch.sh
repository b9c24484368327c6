#!/usr/bin/env bash
# Prints the time the packages date their files at: SOURCE_DATE_EPOCH when it
# is set, else the time of the commit the tree is at, else (a tree without git)
# the newest changelog entry's. A rebuild of the same source anywhere, at any
# time, then dates every file as the first build did.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
# The tree's own repository, not one that holds an unpacked tree.
elif [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$top" ] &&
     epoch=$(git -C "$top" log -1 --format=%ct) && [ -n "$epoch" ]; then
  echo "$epoch"
else
  date -d "$(sed -n 's/^ -- .*>  //p' "$top/packaging/linux/changelog" | head -n1)" +%s
fi
