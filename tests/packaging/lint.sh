#!/usr/bin/env bash
# The .deb and the files it carries pass their own checkers with nothing to
# say: lintian (at its default level and with --pedantic), desktop-file-validate,
# mandoc -Tlint, appstreamcli validate --no-net; and the control fields a
# reviewer checks by eye (Depends from dpkg-shlibdeps, the description's width).
# Usage: lint.sh BUILD-DIR
set -u
build=$1
. "$(dirname "$0")/lib.sh"
for tool in lintian desktop-file-validate mandoc appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-lint.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
quiet() {  # quiet NAME COMMAND...: the command succeeds and prints nothing
  local name=$1 out; shift
  out=$("$@" 2>&1) && [ -z "$out" ] && ok "$name" || fail "$name: $out"
}

deb=$(build_deb "$work") || { echo "FAIL: cpack"; exit 1; }
# lintian warns on stderr when run as root; only its findings (stdout) count.
for level in "" --pedantic; do
  findings=$(lintian $level "$deb" 2>/dev/null) && [ -z "$findings" ] && ok "lintian $level" ||
    fail "lintian $level: $findings"
done

mkdir "$work/root" && dpkg-deb -x "$deb" "$work/root"
quiet desktop-file-validate desktop-file-validate "$work/root/usr/share/applications/quendra-km.desktop"
quiet "mandoc -Tlint" mandoc -Tlint "$work/root/usr/share/man/man1/quendra-km.1.gz"
metainfo=$work/root/usr/share/metainfo/org.quendra.km.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/as.txt" 2>&1 &&
  ! grep -qE '^[EWIP]:' "$work/as.txt" && ok "appstreamcli validate" || fail "appstreamcli: $(cat "$work/as.txt")"
version=$(. "$build/version.env" && echo "$QUENDRA_VERSION")
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no screenshot"
grep -q '<launchable type="desktop-id">quendra-km.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch the installed menu entry"

# Depends is what dpkg-shlibdeps found: the libraries the program links, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libx11-6 libxft2 libwayland-client0 libwayland-cursor0 libxkbcommon0 libpixman-1-0 libfreetype6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# And those opened at run time, which it cannot see: libdbus, libdecor and its frames' plugin.
for lib in libdbus-1-3 libdecor-0-0 libdecor-0-plugin-1-cairo; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends == *"libc6 (>= "* ]] && ok "Depends: $depends" || fail "Depends carries no libc6 version: $depends"
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines over 80 columns: $long"

grep -qx "/etc/ufw/applications.d/quendra-km" <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) ||
  fail "the ufw profile is not a conffile"
exit $status
