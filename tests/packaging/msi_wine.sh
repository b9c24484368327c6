#!/usr/bin/env bash
# The MSI as Windows Installer (Wine's msiexec) uses it, in a private Wine
# prefix: the tables say per-machine, Program Files, a Start-menu shortcut with
# the icon, an upgrade code; /i puts the program where the shortcut points and
# an uninstall entry with the version; a newer version replaces the older one;
# /x removes it all. The machine-wide preset: written by an install that names
# it, kept by an upgrade that does not, replaced by one that does, removed by /x.
# The program itself is never started. Also checks the portable .zip. 77 =
# skipped (a tool is missing).
# Usage: msi_wine.sh EXE
set -u
exe=$(readlink -f -- "$1")
here=$(cd "$(dirname "$0")" && pwd)
build_packages=$here/../../packaging/windows/build.sh
# Wine's own tools through the loader: the wine64 package alone puts no wineboot on PATH.
source "$here/../lib/wine.sh"
wine=$WINE64
for tool in "$wine" "$WINESERVER" wixl msiinfo msibuild faketime unzip strings; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f "$exe" ] || { echo "SKIP: no program built at $exe"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-msi.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEARCH=win64
unset DISPLAY
cleanup() {
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
# msiinfo export writes a table's binary streams (the Icon table's) below the
# current folder: keep them in the work folder.
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

mapfile -t old < <(bash "$build_packages" "$exe" "$work/old" 1.02) || { echo "FAIL: packages 1.02"; exit 1; }
mapfile -t new < <(bash "$build_packages" "$exe" "$work/new") || { echo "FAIL: packages"; exit 1; }
mapfile -t newer < <(bash "$build_packages" "$exe" "$work/newer" 9.99) || { echo "FAIL: packages 9.99"; exit 1; }
msi=${new[0]} zipfile=${new[1]}
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
version=$(property "$msi" ProductVersion)

# ---- The tables -----------------------------------------------------------------
[ "$(property "$msi" ALLUSERS)" = 1 ] || fail "not per-machine (ALLUSERS)"
msiinfo suminfo "$msi" | grep -q '^Template: x64;' || fail "not an x64 package"
upgrade=$(property "$msi" UpgradeCode)
[ -n "$upgrade" ] && [ "$upgrade" = "$(property "${old[0]}" UpgradeCode)" ] || fail "upgrade code '$upgrade'"
[ "$(property "$msi" ProductCode)" != "$(property "${old[0]}" ProductCode)" ] || fail "two versions share a product code"
msiinfo export "$msi" Upgrade | grep -q "^$upgrade" || fail "no Upgrade row for the upgrade code"
msiinfo export "$msi" Directory | grep -q "ProgramFiles64Folder" || fail "not under Program Files"
shortcut=$(msiinfo export "$msi" Shortcut | tr -d '\r' | awk -F'\t' 'NR > 3')
[[ $shortcut == *'[INSTALLDIR]quendra-km.exe'* ]] || fail "shortcut target: $shortcut"
icon=$(awk -F'\t' '{ print $9 }' <<<"$shortcut")
[ -n "$icon" ] && msiinfo export "$msi" Icon | grep -q "^$icon" || fail "shortcut icon '$icon' not in the Icon table"
[ "$status" = 0 ] && ok "tables: per-machine x64, Program Files, shortcut with icon $icon, upgrade code $upgrade"

# ---- The portable .zip ----------------------------------------------------------
mkdir "$work/zip" && unzip -q "$zipfile" -d "$work/zip" || fail "unzip"
folder=$work/zip/quendra-km-$version
cmp -s "$exe" "$folder/quendra-km.exe" || fail "zip: quendra-km.exe is not the program"
for f in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do [ -s "$folder/$f" ] || fail "zip lacks $f"; done
grep -q "MIT License" "$folder/LICENSE.txt" || fail "zip: LICENSE.txt"
for needle in "mingw-w64" "winpthreads" "libstdc++" "GCC RUNTIME LIBRARY EXCEPTION" "GNU GENERAL PUBLIC LICENSE"; do
  grep -qi -- "$needle" "$folder/THIRD-PARTY-NOTICES.txt" || fail "notices lack '$needle'"
done
[ "$status" = 0 ] && ok "zip: program, README, licence and notices"

# ---- Install, upgrade, remove under Wine --------------------------------------
"$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
c=$WINEPREFIX/drive_c
installed=$c/Program\ Files/Quendra\ K\&M\ Client/quendra-km.exe
# Windows puts a per-machine shortcut in the all-users Start menu; Wine 8
# resolves ProgramMenuFolder to the installing user's, whatever ALLUSERS says.
# The table above pins ProgramMenuFolder; here either place counts.
links=("$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quendra K&M Client.lnk"
       "$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quendra K&M Client.lnk")
find_link() { link=; local l; for l in "${links[@]}"; do [ -s "$l" ] && link=$l; done; [ -n "$link" ]; }
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
msiexec() { "$wine" msiexec "$@" /qn >/dev/null 2>&1; }
display_version() {  # display_version PRODUCT-CODE: the uninstall entry's version, or nothing
  "$wine" reg query "$uninstall\\$1" /v DisplayVersion 2>/dev/null | tr -d '\r' |
    awk '$1 == "DisplayVersion" { print $3 }'
}
# The paths a .lnk names (target, icon), in whichever encoding it stored them.
link_names() { { strings -a "$link"; strings -a -el "$link"; } | grep -qF -- "$1"; }

# The preset as the program reads it: "method|E164|MAC|IP", each value present (REG_SZ, maybe
# empty); "none" without the key, "partial" when a value is missing.
preset() {
  "$wine" reg query 'HKLM\Software\Quendra\Brevant Resource Sharing' /reg:64 2>/dev/null | tr -d '\r' | awk '
    { for (i = 1; i <= NF; i++) if ($i == "REG_SZ") { name = $1; for (j = 2; j < i; j++) name = name " " $j
        value = ""; for (j = i + 1; j <= NF; j++) value = value (j > i + 1 ? " " : "") $j; v[name] = value; n++ } }
    END {
      if (!n) { print "none"; exit }
      if (!("Search Method" in v) || !("E164" in v) || !("MAC Address" in v) || !("IP Address" in v)) { print "partial"; exit }
      print v["Search Method"] "|" v["E164"] "|" v["MAC Address"] "|" v["IP Address"]
    }'
}
expect_preset() {  # WANT WHEN
  local got
  got=$(preset)
  [ "$got" = "$1" ] && ok "preset $2: $got" || fail "preset $2: '$got', expected '$1'"
}

msiexec /i "$("$wine" winepath -w "${old[0]}")" PRESET_METHOD=2 PRESET_MAC=00:1a:2b:3c:4d:5e ||
  fail "msiexec /i of 1.02 with a preset"
[ "$(display_version "$(property "${old[0]}" ProductCode)")" = 1.02 ] || fail "no uninstall entry for 1.02"
# The values not named are there, empty: the program loads a preset only whole.
expect_preset "2||00:1a:2b:3c:4d:5e|" "written by /i PRESET_METHOD=2 PRESET_MAC=..."
msiexec /i "$("$wine" winepath -w "$msi")" || fail "msiexec /i"
expect_preset "2||00:1a:2b:3c:4d:5e|" "kept by an upgrade that names none"
cmp -s "$exe" "$installed" && ok "installed $installed" || fail "program not installed at $installed"
for f in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  cmp -s "$folder/$f" "$(dirname "$installed")/$f" || fail "MSI did not install the same $f as the zip"
done
product=$(property "$msi" ProductCode)
if find_link; then
  link_names 'C:\Program Files\Quendra K&M Client\quendra-km.exe' && ok "Start-menu shortcut points at it" ||
    fail "shortcut $link points elsewhere"
  # The icon is the Icon table's copy, which Windows Installer keeps per product.
  link_names "Installer\\$product\\$icon" && [ -s "$c/windows/Installer/$product/$icon" ] &&
    ok "shortcut icon $icon" || fail "shortcut has no icon of the package"
else
  fail "no Start-menu shortcut"
fi
[ "$(display_version "$product")" = "$version" ] && ok "uninstall entry, version $version" ||
  fail "no uninstall entry with version $version"
[ -z "$(display_version "$(property "${old[0]}" ProductCode)")" ] && ok "the newer version replaced 1.02" ||
  fail "1.02 is still installed beside $version"

# An upgrade that names a preset replaces the whole of it.
msiexec /i "$("$wine" winepath -w "${newer[0]}")" PRESET_METHOD=1 PRESET_E164=4930123456 ||
  fail "msiexec /i of 9.99 with a preset"
expect_preset "1|4930123456||" "replaced by an upgrade with PRESET_METHOD=1 PRESET_E164=..."
msi=${newer[0]} product=$(property "${newer[0]}" ProductCode)

msiexec /x "$("$wine" winepath -w "$msi")" || fail "msiexec /x"
expect_preset none "after /x"
[ ! -e "$installed" ] && [ ! -e "$(dirname "$installed")" ] || fail "program folder left after /x"
! find_link || fail "shortcut left after /x"
[ -z "$(display_version "$product")" ] || fail "uninstall entry left after /x"
"$wine" reg query 'HKLM\Software\Quendra\K&M Client Installer' >/dev/null 2>&1 && fail "installer's key left after /x"
[ "$status" = 0 ] && ok "msiexec /x removed program, folder, shortcut and uninstall entry"

# Without the method there is no preset, whatever else is named.
msiexec /i "$("$wine" winepath -w "${new[0]}")" PRESET_E164=4930123456 || fail "msiexec /i without a method"
expect_preset none "after /i with PRESET_E164 alone"
msiexec /x "$("$wine" winepath -w "${new[0]}")" || fail "msiexec /x"
exit $status
