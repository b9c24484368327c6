#!/usr/bin/env bash
# By hand, not in the suite (it takes as long as the whole suite and its installs): the README's
# two commands on a new machine. In a fresh Debian root (tests/lib/fresh_root.sh), as root, with
# no display, under `env -i` and CI=true: `bash tools/demo`, then `bash tests/run`, bounded by
# QUENDRA_SUITE_MINUTES (75). Each one's output in LOG-DIR/STEP.log as it runs (follow it with
# tail -f), its exit status in STEP.status, its seconds in STEP.seconds; ctest's logs of each
# build beside them at the end.
# Usage: whole_suite.sh SOURCE-DIR BUILD-DIR LOG-DIR   (as root; the project goes in as a clone
#        of HEAD, or QUENDRA_FRESH_COMMIT; the root's downloads kept in BUILD-DIR/fresh-apt-cache)
set -u

main() {
top=$(cd "$1" && pwd) build=$(cd "$2" && pwd) logs=$(mkdir -p "$3" && cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 1; }
for tool in mmdebstrap unshare pivot_root git flock; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (bash tools/deps --install fresh)"; exit 1; }
done
commit=$(git -C "$top" rev-parse --verify "${QUENDRA_FRESH_COMMIT:-HEAD}^{commit}") || exit 1
minutes=${QUENDRA_SUITE_MINUTES:-75}
source "$here/../lib/run_dir.sh"
source "$here/../lib/fresh_root.sh"
claims=$(quendra_run_dir) || exit 1

cache=$build/fresh-apt-cache
mkdir -p "$cache"
exec 8<"$cache"
flock -w 1800 8 || { echo "another run holds $cache"; exit 1; }
work=$(mktemp -d "$build/fresh-root.XXXXXX")
root=$work/root
status=0
trap 'fresh_root_remove "$work" "$cache" || status=1; exit $status' EXIT
trap 'status=129; exit' HUP; trap 'status=130; exit' INT; trap 'status=143; exit' TERM

t=$(date +%s)
fresh_root_make "$root" "$cache" "$logs/mmdebstrap.log" || { echo "mmdebstrap failed: $logs/mmdebstrap.log"; exit 1; }
echo "   made in $(($(date +%s) - t)) s"
fresh_root_clone "$top" "$commit" "$root" || { echo "clone of $commit failed"; exit 1; }
echo "== commit $commit"

# The logs live in the root, where its commands write them, and are linked from LOG-DIR.
mkdir "$root/root/fresh"
for name in demo suite; do
  for ext in log status seconds; do ln -sfn "$root/root/fresh/$name.$ext" "$logs/$name.$ext"; done
done
cat >"$root/root/fresh/steps.sh" <<EOF
cd /root/quendra-km || exit 1
step() {  # NAME CMD...
  local name=\$1 t=\$(date +%s) rc=0
  shift
  echo "   \$name: \$*"
  "\$@" >"/root/fresh/\$name.log" 2>&1 </dev/null || rc=\$?
  echo "\$rc" >"/root/fresh/\$name.status"
  echo "\$((\$(date +%s) - t))" >"/root/fresh/\$name.seconds"
  echo "   \$name: exit \$rc after \$(cat "/root/fresh/\$name.seconds") s"
}
step demo bash tools/demo
step suite timeout -k 60 ${minutes}m bash tests/run
EOF
echo "== in the root, as root, no display, CI=true"
archives=/var/cache/apt/archives
[ -d "$archives" ] || archives=$cache
fresh_root_enter "$root" "$work" "$claims" "$archives:$cache" /root/fresh/steps.sh CI=true || status=1
# The logs outlive the root.
for name in demo suite; do
  for ext in log status seconds; do
    rm -f "$logs/$name.$ext"
    [ -e "$root/root/fresh/$name.$ext" ] && cp "$root/root/fresh/$name.$ext" "$logs/"
  done
done
# ctest's own logs of each build, for what failed.
for file in "$root"/root/quendra-km/build*/Testing/Temporary/LastTest*.log; do
  [ -e "$file" ] || continue
  dir=${file#"$root"/root/quendra-km/}
  cp "$file" "$logs/${dir%%/*}-${file##*/}"
done
[ "$(cat "$logs/demo.status" 2>/dev/null)" = 0 ] && [ "$(cat "$logs/suite.status" 2>/dev/null)" = 0 ] || status=1
}

main "$@"
