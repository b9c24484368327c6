# Network namespaces for tests, benches and demos; sourced by bash scripts (tests/lib/program.sh, tests/net, tests/faults, bench/).
# Anything that sends the client's broadcast runs in namespaces made here, never in the machine's own.
# Start reading at netns_init; a typical script: netns_require; netns_init; netns_pair ...; netns_spawn ...
#
#   netns_require               exit 77 (a skip for ctest) unless root with a working `ip netns`
#   netns_init                  per-run prefix, sweep of stale namespaces, cleanup trap, fresh XDG_CONFIG_HOME and XDG_CONFIG_DIRS
#   netns_pair A ADDR B ADDR    two hosts joined by one veth, e.g. netns_pair client 10.77.0.1/24 phone 10.77.0.2/24
#   netns_lan A:ADDR B:ADDR ... hosts on one bridge, e.g. for a third (hostile) host; one lan per run,
#                               its bridge in a namespace of its own ("lan")
#   netns_link HOST ADDR OTHER OTHER_ADDR  a second link of HOST (a host made before; its veth1, ADDR on it)
#                               to a new host OTHER (its veth0), with no routes beyond the link's own
#   netns_router ROUTER ADDR FAR FAR_ADDR  FAR on a link of its own behind ROUTER (a host made before,
#                               e.g. on the lan), ADDR being ROUTER's address there; ROUTER forwards, FAR's
#                               default route goes via ROUTER; the others reach FAR's subnet with netns_route
#   netns_route HOST NET GATEWAY  a route in HOST's namespace, e.g. netns_route client 10.84.2.0/24 10.84.1.254
#   netns_exec HOST CMD...      run a command in a host's namespace (bound it with `timeout --foreground`:
#                               without --foreground, timeout signals its whole process group, this script too)
#   netns_spawn HOST SECS OUT CMD...  run it in the background for at most SECS, output to OUT; pid in NETNS_PID
#   netns_stop PID              end a spawned command and wait for it (bounded)
#   netns_wait_line FILE ERE SECS     wait until a line of FILE matches, at most SECS
#   netns_count FILE ERE        number of lines of FILE that match
#   netns_snmp HOST GROUP FIELD one counter of /proc/net/snmp in HOST's namespace (e.g. Udp OutDatagrams)
#   netns_wait_counter HOST GROUP FIELD N SECS [FROM]  until that counter is N above FROM (default:
#                               its value now), at most SECS; prints the milliseconds that took
#   netns_on_exit CMD           run CMD (a string) in the cleanup, before the namespaces go
#
# Names: "qn<pid>-<host>" (at most 15 characters), so a run's namespaces are told apart from every other
# run's, and those of a run whose process is gone are known to be stale. Addresses are private and live on
# the veths only; each host has a default route via its veth, which is where 255.255.255.255 goes.

NETNS_PREFIX=""
NETNS_TMP=""
NETNS_PID=""
_netns_names=()
_netns_pids=()
_netns_hooks=()

_netns_say() { echo "netns: $*" >&2; }

netns_require() {
  if [ "$(id -u)" -ne 0 ]; then
    _netns_say "skipped: network namespaces need root"
    exit 77
  fi
  if ! command -v ip >/dev/null 2>&1 || ! ip netns list >/dev/null 2>&1; then
    _netns_say "skipped: 'ip netns' (iproute2) is not available"
    exit 77
  fi
  command -v timeout >/dev/null 2>&1 || { _netns_say "skipped: 'timeout' is not available"; exit 77; }
}

netns_name() { echo "${NETNS_PREFIX}-$1"; }

# Namespaces of our prefix whose run has ended (its process is gone) are removed, once they are
# older than any run lasts: a run started in a PID namespace of its own has a pid that means
# nothing here, and its young namespaces must survive a sweep by a concurrent run.
# Processes still inside them were started under `timeout` and end on their own.
# NETNS_SWEEP_ONLY (for the self-test) limits the sweep to one name.
NETNS_STALE_SECONDS=${NETNS_STALE_SECONDS:-900}
_netns_sweep() {
  local ns pid born now
  now=$(date +%s)
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns =~ ^qn([0-9]+)- ]] || continue
    [ -z "${NETNS_SWEEP_ONLY:-}" ] || [ "$ns" = "$NETNS_SWEEP_ONLY" ] || continue
    pid=${BASH_REMATCH[1]}
    [ -d "/proc/$pid" ] && continue
    born=$(stat -c %Y "/run/netns/$ns" 2>/dev/null) || continue
    ((now - born >= NETNS_STALE_SECONDS)) || continue
    ip netns del "$ns" 2>/dev/null && _netns_say "removed stale namespace $ns"
  done
  return 0
}

