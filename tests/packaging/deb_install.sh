#!/usr/bin/env bash
# The .deb on this machine, as an administrator uses it: apt installs it, the
# menu entry, icon, manual page, program and both firewall rules are where
# their users look, the firewall tools read the rules (neither firewall is
# started or enabled), and a purge leaves nothing behind.
# Refuses to run when quendra-km is already installed (it would be removed);
# purges in an EXIT trap, whatever fails. Root only (77 = skipped otherwise).
# Usage: deb_install.sh BUILD-DIR
set -u
build=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../lib/xsession.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
for tool in apt-get dpkg-query cpack desktop-file-validate mandoc strings Xvfb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# One run at a time on this machine, so that two runs never purge each other's install.
source "$(dirname "$0")/../lib/run_dir.sh"
locks=$(quendra_run_dir) || exit 1
exec 9>"$locks/deb-test.lock"
flock -w 600 9 || { echo "FAIL: another run of this test holds the lock"; exit 1; }
installed() { dpkg-query -W -f='${Status}' quendra-km 2>/dev/null | grep -q "ok installed\|config-files"; }
if installed; then
  echo "FAIL: refusing to run: quendra-km is already installed here and this test would purge it"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quendra-deb.XXXXXX")
apt_() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
km=""
cleanup() {
  [ -n "$km" ] && { kill "$km" 2>/dev/null; wait "$km" 2>/dev/null; }
  xs_stop
  installed && apt_ purge quendra-km >/dev/null 2>&1
  rm -rf -- "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

deb=$(build_deb "$work") || { echo "FAIL: cpack"; exit 1; }
# The package's paths, and which of its folders exist before: those the
# install makes must go again with the purge.
dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "/", $6); sub(/\/$/, "", $6); print $6 }' | grep -v '^/$' >"$work/paths"
while read -r p; do [ -e "$p" ] || echo "$p"; done <"$work/paths" >"$work/new-paths"

apt_ install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; echo "FAIL: apt install"; exit 1; }
installed && ok "apt installed $(basename "$deb")" || fail "not installed after apt install"

program=$(command -v quendra-km)
[ "$program" = /usr/bin/quendra-km ] && [ -x "$program" ] && ok "program $program" || fail "quendra-km on PATH: '$program'"
# The program starts (its libraries resolve) and, without a display, ends at
# once with its one line. In a network namespace of its own, with no
# interface up, in case it ever came as far as its socket.
out=$(env -u DISPLAY unshare --net timeout 10 quendra-km 2>&1); rc=$?
[ $rc -eq 0 ] && [ "$(wc -l <<<"$out")" = 1 ] && [[ $out == *display* ]] && ok "program runs: $out" ||
  fail "program without display: status $rc, '$out'"

# The accessibility module is where the program looks for it: with a bus
# named (a dead one) the installed program maps it from there. On a private X
# server, in a network namespace with no interface up.
module=$(dpkg -L quendra-km | grep '/quendra-accessibility\.so$')
mapped=""
if xs_start >/dev/null 2>&1; then
  mkdir -p "$work/home"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home" AT_SPI_BUS_ADDRESS="unix:path=$work/no-bus" \
    unshare --net quendra-km >"$work/km.out" 2>&1 &
  km=$!
  for ((i = 0; i < 100; i++)); do
    mapped=$(grep -o '/[^ ]*quendra-accessibility\.so$' "/proc/$km/maps" 2>/dev/null | sort -u)
    [ -n "$mapped" ] && break
    sleep 0.1
  done
  kill "$km" 2>/dev/null; wait "$km" 2>/dev/null; km=""
  xs_stop
fi
[ -n "$module" ] && [ "$mapped" = "$module" ] && ok "accessibility module $module loads" ||
  fail "accessibility module: installed '$module', loaded '$mapped' ($(head -c 300 "$work/km.out" 2>/dev/null))"

# Nothing of the tree it was built in is compiled in: a path there (a build
# under /tmp, say) is one any local user could recreate and fill.
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P) build_dir=$(cd "$build" && pwd -P)
leaked=$(strings -a /usr/bin/quendra-km | tree_paths "$build_dir" "$source_dir" | head -n3)
[ -z "$leaked" ] && ok "no build-tree path in the program" || fail "build-tree paths in the program: $leaked"
absolute=$(strings -a /usr/bin/quendra-km | grep -E '^/.*quendra-accessibility\.so' | grep -vxF "$module" | head -n3)
[ -z "$absolute" ] || fail "the accessibility module at another fixed path: $absolute"

entry=/usr/share/applications/quendra-km.desktop
desktop-file-validate "$entry" && ok "menu entry validates" || fail "menu entry does not validate"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(command -v "$(key Exec)")" = /usr/bin/quendra-km ] || fail "Exec '$(key Exec)' is not the installed program"
[[ ";$(key Categories)" == *";Network;"* ]] || fail "menu entry not under Network"
for size in 16 32 48; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png
  [ -s "$icon" ] && [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "icon $icon missing or not a PNG"
done
ok "menu entry and icons"

page=/usr/share/man/man1/quendra-km.1.gz
if command -v man >/dev/null; then
  [ "$(man -w quendra-km 2>/dev/null)" = "$page" ] || fail "man -w finds '$(man -w quendra-km 2>&1)'"
fi
gzip -t "$page" && [ -z "$(mandoc -Tlint "$page" 2>&1)" ] && ok "manual page" || fail "manual page $page"
zcat "$page" | grep -q XDG_CONFIG_DIRS || fail "manual page does not document the preset"

# Both firewall rules, read by their own tools; neither firewall runs.
if command -v firewall-offline-cmd >/dev/null; then
  info=$(firewall-offline-cmd --info-service=quendra-km 2>&1)
  grep -qE '^ *ports: 5100/udp$' <<<"$info" && ok "firewalld service: 5100/udp" || fail "firewalld: $info"
else
  echo "skipped: firewalld's tools are not installed"
fi
if command -v ufw >/dev/null; then
  info=$(ufw app info quendra-km 2>&1)
  grep -qx "  5100/udp" <<<"$info" && ok "ufw profile: 5100/udp" || fail "ufw: $info"
else
  echo "skipped: ufw is not installed"
fi

apt_ purge quendra-km >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt purge"; }
installed && fail "still installed after purge"
left=()
while read -r p; do [ -e "$p" ] && [ ! -d "$p" ] && left+=("$p"); done <"$work/paths"
while read -r p; do [ -e "$p" ] && left+=("$p"); done <"$work/new-paths"
((${#left[@]} == 0)) && ok "purge left nothing" || fail "left after purge: ${left[*]}"
exit $status
