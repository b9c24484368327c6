# The machine's services as tests/run found them, so that what its installs
# enabled or started is undone and a last check can tell; sourced.
#
#   services_snapshot           one line per unit file, "unit UNIT on|off|masked ACTIVE", and one per
#                               boot-time rc link, "rc NAME on -"; ACTIVE is "-" unless systemd runs;
#                               "meta systemd absent -" where systemd is not installed
#   services_restore BEFORE     disables, enables, stops or starts what differs from the snapshot
#                               in file BEFORE (a unit new since then counts as off and inactive)
#   services_diff BEFORE        prints each unit whose state differs; true when none does
#   services_install BEFORE GROUP...
#                               snapshot into BEFORE, bash tools/deps --install GROUP..., restore;
#                               the install's status (run from the project's top folder)
#   SERVICES_WATCH              units whose running state counts even when they were there before
#                               (default: the firewalls, which tests/run installs)
#
# Where systemd itself came with the installs (a minimal root or container has none), the units
# systemd's own packages ship are as those packages set them up: that is what installing systemd
# means, and disabling its targets would leave a broken systemd behind. They are listed, neither
# undone nor counted as a difference; every other unit, and all of them where systemd was there
# before, is restored and checked.
#
# "on" is what starts at boot: enabled, linked, or an alias of an enabled unit. A unit that is
# static, indirect or generated is off here: nothing in its install section starts it, and a
# generated (System V) one starts through its rc link, which is listed on its own.

SERVICES_WATCH=${SERVICES_WATCH-firewalld.service ufw.service}

_services_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

_services_active() {
  [ -d /run/systemd/system ] || return 0
  systemctl list-units --all --no-legend --no-pager --plain 2>/dev/null | awk '{ print $1, $3 }'
}

services_snapshot() {
  {
    if command -v systemctl >/dev/null; then
      _services_active | sed 's/^/active /'
      systemctl list-unit-files --no-legend --no-pager 2>/dev/null | awk '{ print "file", $1, $2 }'
    fi
    # Debian's rc links: an S link starts the script at boot without systemd.
    for link in /etc/rc[S2-5].d/S[0-9][0-9]*; do
      if [ -L "$link" ]; then echo "rc ${link##*/S[0-9][0-9]}"; fi
    done
    command -v systemctl >/dev/null || echo "meta systemd absent -"
  } | awk '
    $1 == "meta" { print; next }
    $1 == "active" { active[$2] = $3; next }
    $1 == "file" {
      units[$2] = $3 ~ /^(enabled|enabled-runtime|linked|linked-runtime|alias)$/ ? "on" : $3 ~ /^masked/ ? "masked" : "off"
      next
    }
    $1 == "rc" { rc[$2] = 1 }
    END {
      for (u in units) print "unit", u, units[u], (u in active ? active[u] : "-")
      for (r in rc) print "rc", r, "on", "-"
    }' | sort -u
}

# "KIND NAME BEFORE-STATE BEFORE-ACTIVE NOW-STATE NOW-ACTIVE" for each unit or rc link whose state
# differs from the snapshot in BEFORE; one missing on either side counts as off and inactive. The
# running state counts for the units new since then and those in $SERVICES_WATCH: the others run
# and stop on their own schedule (timers, sockets, sessions) in a run this long.
_services_changed() {  # BEFORE
  awk -v watch=" ${SERVICES_WATCH:-} " '
    $1 == "meta" { next }
    NR == FNR { before[$1 " " $2] = $3 " " $4; next }
    { now[$1 " " $2] = $3 " " $4 }
    END {
      for (k in before) if (!(k in now)) now[k] = "off -"
      for (k in now) {
        fresh = !(k in before)
        split(fresh ? "off -" : before[k], w, " "); split(now[k], n, " ")
        if (fresh && n[2] != "-") w[2] = "inactive"
        split(k, name, " ")
        if (!(fresh || index(watch, " " name[2] " ")) || w[2] == "-" || n[2] == "-") n[2] = w[2] = "-"
        sub(/^failed$/, "inactive", n[2]); sub(/^failed$/, "inactive", w[2])
        if (w[1] != n[1] || w[2] != n[2]) print k, w[1], w[2], n[1], n[2]
      }
    }' "$1" <(services_snapshot) | sort
}

# The unit files that systemd's own packages (those built from its source) ship, one name a line,
# when systemd was absent at the snapshot in BEFORE and is installed now; nothing otherwise.
_services_systemds() {  # BEFORE
  grep -qx "meta systemd absent -" "$1" && command -v systemctl >/dev/null || return 0
  local own
  own=$(dpkg-query -W -f='${binary:Package} ${source:Package} ${db:Status-Status}\n' 2>/dev/null |
    awk '$2 == "systemd" && $3 == "installed" { print $1 }')
  [ -n "$own" ] || return 0
  # shellcheck disable=SC2086
  dpkg-query -L $own 2>/dev/null | awk -v watch=" ${SERVICES_WATCH:-} " '
    $0 ~ /\/systemd\/system\/[^\/]+$/ { n = $0; sub(/.*\//, "", n); if (!index(watch, " " n " ")) print n }' | sort -u
}

# _services_changed's lines, those of systemd's own units (_services_systemds) left out; with
# SYSTEMDS=1, those lines alone.
_services_split() {  # BEFORE SYSTEMDS
  awk -v systemds="$2" 'FILENAME == ARGV[1] { own[$0] = 1; next } ($1 == "unit" && ($2 in own)) == (systemds == 1)' \
    <(_services_systemds "$1") <(_services_changed "$1")
}

services_restore() {  # BEFORE
  local kind name was was_active now now_active
  while read -r kind name was was_active now now_active; do
    if [ "$kind" = rc ]; then
      # A new S link: the script no longer starts at boot (K links, as an administrator leaves them).
      [ "$was" = off ] && command -v update-rc.d >/dev/null && _services_as_root update-rc.d "$name" disable >/dev/null 2>&1
      continue
    fi
    case "$was:$now" in
      off:on) _services_as_root systemctl disable --no-reload "$name" >/dev/null 2>&1 || true ;;
      on:off) _services_as_root systemctl enable --no-reload "$name" >/dev/null 2>&1 || true ;;
      masked:*) _services_as_root systemctl mask --no-reload "$name" >/dev/null 2>&1 || true ;;
      *:masked) _services_as_root systemctl unmask --no-reload "$name" >/dev/null 2>&1 || true ;;
    esac
    case "$was_active:$now_active" in
      inactive:active | inactive:activating | inactive:reloading) _services_as_root systemctl stop "$name" >/dev/null 2>&1 || true ;;
      active:inactive) _services_as_root systemctl start "$name" >/dev/null 2>&1 || true ;;
    esac
  done < <(_services_split "$1" 0)
  return 0
}

services_diff() {  # BEFORE
  local changed systemds
  systemds=$(_services_split "$1" 1 | awk '{ print $2 }')
  if [ -n "$systemds" ]; then
    echo "systemd came with this run's installs; $(wc -l <<<"$systemds") of its own units are as it set them up:"
    echo "$systemds" | tr '\n' ' ' | fmt -w 96 | sed 's/^/   /'
  fi
  changed=$(_services_split "$1" 0)
  [ -z "$changed" ] && return 0
  echo "services not as they were found (unit, then boot state and running state before and now):"
  echo "$changed" | sed 's/^/   /'
  return 1
}

services_install() {  # BEFORE GROUP...
  local before=$1 status=0
  shift
  services_snapshot >"$before"
  bash tools/deps --install "$@" || status=$?
  services_restore "$before"
  return "$status"
}
