# A minimal Debian root made from this machine's own Debian archive entries (nothing installed
# but apt and mount), and a run of a script in it as root, with no display; sourced.
#
#   fresh_root_make ROOT CACHE LOG    mmdebstrap into ROOT with this machine's Debian entries and
#                               its Acquire options, read now; the .debs of CACHE are used and what
#                               it downloads goes back there; its output in LOG; status 2 when
#                               this machine has no Debian entry
#   fresh_root_clone TOP COMMIT ROOT  the project at ROOT/root/quendra-km, a clone of COMMIT
#   fresh_root_enter ROOT WORK CLAIMS LOWER SCRIPT [VAR=VALUE...]
#                               bash SCRIPT (a path inside the root) in mount and PID namespaces of
#                               their own, on the root (pivot_root), under `env -i` with a login's
#                               few variables and the VAR=VALUEs given; fresh proc, sys, run, tmp,
#                               shm and pts; CLAIMS (the X claim folder) at /run/quendra-tests; the
#                               folders LOWER (a:b, lowest last) read-only under an overlay at
#                               /var/cache/apt/archives, what the root downloads going to
#                               WORK/apt-upper; its status
#   fresh_root_remove WORK CACHE  the .debs the root downloaded moved into CACHE, for the next run,
#                               and WORK removed; refused (status 1, the mount points on stdout)
#                               while anything is still mounted under WORK
#
# The root's mounts go with its namespaces; of this machine, only the downloaded packages
# (read-only) and the claim folder, which the root's X servers share with this machine's tests so
# that neither takes a display number the other holds, are reachable from it.

fresh_root_make() {  # ROOT CACHE LOG
  local root=$1 cache=$2 log=$3 suite line entries aptopts=()
  mapfile -t entries < <(apt-cache policy | awk '
    $1 ~ /^[0-9]+$/ && $NF == "Packages" && NF == 5 && split($3, sc, "/") == 2 { uri = $2; suite = sc[1]; comp = sc[2]; next }
    uri != "" && $1 == "release" && /[ ,]o=Debian(,|$)/ { print "deb " uri " " suite " " comp }
    { uri = "" }' | sort -u)
  ((${#entries[@]})) || { echo "no Debian archive entry in this machine's apt sources" >"$log"; return 2; }
  suite=$(awk '{ print $3 }' <<<"${entries[0]}" | sed 's/-.*//')
  while IFS= read -r line; do aptopts+=(--aptopt="$line"); done < <(
    apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|Retries|https?::Proxy|ForceIPv4|ForceIPv6) ')
  echo "== a fresh root from: ${entries[*]} (${aptopts[*]:-no options})"
  # mmdebstrap's own mounts (proc, dev) stay in a mount namespace of its own. Beside apt, mount
  # (priority required, on every Debian system): the root's own start needs umount.
  unshare --mount --pid --fork --propagation private -- \
    mmdebstrap --quiet --variant=apt --include=mount --mode=root "${aptopts[@]}" --skip=cleanup/apt/cache --skip=essential/unlink \
      --setup-hook='mkdir -p "$1"/var/cache/apt/archives' --setup-hook="sync-in $cache /var/cache/apt/archives/" \
      --customize-hook="sync-out /var/cache/apt/archives $cache" \
      "$suite" "$root" "$(printf '%s\n' "${entries[@]}")" >"$log" 2>&1 || return 1
  rm -f "$root"/var/cache/apt/archives/*.deb
}

fresh_root_clone() {  # TOP COMMIT ROOT
  git clone --quiet --no-checkout --no-hardlinks -- "$1" "$3/root/quendra-km" &&
    git -C "$3/root/quendra-km" checkout --quiet --detach "$2"
}

fresh_root_remove() {  # WORK CACHE
  local left
  left=$(awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo)
  if [ -n "$left" ]; then
    echo "still mounted under $1, not removed:"; echo "$left"
    return 1
  fi
  find "$1/apt-upper" -maxdepth 1 -type f -name '*.deb' -exec mv -f -t "$2" {} + 2>/dev/null
  rm -rf --one-file-system -- "$1"
}

fresh_root_enter() {  # ROOT WORK CLAIMS LOWER SCRIPT [VAR=VALUE...]
  mkdir -p "$2/apt-upper" "$2/apt-work"
  unshare --mount --pid --fork --propagation private -- bash -c '
    set -e
    root=$1 work=$2 claims=$3 lower=$4 machine_mounts=$5 script=$6
    shift 6
    # Nothing below may run in this machine'"'"'s own namespaces.
    [ "$$" = 1 ] && [ "$(readlink /proc/self/ns/mnt)" != "$machine_mounts" ] ||
      { echo "not in mount and PID namespaces of its own" >&2; exit 1; }
    mount --bind "$root" "$root"
    mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$root/run"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
    mkdir -m 0700 "$root/run/quendra-tests"
    mount --bind "$claims" "$root/run/quendra-tests"
    # Packages already downloaded, read-only below whatever the root writes there.
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$work/apt-upper,workdir=$work/apt-work" \
      "$root/var/cache/apt/archives"
    cd "$root"
    mkdir .old-root
    pivot_root . .old-root
    cd /
    umount -l /.old-root
    rmdir /.old-root
    exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root \
      LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 TERM=dumb "$@" bash "$script"
  ' sh "$1" "$2" "$3" "$4" "$(readlink /proc/self/ns/mnt)" "$5" "${@:6}"
}
