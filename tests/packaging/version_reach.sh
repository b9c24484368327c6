#!/usr/bin/env bash
# A version bump is one line: a copy of the tree with only project(... VERSION)
# changed builds a program whose title, .deb, .exe version resource and
# manifest, and MSI all carry the new version. Builds in a scratch folder and
# starts nothing but the main window's unit test on the scripted backends. 77 = skipped (a tool is
# missing; the Linux half has then already passed).
# Usage: version_reach.sh SOURCE-DIR
set -u
src=$(cd "$1" && pwd)
bumped=2.17 bumped_windows=2,17,0,0
for tool in cmake make tar python3 cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-version.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
jobs=$(nproc)
# Only the version is looked at: unoptimised, and cpack builds nothing more.
quick=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DQUENDRA_BENCH=OFF
       -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)

# The tree as it stands (not only what is committed), without build folders.
mkdir "$work/src"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./artifacts -cf - . | tar -C "$work/src" -xf - ||
  { echo "FAIL: copying the tree"; exit 1; }
sed -i "s/^\(project(quendra_km VERSION \)[0-9.]*/\1$bumped/" "$work/src/CMakeLists.txt"
[ "$(grep -c "^project(quendra_km VERSION $bumped " "$work/src/CMakeLists.txt")" = 1 ] ||
  { echo "FAIL: no one project(quendra_km VERSION ...) line to bump"; exit 1; }

built() {  # built NAME LOG COMMAND...: runs a configure or build step, its log shown on failure
  local name=$1 log=$2; shift 2
  "$@" >"$log" 2>&1 && return 0
  tail -n 40 "$log"; echo "FAIL: $name"; exit 1
}

# ---- Linux: the title and the .deb ------------------------------------------
linux=$work/linux
built "configure" "$work/linux.log" cmake -S "$work/src" -B "$linux" "${quick[@]}"
built "build" "$work/linux.log" cmake --build "$linux" -j "$jobs" \
  --target quendra-km quendra_packaged_files shell_main_window_test
# The title the program makes (loadTitle) against the build's own.
"$linux/tests/shell/shell_main_window_test" --gtest_filter='MainWindowTest.ClassAndWindowAreAFixedCaptionedWindowWithIcons' \
  >"$work/title.log" 2>&1 && grep -q "Version $bumped\"" "$linux/generated/resources/version.h" &&
  ok "title: $(sed -n 's/.*MainWindowTitle = "\(.*\)";/\1/p' "$linux/generated/resources/version.h")" ||
  fail "title: $(tail -n 20 "$work/title.log")"
# CPack writes into packages/ below the folder it runs in.
mkdir "$work/deb"
(cd "$work/deb" && cpack --config "$linux/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { tail -n 20 "$work/cpack.log"; fail "cpack"; }
deb=$work/deb/packages/quendra-km_${bumped}_amd64.deb
if [ -f "$deb" ]; then
  [ "$(dpkg-deb -f "$deb" Version)" = "$bumped" ] && ok ".deb: $(basename "$deb"), Version $bumped" ||
    fail ".deb's Version: $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -x "$deb" "$work/root"
  zcat "$work/root/usr/share/man/man1/quendra-km.1.gz" | grep -q "\"quendra-km $bumped\"" &&
    ok "manual page names $bumped" || fail "manual page does not name $bumped"
else
  fail "no $(basename "$deb"): $(ls "$work/deb/packages" 2>&1)"
fi

# ---- Windows: the .exe's version resource and manifest, the MSI ----------------
for tool in x86_64-w64-mingw32-g++-posix wixl zip msiinfo faketime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (the Windows half)"; exit $((status ? 1 : 77)); }
done
win=$work/windows
built "configure (Windows)" "$work/windows.log" \
  cmake -S "$work/src" -B "$win" --toolchain "$work/src/cmake/mingw-w64.cmake" "${quick[@]}"
built "build (Windows)" "$work/windows.log" cmake --build "$win" -j "$jobs" --target windows_packages
exe=$win/quendra-km.exe
resource=$(python3 "$(dirname "$0")/exe_version.py" "$exe") || fail "no version resource in quendra-km.exe"
[ "$resource" = "$bumped_windows $bumped $bumped $bumped.0.0" ] &&
  ok ".exe: FILEVERSION $bumped_windows, FileVersion and ProductVersion $bumped, manifest $bumped.0.0" ||
  fail ".exe version resource and manifest: '$resource'"
msi=$win/packages/quendra-km-$bumped-x64.msi
if [ -f "$msi" ]; then
  product=$(cd "$work" && msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
  [ "$product" = "$bumped" ] && ok "MSI: $(basename "$msi"), ProductVersion $bumped" || fail "MSI ProductVersion '$product'"
else
  fail "no $(basename "$msi"): $(ls "$win/packages" 2>&1)"
fi
exit $status
