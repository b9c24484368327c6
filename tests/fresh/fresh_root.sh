#!/usr/bin/env bash
# The README's commands on a new machine: a minimal Debian root made from this
# machine's own Debian archive entries (nothing installed but apt and mount),
# where, as root and with no display, the demo (and its --link), the package
# command, the .deb's install and the source install block run as the README
# writes them, each checked by what it made: the simulator's "login ok", a .deb
# that dpkg-deb reads, an MSI that msiinfo reads, a .zip, quendra-km on PATH.
# Last, in the same root: tests/run's install step with the groups that bring
# services, then its check that the services are as found; and that the groups
# of the desktop tests bring no systemd.
#
# The root runs in mount and PID namespaces of its own, on a root of its own
# (pivot_root): its mounts go with it, and nothing of this machine is reachable
# from it but two folders: the downloaded packages, read-only under an overlay,
# and the X claim folder, which its X servers share with this machine's tests
# so that neither takes a display number the other holds. The project goes in
# as a clone of a commit (HEAD, or QUENDRA_FRESH_COMMIT), never the work tree.
# The packages its commands download are kept in BUILD/fresh-apt-cache for the
# next run. 77 = skipped (not root, a tool missing, not a git checkout).
# Usage: fresh_root.sh SOURCE-DIR BUILD-DIR
set -u