netns_init() {
  NETNS_PREFIX="qn$$"
  _netns_sweep
  NETNS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/quendra-net.XXXXXX")
  export XDG_CONFIG_HOME="$NETNS_TMP/config" XDG_CONFIG_DIRS="$NETNS_TMP/presets"
  mkdir -p "$XDG_CONFIG_HOME"
  trap _netns_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

netns_on_exit() { _netns_hooks+=("$1"); }

_netns_cleanup() {
  local rc=$? hook pid ns i
  trap - EXIT
  set +e  # a caller's `set -e` must not cut the cleanup short
  for hook in "${_netns_hooks[@]}"; do eval "$hook" || true; done
  for pid in "${_netns_pids[@]}"; do netns_stop "$pid"; done
  for ((i = ${#_netns_names[@]} - 1; i >= 0; i--)); do
    ns=${_netns_names[i]}
    ip netns del "$ns" 2>/dev/null || true
  done
  [ -n "$NETNS_TMP" ] && rm -rf -- "$NETNS_TMP"
  exit "$rc"
}

# One namespace, loopback up.
netns_add() {
  local ns
  ns=$(netns_name "$1")
  if [ ${#ns} -gt 15 ]; then _netns_say "name '$ns' is longer than 15 characters"; return 1; fi
  ip netns add "$ns" || return 1
  _netns_names+=("$ns")
  ip -n "$ns" link set lo up
}

# Address, link up and default route for a host's end of a veth.
_netns_host_link() {  # HOST IFNAME ADDR/PREFIX
  local ns
  ns=$(netns_name "$1")
  ip -n "$ns" addr add "$3" dev "$2" &&
    ip -n "$ns" link set "$2" up &&
    ip -n "$ns" route add default dev "$2"
}

netns_pair() {  # A ADDR_A B ADDR_B
  local a=$1 addr_a=$2 b=$3 addr_b=$4
  netns_add "$a" && netns_add "$b" || return 1
  # Made inside A with its peer put straight into B: no interface ever appears in the machine's namespace.
  ip -n "$(netns_name "$a")" link add veth0 type veth peer name veth0 netns "$(netns_name "$b")" || return 1
  _netns_host_link "$a" veth0 "$addr_a" && _netns_host_link "$b" veth0 "$addr_b"
}

netns_lan() {  # HOST:ADDR HOST:ADDR HOST:ADDR ...
  local lan entry host addr n=0
  netns_add lan || return 1
  lan=$(netns_name lan)
  ip -n "$lan" link add br0 type bridge && ip -n "$lan" link set br0 up || return 1
  for entry in "$@"; do
    host=${entry%%:*} addr=${entry#*:}
    netns_add "$host" || return 1
    ip -n "$lan" link add "port$n" type veth peer name veth0 netns "$(netns_name "$host")" || return 1
    ip -n "$lan" link set "port$n" master br0 up || return 1
    _netns_host_link "$host" veth0 "$addr" || return 1
    n=$((n + 1))
  done
}

netns_link() {  # HOST ADDR OTHER OTHER_ADDR
  local ns other
  ns=$(netns_name "$1") other=$(netns_name "$3")
  netns_add "$3" || return 1
  ip -n "$ns" link add veth1 type veth peer name veth0 netns "$other" || return 1
  ip -n "$ns" addr add "$2" dev veth1 && ip -n "$ns" link set veth1 up || return 1
  ip -n "$other" addr add "$4" dev veth0 && ip -n "$other" link set veth0 up
}

netns_router() {  # ROUTER ADDR FAR FAR_ADDR
  netns_link "$@" || return 1
  ip -n "$(netns_name "$3")" route add default via "${2%/*}" || return 1
  ip netns exec "$(netns_name "$1")" sysctl -qw net.ipv4.ip_forward=1
}

netns_route() {  # HOST NET GATEWAY
  ip -n "$(netns_name "$1")" route add "$2" via "$3"
}

netns_exec() {  # HOST CMD...
  local ns
  ns=$(netns_name "$1")
  shift
  ip netns exec "$ns" "$@"
}

netns_spawn() {  # HOST SECONDS OUTFILE CMD...
  local ns=$(netns_name "$1") seconds=$2 out=$3
  shift 3
  # The background subshell would inherit our traps: it drops them and becomes the command itself,
  # so NETNS_PID is the command's own pid. setsid gives it a process group of its own, because
  # `timeout` passes a signal on to its whole group, which would otherwise include this script.
  (
    trap - EXIT HUP INT TERM
    exec setsid ip netns exec "$ns" timeout --kill-after=2 "$seconds" "$@"
  ) >"$out" 2>&1 </dev/null &
  NETNS_PID=$!
  _netns_pids+=("$NETNS_PID")
}

netns_stop() {  # PID
  local pid=$1 i
  # The command and its process group: setsid made it the group's leader, and what it started
  # (timeout's child) is in the group too, even when timeout itself was signalled too early to
  # pass the signal on.
  if _netns_running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    kill -TERM -- "-$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      _netns_running "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  # Forget it, so the cleanup does not wait for a process already reaped.
  local kept=() p
  for p in "${_netns_pids[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  _netns_pids=("${kept[@]}")
  return 0
}

# True while process PID, or a process of the group it leads, runs. Zombies do not count: an
# orphan waits to be reaped by init, and a child of ours until `wait`.
_netns_running() {  # PID
  local id=$1 stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    fields=(${line##*) })  # state, parent, group, ...
    [ "${fields[0]}" = Z ] && continue
    if [ "$stat" = "/proc/$id/stat" ] || [ "${fields[2]}" = "$id" ]; then return 0; fi
  done
  return 1
}

netns_wait_line() {  # FILE ERE SECONDS
  local file=$1 pattern=$2 i limit=$(($3 * 10))
  for ((i = 0; i < limit; i++)); do
    grep -Eq -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

netns_count() {  # FILE ERE
  grep -Ec -- "$2" "$1" 2>/dev/null || true
}

netns_snmp() {  # HOST GROUP FIELD
  netns_exec "$1" awk -v g="$2:" -v f="$3" \
    '$1 == g { if (!n++) for (i = 2; i <= NF; i++) h[$i] = i; else print $h[f] }' /proc/net/snmp
}

netns_wait_counter() {  # HOST GROUP FIELD N SECONDS [FROM]
  local start before=${6:-} now i limit=$(($5 * 10))
  start=$(date +%s%N)
  [ -n "$before" ] || before=$(netns_snmp "$1" "$2" "$3") || return 1
  for ((i = 0; i < limit; i++)); do
    now=$(netns_snmp "$1" "$2" "$3") || return 1
    if ((now - before >= $4)); then
      echo $((($(date +%s%N) - start) / 1000000))
      return 0
    fi
    sleep 0.1
  done
  return 1
}
