#!/usr/bin/env bash
# The namespace library keeps its promises: hosts can reach each other, a run that fails or is
# killed leaves no namespace behind, and namespaces of a run that is gone are swept.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
netns_require
netns_init

fail() { echo "FAIL: $*" >&2; exit 1; }
# `ip netns list` complains about namespaces that other runs delete while it looks.
names() { ip netns list 2>/dev/null | awk '{print $1}'; }
ours() { names | grep -c "^$1-" || true; }

# A child run that builds a pair and a lan, starts a long command in one host, then ends with the
# given way out: a failing exit, a SIGTERM, or a failed command under `set -e`.
child() {  # how: fail | term | errexit
  bash -c '
    [ "$3" = errexit ] && set -euo pipefail
    source "$1/netns.sh"; netns_init
    netns_pair a 10.77.0.1/24 b 10.77.0.2/24 || exit 3
    netns_lan x:10.77.1.1/24 y:10.77.1.2/24 z:10.77.1.3/24 || exit 3
    echo "$NETNS_PREFIX" >"$2"
    for n in $(ip netns list 2>/dev/null | awk "{print \$1}" | grep "^$NETNS_PREFIX-"); do
      [ ${#n} -le 15 ] || { echo "name too long: $n" >&2; exit 4; }
    done
    ip -n "$NETNS_PREFIX-a" route show default | grep -q "dev veth0" || exit 5
    ip -n "$NETNS_PREFIX-z" route show default | grep -q "dev veth0" || exit 5
    if ip link show veth0 >/dev/null 2>&1; then echo "veth in the machine namespace" >&2; exit 6; fi
    netns_spawn a 30 /dev/null sleep 30
    echo "$NETNS_PID" >"$2.pid"
    if [ "$3" = term ]; then kill -TERM $$; sleep 5; fi
    if [ "$3" = errexit ]; then false; fi
    exit 1
  ' child "$here/../lib" "$NETNS_TMP/prefix" "$1"
}

for how in fail term errexit; do
  rm -f "$NETNS_TMP/prefix" "$NETNS_TMP/prefix.pid"
  child "$how"
  rc=$?
  case $how:$rc in fail:1 | term:143 | errexit:1) ;; *) fail "child ($how) ended with status $rc" ;; esac
  [ -s "$NETNS_TMP/prefix" ] && [ -s "$NETNS_TMP/prefix.pid" ] || fail "child ($how) did not get going"
  prefix=$(cat "$NETNS_TMP/prefix")
  [ "$(ours "$prefix")" -eq 0 ] || fail "child ($how) left namespaces: $(ip netns list | grep "^$prefix-")"
  spawned=$(cat "$NETNS_TMP/prefix.pid")
  if _netns_running "$spawned"; then
    fail "child ($how) left its command $spawned or what it started running"
  fi
done

# The hosts of a pair and of a lan really talk: a datagram sent to a host's address reaches the
# simulator listening there (it reports anything that is not a client frame as a bad frame).
sim=${1:?usage: netns_selftest.sh PATH-TO-quendra-phone-sim}
netns_pair c 10.77.0.1/24 p 10.77.0.2/24
netns_lan l1:10.77.2.1/24 l2:10.77.2.2/24 l3:10.77.2.3/24
for hop in "c 10.77.0.2 p" "l1 10.77.2.3 l3" "l3 10.77.2.2 l2"; do
  set -- $hop
  out="$NETNS_TMP/rx-$3"
  netns_spawn "$3" 20 "$out" "$sim"
  netns_wait_line "$out" '^ready' 5 || fail "simulator in $3 did not start: $(cat "$out")"
  netns_exec "$1" timeout --foreground 5 bash -c "echo hello >/dev/udp/$2/5100" || fail "$1 could not send to $2"
  netns_wait_line "$out" '^bad frame: length 6' 5 || fail "datagram from $1 did not reach $3: $(cat "$out")"
  netns_stop "$NETNS_PID"
done

# A namespace left by a run whose process is gone is swept by the next run's init.
true &
dead=$!
wait "$dead"
stale="qn$dead-stale"
ip netns add "$stale" || fail "could not make $stale"
# Young, it is left alone (its run may live in a PID namespace of its own); old enough, it goes.
bash -c 'source "$1/netns.sh"; netns_init' sweep "$here/../lib" 2>/dev/null
if ! names | grep -qx "$stale"; then
  fail "young namespace $stale was swept"
fi
# Only this one: a sweep that ignores age would take the young one of a self-test running beside.
NETNS_STALE_SECONDS=0 NETNS_SWEEP_ONLY=$stale bash -c 'source "$1/netns.sh"; netns_init' sweep "$here/../lib" 2>/dev/null
if names | grep -qx "$stale"; then
  ip netns del "$stale"
  fail "stale namespace $stale was not swept"
fi
echo "netns library: ok"
