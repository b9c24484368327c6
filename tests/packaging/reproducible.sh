#!/usr/bin/env bash
# A rebuild gives the same packages: a second clone of the source at another
# path, built later with the build's own type, makes byte for byte the .deb
# (linux) or the .exe, MSI and portable .zip (windows) that the build under test
# makes, with SOURCE_DATE_EPOCH unset on both sides; their files are dated at
# the commit's time. Only the program is built in the clone. 77 = skipped (a
# tool is missing).
# Usage: reproducible.sh linux|windows SOURCE-DIR BUILD-DIR
set -u
kind=$1 src=$(cd "$2" && pwd) build=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/checks.sh"
source "$here/lib.sh"
case $kind in
  linux) tools=(cpack dpkg-deb tar) ;;
  windows) tools=(x86_64-w64-mingw32-g++-posix wixl msiinfo msibuild faketime zip unzip) ;;
  *) echo "usage: reproducible.sh linux|windows SOURCE-DIR BUILD-DIR" >&2; exit 2 ;;
esac
for tool in cmake git "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
unset SOURCE_DATE_EPOCH
epoch=$(bash "$src/packaging/source-date-epoch.sh") || fail "no date for the packages"
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-rebuild.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1

# The clone: the commit the tree is at, and over it the tree as it stands (not
# only what is committed), without build folders.
clone=$work/elsewhere/quendra-km
git clone -q --shared --no-checkout "$src" "$clone" &&
  git -C "$clone" checkout -q --detach "$(git -C "$src" rev-parse HEAD)" ||
  fail "cloning $src"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./artifacts -cf - . | tar -C "$clone" -xf - ||
  fail "copying the tree's changes into the clone"
equals "$(bash "$clone/packaging/source-date-epoch.sh")" "$epoch" || fail "the clone is not at the commit"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The install prefix is built into the program (where it looks for its screen-reader module).
options=(-DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DCMAKE_INSTALL_PREFIX="$(cache CMAKE_INSTALL_PREFIX)"
         -DQUENDRA_TESTS=OFF -DQUENDRA_BENCH=OFF)
[ "$kind" = windows ] && options+=(--toolchain "$clone/cmake/mingw-w64.cmake")
rebuild=$clone/build
cmake -S "$clone" -B "$rebuild" "${options[@]}" >"$work/rebuild.log" 2>&1 &&
  cmake --build "$rebuild" -j "$(nproc)" --target quendra-km $([ "$kind" = linux ] && echo quendra_packaged_files) \
    >>"$work/rebuild.log" 2>&1 || { tail -n 30 "$work/rebuild.log"; fail "building the clone"; }

same() {  # same WHAT FIRST SECOND: byte for byte
  local out
  out=$(cmp -- "$2" "$3" 2>&1) || { echo "   $1 differs: $out" >&2; return 1; }
}
# Dated at the commit: the dates of a listing (UTC, "YYYY-MM-DD hh:mm:ss"), each AT's.
all_dated() {  # all_dated WHAT AT DATE...
  local what=$1 want date
  want=$(date -u -d "@$2" '+%F %T'); shift 2
  [ $# -gt 0 ] || { echo "   $what: no dates" >&2; return 1; }
  for date in "$@"; do [ "$date" = "$want" ] || { echo "   $what dated $date, not $want" >&2; return 1; }; done
}

if [ "$kind" = linux ]; then
  mkdir first second
  deb=$(build=$build build_deb "$work/first") && again=$(build=$rebuild build_deb "$work/second") ||
    fail "cpack"
  check ".deb $(basename "$deb") rebuilt the same" same .deb "$deb" "$again"
  if ! cmp -s "$deb" "$again"; then  # where they part, for the reader
    for part in ctrl fsys; do
      diff <(dpkg-deb --$part-tarfile "$deb" 2>/dev/null | tar -tv --full-time) \
           <(dpkg-deb --$part-tarfile "$again" 2>/dev/null | tar -tv --full-time) | head -n 10 >&2
      same "$part tar" <(dpkg-deb --$part-tarfile "$deb") <(dpkg-deb --$part-tarfile "$again")
    done
  fi
  mapfile -t dates < <({ dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar -tv --full-time
                         dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time; } | awk '{ print $4 " " $5 }')
  check "the .deb's files are dated at the commit" all_dated files "$epoch" "${dates[@]}"
else
  exe=$build/quendra-km.exe
  check "quendra-km.exe rebuilt the same" same quendra-km.exe "$exe" "$rebuild/quendra-km.exe"
  mapfile -t first < <(bash "$src/packaging/windows/build.sh" "$exe" "$work/first") &&
    mapfile -t second < <(bash "$clone/packaging/windows/build.sh" "$rebuild/quendra-km.exe" "$work/second") ||
    fail "packaging"
  [ "${#first[@]}" = 2 ] && [ "${#second[@]}" = 2 ] || fail "packaging: ${first[*]} / ${second[*]}"
  msi=${first[0]} zipfile=${first[1]}
  check "MSI $(basename "$msi") rebuilt the same" same MSI "$msi" "${second[0]}"
  if ! cmp -s "$msi" "${second[0]}"; then
    # What differs, for the reader: the summary, then each table and each stream.
    diff <(msiinfo suminfo "$msi") <(msiinfo suminfo "${second[0]}") >&2
    for table in $(msiinfo tables "$msi"); do
      same "table $table" <(msiinfo export "$msi" "$table") <(msiinfo export "${second[0]}" "$table")
    done
    for stream in $(msiinfo streams "$msi" | grep -v SummaryInformation); do
      same "stream $stream" <(msiinfo extract "$msi" "$stream") <(msiinfo extract "${second[0]}" "$stream")
    done
  fi
  check "zip $(basename "$zipfile") rebuilt the same" same .zip "$zipfile" "${second[1]}"
  # The next commit, the same version: the same product, another package.
  git -C "$clone" -c user.name=test -c user.email=test@localhost commit -q --allow-empty -m next ||
    fail "committing in the clone"
  mapfile -t next < <(bash "$clone/packaging/windows/build.sh" "$exe" "$work/next") || fail "packaging the next commit"
  code() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }'; }
  package() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
  check "the next commit's MSI: the same product code" equals "$(code "${next[0]}")" "$(code "$msi")"
  another() { [ -n "$1" ] && [ "$1" != "$2" ] || { echo "   package code '$1' after '$2'" >&2; return 1; }; }
  check "the next commit's MSI: another package code" another "$(package "${next[0]}")" "$(package "$msi")"
  created=$(TZ=UTC msiinfo suminfo "$msi" | sed -n 's/^Created: //p')
  check "the MSI is dated at the commit" all_dated MSI "$epoch" "$(TZ=UTC date -u -d "$created" '+%F %T')"
  mapfile -t dates < <(TZ=UTC unzip -Z -T "$zipfile" | awk 'NF >= 8 && $7 ~ /^[0-9]+\.[0-9]+$/ && length($7) == 15 {
    print substr($7, 1, 4) "-" substr($7, 5, 2) "-" substr($7, 7, 2) " " substr($7, 10, 2) ":" substr($7, 12, 2) ":" substr($7, 14, 2) }')
  # A .zip keeps even seconds: zip rounds up.
  check "the .zip's entries are dated at the commit" all_dated "zip entries" $(((epoch + 1) / 2 * 2)) "${dates[@]}"
fi
checks_done
