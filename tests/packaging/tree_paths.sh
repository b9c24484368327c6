#!/usr/bin/env bash
# The .deb test's look for build-tree paths in the program (tree_paths): a checkout at a short
# path such as /p must not find /proc/self/exe, and a path in the tree must be found wherever
# in a string it stands.
. "$(dirname "$0")/../lib/checks.sh"
. "$(dirname "$0")/lib.sh"

found() {  # DIRS STRING: "yes" when tree_paths finds STRING in the (space-separated) DIRS
  local dirs
  read -ra dirs <<<"$1"
  if [ -n "$(printf '%s\n' "$2" | tree_paths "${dirs[@]}")" ]; then echo yes; else echo no; fi
}
while IFS='|' read -r dirs string want; do
  check "'$string' in $dirs: $want" equals "$(found "$dirs" "$string")" "$want"
done <<'TABLE'
/p|/proc/self/exe|no
/p|/usr/p/lib|no
/p|/p2/main.cpp|no
/p|/p.old/main.cpp|no
/p|/p|yes
/p|/p/src/main.cpp|yes
/p|assertion at /p/src/main.cpp:12|yes
/p|"/p/build"|yes
/p|/p:/usr/lib|yes
/p|$ORIGIN:/p/build|yes
/p|n*/p|no
/p|x/p, then /p/a|yes
/tmp/b /p|/tmp/b/packages|yes
/tmp/b /p|/tmp/b-2/packages|no
/w/a+b.c|/w/a+b.c/x|yes
/w/a+b.c|/w/aab.c/x|no
TABLE
checks_done
