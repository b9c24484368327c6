#!/usr/bin/env bash
# Makes the Windows packages from a built quendra-km.exe: the per-machine MSI
# (wixl, from quendra-km.wxs) and the portable .zip, each with the program's
# licence and the notices of the runtime linked into the .exe.
# Usage: build.sh EXE OUT-DIR [VERSION]   (prints the two packages' paths;
#        VERSION defaults to that of the build EXE is in, from its version.env)
set -euo pipefail
exe=$1 out=$2 version=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
for tool in wixl msibuild msiinfo zip; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is not installed" >&2; exit 1; }
done
[ -f "$exe" ] || { echo "build.sh: no program at $exe" >&2; exit 1; }
if [ -z "$version" ]; then
  env_file=$(dirname "$exe")/version.env
  [ -f "$env_file" ] || { echo "build.sh: no VERSION given and no $env_file" >&2; exit 1; }
  version=$(. "$env_file" && echo "$QUENDRA_VERSION")
fi
[ -n "$version" ] || { echo "build.sh: no version" >&2; exit 1; }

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

msi=$out/quendra-km-$version-x64.msi
(cd "$files" && wixl -a x64 -D Version="$version" -D Exe=quendra-km.exe -D Licence=LICENSE.txt \
   -D Notices=THIRD-PARTY-NOTICES.txt -o "$msi" "$here/quendra-km.wxs")
# What wixl cannot write: the preset's component is installed only with a preset, given or kept
# from the one installed; the preset's properties pass from the command line to a per-machine
# install's elevated part.
secure=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')
msibuild "$msi" -q "UPDATE \`Component\` SET \`Condition\` = 'PRESET_METHOD OR FOUND_METHOD' WHERE \`Component\` = 'Preset'" &&
  msibuild "$msi" -q "UPDATE \`Property\` SET \`Value\` = '${secure:+$secure;}PRESET_METHOD;PRESET_E164;PRESET_MAC;PRESET_IP' WHERE \`Property\` = 'SecureCustomProperties'" ||
  { echo "build.sh: msibuild could not finish $msi" >&2; exit 1; }
zipfile=$out/quendra-km-$version-win64.zip
rm -f "$zipfile"
(cd "$stage" && zip -q -X -r "$zipfile" "quendra-km-$version")
echo "$msi"
echo "$zipfile"