# All of it one function, read whole before it runs: bash reads a script as it goes, and an edit
# of this file during a run must not make it run the root's mounts here.
main() {
top=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (namespaces, mmdebstrap)"
for tool in mmdebstrap unshare pivot_root git dpkg-deb msiinfo unzip flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (bash tools/deps --install fresh)"
done
commit=$(git -C "$top" rev-parse --verify "${QUENDRA_FRESH_COMMIT:-HEAD}^{commit}" 2>/dev/null) ||
  skip "$top is not a git checkout"
source "$here/../lib/run_dir.sh"
source "$here/../lib/fresh_root.sh"
claims=$(quendra_run_dir) || exit 1

status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
now() { date +%s; }
started=$(now)

# One run at a time per build folder: they share the package cache.
cache=$build/fresh-apt-cache
mkdir -p "$cache"
exec 8<"$cache"
flock -w 1800 8 || { echo "FAIL: another run holds $cache"; exit 1; }

work=$(mktemp -d "$build/fresh-root.XXXXXX")
root=$work/root
trap 'fresh_root_remove "$work" "$cache" || { echo "FAIL: the root is not removed"; status=1; }; exit $status' EXIT
trap 'status=129; exit' HUP; trap 'status=130; exit' INT; trap 'status=143; exit' TERM

# ---- The root: this machine's Debian entries (origin Debian) and its Acquire options ----
t=$(now)
fresh_root_make "$root" "$cache" "$work/mmdebstrap.log" || {
  [ $? -eq 2 ] && skip "$(cat "$work/mmdebstrap.log")"
  cat "$work/mmdebstrap.log"; echo "FAIL: mmdebstrap"; exit 1
}
echo "   made in $(($(now) - t)) s"

# ---- The project, cloned from the commit ----
fresh_root_clone "$top" "$commit" "$root" || { echo "FAIL: clone of $commit"; exit 1; }
echo "== commit $commit"

# The README's source install block: the indented lines after its introduction.
install_block=$(awk '/without a package, into \/usr\/local/ { found = 1; next }
                     found && /^    / { print substr($0, 5); code = 1; next }
                     found && code { exit }' "$root/root/quendra-km/README.md")
[ -n "$install_block" ] || fail "no source install block in the README"
for command in "bash tools/demo" "bash tools/demo --link" "bash tools/packages" "apt install ./build/packages/"; do
  grep -qF -- "$command" "$root/root/quendra-km/README.md" || fail "the README no longer says '$command'"
done
mkdir "$root/root/fresh"
printf '%s\n' "$install_block" >"$root/root/fresh/install-block.sh"
cat >"$root/root/fresh/steps.sh" <<'EOF'
# Runs in the fresh root: each step's output in STEP.log, its exit status in STEP.status;
# a failed step does not stop the next (its result is read outside).
cd /root/quendra-km || exit 1
step() {  # NAME CMD...
  local name=$1 t=$(date +%s) rc=0
  shift
  local shown="$*"
  echo "   $name: ${shown%%$'\n'*}"
  "$@" >"/root/fresh/$name.log" 2>&1 </dev/null || rc=$?
  echo "$rc" >"/root/fresh/$name.status"
  echo "   $name: exit $rc after $(($(date +%s) - t)) s"
}
on_path() { command -v quendra-km >"/root/fresh/$1.path" 2>&1; }
step demo bash tools/demo
step demo-link bash tools/demo --link
step packages bash tools/packages
deb=$(ls build/packages/quendra-km_*_amd64.deb 2>/dev/null | head -n1)
# As a user answers apt's question.
step deb sh -c 'yes | apt install "./$1" && command -v quendra-km' sh "$deb"
on_path deb
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quendra-km >/dev/null 2>&1
hash -r
step source-install bash -e /root/fresh/install-block.sh
on_path source-install
# Not README commands: tests/run's own first and last steps (tests/lib/services.sh), with the
# groups that bring services into a root without them: the firewalls (and with them systemd
# itself: firewalld's polkitd needs a logind) and the tests' (their desktop packages' rc links).
# The desktop groups need a session bus, and that one must not bring systemd;
# the test and bench groups bring none at all. The stacks' compositors and KDE's
# window manager need a logind (libseat, polkit), as firewalld does: with them
# systemd comes as it does with the firewalls.
step no-init sh -c '
  ! apt-get install -s --no-install-recommends $(bash tools/deps test bench) |
    grep -E "^Inst (systemd|systemd-sysv|dbus-user-session|libpam-systemd) " &&
  ! apt-get install -s --no-install-recommends $(bash tools/deps test stacks bench wayland-test) |
    grep -E "^Inst dbus-user-session "'
step services bash -c '
  source tests/lib/services.sh
  services_install /tmp/services.before test firewalls >/dev/null || exit
  echo "== services as found"
  services_diff /tmp/services.before || exit
  # The undo acted: the firewalls are off for the next boot, and the scripts that the install
  # linked to start at boot (S links) have the K links of a disabled script.
  for unit in firewalld.service ufw.service; do
    [ "$(systemctl is-enabled "$unit" 2>&1)" = disabled ] || { echo "$unit: $(systemctl is-enabled "$unit" 2>&1)"; exit 1; }
  done
  for script in ufw dbus; do
    links=$(cd /etc && ls -d rc[S2-5].d/[SK][0-9][0-9]$script 2>/dev/null | tr "\n" " ")
    [[ $links == *K* && $links != *S[0-9]* ]] || { echo "$script boot links: ${links:-none}"; exit 1; }
  done
  [ ! -e /usr/sbin/policy-rc.d ] || { echo "policy-rc.d left behind"; exit 1; }
  # A private session bus, as the tests start theirs.
  timeout 20 dbus-run-session -- dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null || { echo "no private session bus"; exit 1; }
'
exit 0
EOF
echo "== in the root, as root, no display"
t=$(now)
archives=/var/cache/apt/archives
[ -d "$archives" ] || archives=$cache
fresh_root_enter "$root" "$work" "$claims" "$archives:$cache" /root/fresh/steps.sh || fail "the root's run"
echo "   ran in $(($(now) - t)) s"

# ---- What each command made ----
result() { cat "$root/root/fresh/$1.status" 2>/dev/null || echo "none"; }
# A failed step's last lines, apt's progress left out.
show() {
  echo "---- $1.log (end)"
  grep -Ev '^(Selecting|Preparing|Unpacking|Setting up|Processing triggers|update-alternatives)' \
    "$root/root/fresh/$1.log" 2>/dev/null | tail -n 40
}
out=$root/root/quendra-km/build/packages
if [ "$(result demo)" = 0 ] && grep -q '^ *login ok$' "$root/root/fresh/demo.log"; then
  ok "bash tools/demo: the phone saw 'login ok'"
else
  fail "bash tools/demo: exit $(result demo)"; show demo
fi
if [ "$(result demo-link)" = 0 ] && grep -q '^ *login ok$' "$root/root/fresh/demo-link.log"; then
  ok "bash tools/demo --link: the phone saw 'login ok'"
else
  fail "bash tools/demo --link: exit $(result demo-link)"; show demo-link
fi
deb=$(ls "$out"/quendra-km_*_amd64.deb 2>/dev/null | head -n1)
msi=$(ls "$out"/quendra-km-*-x64.msi 2>/dev/null | head -n1)
zipfile=$(ls "$out"/quendra-km-*-win64.zip 2>/dev/null | head -n1)
if [ "$(result packages)" = 0 ] && [ -n "$deb" ] && dpkg-deb -I "$deb" | grep -q '^ Package: quendra-km$' &&
   [ -n "$msi" ] && msiinfo suminfo "$msi" | grep -q '^Template: x64;' &&
   [ -n "$zipfile" ] && unzip -l "$zipfile" | grep -q 'quendra-km.exe$'; then
  ok "bash tools/packages: ${deb##*/} (dpkg-deb -I), ${msi##*/} (msiinfo), ${zipfile##*/}"
else
  fail "bash tools/packages: exit $(result packages), .deb '${deb##*/}', MSI '${msi##*/}', zip '${zipfile##*/}'"
  show packages
fi
if [ "$(result deb)" = 0 ] && [ "$(cat "$root/root/fresh/deb.path" 2>/dev/null)" = /usr/bin/quendra-km ]; then
  ok "apt install ./build/packages/${deb##*/}: /usr/bin/quendra-km"
else
  fail "apt install of the .deb: exit $(result deb)"; show deb
fi
if [ "$(result source-install)" = 0 ] &&
   [ "$(cat "$root/root/fresh/source-install.path" 2>/dev/null)" = /usr/local/bin/quendra-km ]; then
  ok "the source install block: /usr/local/bin/quendra-km"
else
  fail "the source install block: exit $(result source-install)"; show source-install
fi
if [ "$(result no-init)" = 0 ]; then
  ok "the test and bench groups bring no systemd, no group the session bus that brings it"
else
  fail "the test or bench group brings systemd, or a group dbus-user-session: exit $(result no-init)"; show no-init
fi
if [ "$(result services)" = 0 ]; then
  ok "tests/run's install of the test and firewalls groups, then its check: services as found" \
     "($(grep -m1 '^systemd came' "$root/root/fresh/services.log" || echo "systemd not installed"))"
else
  fail "tests/run's install and check of the services: exit $(result services)"; show services
fi
echo "== $(($(now) - started)) s in all"
}

main "$@"
