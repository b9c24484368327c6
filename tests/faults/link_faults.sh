#!/usr/bin/env bash
# Faults under a running, logged-in client (quendra-link-driver against the
# phone simulator, two namespaces made for the run). Keep-alives are seen in
# the client namespace's own UDP and IP counters (/proc/net/snmp): the script
# waits until a number of them has gone out and compares how long that took
# with the normal cadence (2 s) measured in the same run; a retry cadence
# (100 ms) is many times faster.
#
#   phone_vanishes   the simulator is killed, then the phone's link goes
#                    down: sends still succeed, keep-alives go on every 2 s,
#                    no box, no error
#   interface_down   the client's own interface goes down and up: sends fail
#                    (no route), a keep-alive is tried every 100 ms, and they
#                    reach the phone again once the link is back
#
# Usage: link_faults.sh SCENARIO SIM DRIVER   (root; exit 77 skips)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
source "$here/../lib/checks.sh"
scenario=${1:?usage: link_faults.sh SCENARIO SIM DRIVER}
sim=${2:?simulator} driver=${3:?link driver}
netns_require
netns_init

client_ip=10.80.0.1 phone_ip=10.80.0.2 e164=4930555 password=fault-pw
out=$NETNS_TMP

# Milliseconds the client namespace takes for N more datagrams (GROUP FIELD
# of its counters), counted from one just seen, so a window starts on a send.
# Called in $(...): the caller exits when it fails.
period_of() {  # GROUP FIELD N WHAT
  netns_wait_counter client "$1" "$2" 1 10 >/dev/null || fail "no datagram $4"
  netns_wait_counter client "$1" "$2" "$3" $((3 * $3 + 10)) || fail "fewer than $3 datagrams $4"
}

netns_pair client "$client_ip/24" phone "$phone_ip/24" || fail "could not make the namespaces"
netns_spawn phone 60 "$out/sim.out" "$sim" --address "$phone_ip" --e164 "$e164" --password "$password"
sim_pid=$NETNS_PID
netns_wait_line "$out/sim.out" '^ready' 10 || fail "simulator did not start"
printf '%s\n' "$password" >"$out/password"
# Long enough for the waits below; the driver then ends on its own.
linger=30
netns_spawn client 60 "$out/driver.out" sh -c 'p=$1; shift; exec "$@" <"$p"' sh "$out/password" \
  "$driver" --method e164 --e164 "$e164" --password-stdin --no-events --linger "$linger"
driver_pid=$NETNS_PID
netns_wait_line "$out/driver.out" '^connect ok' 15 || fail "the driver did not log in"
netns_wait_line "$out/sim.out" '^keepalive' 5 || fail "no keep-alive reached the phone"

# The normal cadence, two keep-alives long, the yardstick for the faults below.
normal=$(period_of Udp OutDatagrams 2 "while logged in") || exit 1

case $scenario in
  phone_vanishes)
    netns_stop "$sim_pid"
    gone=$(period_of Udp OutDatagrams 2 "after the phone's program ended") || exit 1
    ((2 * gone >= normal)) || fail "two keep-alives took ${gone} ms after the phone's program ended, ${normal} ms before"
    ip -n "$(netns_name phone)" link set veth0 down || fail "could not take the phone's link down"
    unplugged=$(period_of Udp OutDatagrams 2 "after the phone's link went down") || exit 1
    ((2 * unplugged >= normal)) ||
      fail "two keep-alives took ${unplugged} ms after the phone's link went down, ${normal} ms before"
    wait "$driver_pid"
    rc=$?
    [ "$rc" = 0 ] || fail "the driver ended with status $rc (a send failed), expected 0"
    grep -q '^\[' "$out/driver.out" && fail "a box was shown"
    figure "faults injected: 2 (phone program gone, phone link down), two keep-alives took ${gone} and ${unplugged} ms against ${normal} ms before, boxes: 0"
    ;;
  interface_down)
    seen=$(netns_count "$out/sim.out" '^keepalive')
    ip -n "$(netns_name client)" link set veth0 down || fail "could not take the client's link down"
    # Failing sends show as sends with no route: one every 100 ms, against one every 2 s.
    tries=12
    down=$(period_of Ip OutNoRoutes $tries "tried while the link was down") || exit 1
    ((3 * 2 * down <= tries * normal)) ||
      fail "$tries keep-alives took ${down} ms while the link was down, two took ${normal} ms before: no faster retry"
    ip -n "$(netns_name client)" link set veth0 up &&
      ip -n "$(netns_name client)" route replace default dev veth0 || fail "could not bring the link back"
    resumed=0
    for ((i = 0; i < 60; i++)); do
      resumed=$(( $(netns_count "$out/sim.out" '^keepalive') - seen ))
      [ "$resumed" -ge 1 ] && break
      sleep 0.1
    done
    [ "$resumed" -ge 1 ] || fail "no keep-alive reached the phone after the link came back"
    # Back to the 2-s cadence once a send succeeds.
    after=$(period_of Udp OutDatagrams 2 "after the link came back") || exit 1
    ((2 * after >= normal)) || fail "two keep-alives took ${after} ms after the link came back, ${normal} ms before"
    wait "$driver_pid"
    rc=$?
    # The failed sends left SendError (11); nothing else may have been reported.
    [ "$rc" = 11 ] || fail "the driver ended with status $rc, expected 11 (SendError from the failed sends)"
    grep -q '^\[' "$out/driver.out" && fail "a box was shown"
    figure "faults injected: 1 (client link down, then up), $tries tries took ${down} ms while down, two keep-alives ${normal} ms before and ${after} ms after, boxes: 0"
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
echo "ok [$scenario]"
