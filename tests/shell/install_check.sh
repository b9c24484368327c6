#!/usr/bin/env bash
# What `cmake --install` gives a desktop: the program, its menu entry, the
# entry's icon in three sizes and the manual page, consistent with each other.
# Usage: install_check.sh BUILD-DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quendra-install.XXXXXX")
trap 'rm -rf -- "$prefix"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

cmake --install "$build" --prefix "$prefix" --component program >/dev/null || { echo "FAIL: install"; exit 1; }
for f in bin/quendra-km share/applications/quendra-km.desktop share/man/man1/quendra-km.1.gz \
         share/icons/hicolor/{16x16,32x32,48x48}/apps/quendra-km.png; do
  [ -s "$prefix/$f" ] && ok "$f" || fail "$f missing"
done
[ -x "$prefix/bin/quendra-km" ] || fail "bin/quendra-km is not executable"

entry=$prefix/share/applications/quendra-km.desktop
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with [Desktop Entry]"
[ "$(key Type)" = Application ] || fail "Type is not Application"
[ "$(key Name)" = "Quendra K&M Client" ] || fail "Name is '$(key Name)'"
[ -x "$prefix/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not the installed program"
[ -s "$prefix/share/icons/hicolor/32x32/apps/$(key Icon).png" ] || fail "Icon '$(key Icon)' is not an installed icon"
[[ $(key Categories) == *";" ]] || fail "Categories must end with ';'"
[ "$(key Terminal)" = false ] || fail "Terminal is not false"
grep -v -E '^(\[Desktop Entry\]|[A-Za-z]+=.*|)$' "$entry" && fail "the entry has lines that are not key=value"
[ "$status" = 0 ] && ok "desktop entry"

if command -v groff >/dev/null; then
  page=$prefix/share/man/man1/quendra-km.1.gz
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] && ok "manual page renders cleanly" || fail "manual page: $warnings"
  text=$(zcat "$page" | groff -man -Tutf8 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
  for needle in "Brevant Resource Sharing" "Search Method" "MAC Address" "255.255.255.255" "5100" \
                "Unable to Find Required IP Phone" "Login Rejected"; do
    tr -s ' ' <<<"$text" | grep -qF -- "$needle" || fail "manual page lacks '$needle'"
  done
  for code in 0 1 2 3 4 7 8 9 10 11 12; do
    grep -qE "^ {7}$code {2,}" <<<"$text" || fail "manual page lacks exit status $code"
  done
fi
exit $status
