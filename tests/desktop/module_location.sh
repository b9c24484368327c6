#!/bin/bash
# Where the screen-reader module may come from. A copy of the program, in a
# folder with a module planted in every place above it (the folders an
# installed program would look in, relative to itself), loads the module
# beside it and never runs a plant. A module another user owns (made by that
# user in a sticky world-writable folder, as in /tmp) and one in a folder a
# group may write to are refused, each with one line on stderr that names the
# file and why. A dead bus is named so that the program looks for the module.
# Usage: module_location.sh LAYER-PROBE MODULE PLANT ACCESSIBILITY-DIR   (root; 77 skips)
set -u
lib=$(dirname "$0")/../lib
. "$lib/checks.sh"
. "$lib/xsession.sh"
probe=$1 module=$2 plant=$3 moddir=$4
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (other owners)"; exit 77; }
need Xvfb setpriv
# A uid and gid nobody has, so the plant is no known user's.
other=47113

work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-module.XXXXXX")
chmod 711 "$work"  # the other uid reaches its sticky folder
PROBE_PID=""
cleanup() {
  [ -n "$PROBE_PID" ] && { kill "$PROBE_PID" 2>/dev/null; wait "$PROBE_PID" 2>/dev/null; }
  xs_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
cp "$plant" "$work/plant.so" && chmod 644 "$work/plant.so" && plant=$work/plant.so  # the other uid reads it
xs_start || fail "no X server"
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS
export AT_SPI_BUS_ADDRESS="unix:path=$work/no-bus" XDG_RUNTIME_DIR=$work QUENDRA_PLANT_MARK=$work/planted

# Runs DIR's program until it has loaded a module or refused one (10 s at
# most); LOADED: the modules it mapped, ERR its stderr.
run_in() {  # DIR
  local dir=$1 i
  ERR=$dir.err LOADED=""
  rm -f "$QUENDRA_PLANT_MARK"
  "$dir/layer_probe" config >"$dir.out" 2>"$ERR" &
  PROBE_PID=$!
  for ((i = 0; i < 100; i++)); do
    LOADED=$(grep -o '/[^ ]*\.so$' "/proc/$PROBE_PID/maps" 2>/dev/null | grep 'quendra-accessibility' | sort -u)
    [ -n "$LOADED" ] || grep -q 'not loaded' "$ERR" && break
    sleep 0.1
  done
  sleep 0.3  # a later candidate would be tried by now
  kill "$PROBE_PID" 2>/dev/null
  wait "$PROBE_PID" 2>/dev/null
  PROBE_PID=""
}
never_ran() { [ ! -e "$QUENDRA_PLANT_MARK" ] || { echo "   $(cat "$QUENDRA_PLANT_MARK")" >&2; return 1; }; }
one_refusal() {  # PATH REASON
  equals "$(grep -c "not loaded" "$ERR")" 1 && has_line "$ERR" "screen-reader module $1 not loaded: .*$2"
}

# A copy with a plant in every place above it: each ancestor's own folder and
# its $moddir, the one an installed program finds from ../.
copy=$work/tree/a/b/bin
mkdir -p "$copy"
cp "$probe" "$copy/layer_probe"
cp "$module" "$copy/quendra-accessibility.so"
for d in "$work/tree/a/b" "$work/tree/a" "$work/tree"; do
  for place in "$d" "$d/$moddir" "$d/bin/$moddir"; do
    [ "$place" = "$copy" ] && continue
    mkdir -p "$place" && cp "$plant" "$place/quendra-accessibility.so"
  done
done
run_in "$copy"
check "a copy below plants: the module beside it loads" equals "$LOADED" "$copy/quendra-accessibility.so"
check "a copy below plants: no plant ran" never_ran
check "a copy below plants: nothing refused" no_line "$ERR" "not loaded"

# A sticky world-writable folder (as /tmp): the program's own module there is
# taken, one the other uid put there is not.
sticky=$work/sticky
mkdir -m 1777 "$sticky"
cp "$probe" "$sticky/layer_probe"
cp "$module" "$sticky/quendra-accessibility.so"
run_in "$sticky"
check "in a sticky folder: the program's own module loads" equals "$LOADED" "$sticky/quendra-accessibility.so"
rm "$sticky/quendra-accessibility.so"
setpriv --reuid "$other" --regid "$other" --clear-groups cp "$plant" "$sticky/quendra-accessibility.so" ||
  fail "the other uid could not plant its module"
run_in "$sticky"
check "another uid's module: not loaded" equals "$LOADED" ""
check "another uid's module: never ran" never_ran
check "another uid's module: one line says why" one_refusal "$sticky/quendra-accessibility.so" "owned by uid $other"

# A folder a group may write to: whoever is in it may have put the module there.
group=$work/group
mkdir -m 775 "$group"
chgrp "$other" "$group"
cp "$probe" "$group/layer_probe"
cp "$plant" "$group/quendra-accessibility.so"
run_in "$group"
check "a group-writable folder: not loaded" equals "$LOADED" ""
check "a group-writable folder: never ran" never_ran
check "a group-writable folder: one line says why" one_refusal "$group/quendra-accessibility.so" \
  "$group is writable by group $other"
checks_done
