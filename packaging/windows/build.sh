#!/usr/bin/env bash
# Makes the Windows packages from a built quendra-km.exe: the per-machine MSI
# (wixl, from quendra-km.wxs) and the portable .zip, each with the program's
# licence and the notices of the runtime linked into the .exe.
# Usage: build.sh EXE OUT-DIR [VERSION]   (prints the two packages' paths;
#        VERSION defaults to that of the build EXE is in, from its version.env)
# The same source gives the same bytes, wherever and whenever it is built: every
# file is dated at SOURCE_DATE_EPOCH (by default the commit's time,
# ../source-date-epoch.sh), and the MSI's product code is a name-based UUID of
# the version, its package code one of the version and the commit.
set -euo pipefail
exe=$1 out=$2 version=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd -P)
for tool in wixl msibuild msiinfo zip faketime; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is not installed" >&2; exit 1; }
done
[ -f "$exe" ] || { echo "build.sh: no program at $exe" >&2; exit 1; }
if [ -z "$version" ]; then
  env_file=$(dirname "$exe")/version.env
  [ -f "$env_file" ] || { echo "build.sh: no VERSION given and no $env_file" >&2; exit 1; }
  version=$(. "$env_file" && echo "$QUENDRA_VERSION")
fi
[ -n "$version" ] || { echo "build.sh: no version" >&2; exit 1; }

epoch=$(bash "$here/../source-date-epoch.sh")
export SOURCE_DATE_EPOCH=$epoch
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/quendra-win-package.XXXXXX")
trap 'rm -rf -- "$stage"' EXIT
mkdir "$stage/quendra-km-$version"
files=$stage/quendra-km-$version

# Windows text files: CRLF line ends.
crlf() { sed 's/\r*$/\r/'; }
cp "$exe" "$files/quendra-km.exe"
crlf <"$top/LICENSE" >"$files/LICENSE.txt"
sed "s/@VERSION@/$version/g" "$here/README.txt" | crlf >"$files/README.txt"
# What the .exe carries of the toolchain (linked statically): the licences as
# the toolchain's own packages state them.
notice_sources=(
  "mingw-w64 runtime, headers and winpthreads:/usr/share/doc/mingw-w64-x86-64-dev/copyright"
  "GCC runtime (libgcc, libstdc++), with the GCC Runtime Library Exception:/usr/share/doc/gcc-mingw-w64-base/copyright"
  "GNU General Public License version 3, referred to above:/usr/share/common-licenses/GPL-3"
)
{
  echo "quendra-km.exe links these runtime parts statically; their licences follow."
  for entry in "${notice_sources[@]}"; do
    title=${entry%%:*} file=${entry#*:}
    [ -s "$file" ] || { echo "build.sh: missing $file" >&2; exit 1; }
    printf '\n%s\n%s\n\n' "==== $title" "==== (from $file)"
    cat "$file"
  done
} | crlf >"$files/THIRD-PARTY-NOTICES.txt"

chmod 0644 "$files"/*
chmod 0755 "$files" "$files/quendra-km.exe"
find "$stage" -exec touch -h -d "@$epoch" {} +

uuid5() {  # uuid5 NAMESPACE NAME: the name-based (SHA-1) UUID of NAME, in capitals
  local hex
  hex=$({ printf "$(tr -d - <<<"$1" | sed 's/../\\x&/g')"; printf '%s' "$2"; } | sha1sum | cut -c1-32)
  hex=${hex:0:12}5${hex:13:3}$(printf '%x' $(((0x${hex:16:1} & 3) | 8)))${hex:17}
  echo "${hex:0:8}-${hex:8:4}-${hex:12:4}-${hex:16:4}-${hex:20}" | tr a-f A-F
}
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$here/quendra-km.wxs")
[ -n "$upgrade_code" ] || { echo "build.sh: no UpgradeCode in quendra-km.wxs" >&2; exit 1; }
# Outside the tree's own repository, what is packaged stands for the commit.
if [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
  commit=$(git -C "$top" rev-parse HEAD)
else
  commit=$(cd "$files" && LC_ALL=C sha256sum -- * | sha256sum | cut -d' ' -f1)
fi
msi=$out/quendra-km-$version-x64.msi
# wixl dates the summary information at the time it runs and draws a new
# package code each time: it runs at the stopped clock of SOURCE_DATE_EPOCH, and
# the package code is set after it.
(cd "$files" && TZ=UTC faketime -f "$(date -u -d "@$epoch" '+%F %T')" \
   wixl -a x64 -D Version="$version" -D Exe=quendra-km.exe -D Licence=LICENSE.txt \
   -D Notices=THIRD-PARTY-NOTICES.txt -D ProductCode="$(uuid5 "$upgrade_code" "product $version")" \
   -o "$msi" "$here/quendra-km.wxs")
# What wixl cannot write: the preset's component is installed only with a preset, given or kept
# from the one installed; the preset's properties pass from the command line to a per-machine
# install's elevated part.
secure=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')
msibuild "$msi" -q "UPDATE \`Component\` SET \`Condition\` = 'PRESET_METHOD OR FOUND_METHOD' WHERE \`Component\` = 'Preset'" &&
  msibuild "$msi" -q "UPDATE \`Property\` SET \`Value\` = '${secure:+$secure;}PRESET_METHOD;PRESET_E164;PRESET_MAC;PRESET_IP' WHERE \`Property\` = 'SecureCustomProperties'" &&
  msibuild "$msi" -s "Quendra K&M Client $version" Quendra "x64;1033" \
    "{$(uuid5 "$upgrade_code" "package $version $commit")}" ||
  { echo "build.sh: msibuild could not finish $msi" >&2; exit 1; }
zipfile=$out/quendra-km-$version-win64.zip
rm -f "$zipfile"
# Entries in one order, their times in UTC, no extra fields (-X: owners, precise times).
(cd "$stage" && find "quendra-km-$version" | LC_ALL=C sort | TZ=UTC zip -q -X "$zipfile" -@)
echo "$msi"
echo "$zipfile"
