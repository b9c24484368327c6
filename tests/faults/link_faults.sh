#!/usr/bin/env bash
# Faults under a running, logged-in client (quendra-link-driver against the
# phone simulator, two namespaces made for the run). Keep-alives are counted
# from the client namespace's own UDP and IP counters (/proc/net/snmp) over
# generous windows: a cadence of 2 s gives a handful, one of 100 ms dozens.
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
source "$here/../net/netns.sh"
scenario=${1:?usage: link_faults.sh SCENARIO SIM DRIVER}
sim=${2:?simulator} driver=${3:?link driver}
netns_require
netns_init

client_ip=10.80.0.1 phone_ip=10.80.0.2 e164=4930555 password=fault-pw
out=$NETNS_TMP

fail() {
  echo "FAIL [$scenario]: $*" >&2
  for f in sim driver; do [ -s "$out/$f.out" ] && { echo "--- $f:" >&2; tail -n 30 "$out/$f.out" >&2; }; done
  exit 1
}
figure() { echo "figure [$scenario]: $*"; }
snmp() {  # HOST GROUP FIELD
  netns_exec "$1" awk -v g="$2:" -v f="$3" \
    '$1 == g { if (!n++) for (i = 2; i <= NF; i++) h[$i] = i; else print $h[f] }' /proc/net/snmp
}
in_range() {  # WHAT VALUE LOW HIGH
  [ "$2" -ge "$3" ] && [ "$2" -le "$4" ] || fail "$1: $2, expected $3..$4"
}

netns_pair client "$client_ip/24" phone "$phone_ip/24" || fail "could not make the namespaces"
netns_spawn phone 60 "$out/sim.out" "$sim" --address "$phone_ip" --e164 "$e164" --password "$password"
sim_pid=$NETNS_PID
netns_wait_line "$out/sim.out" '^ready' 10 || fail "simulator did not start"
printf '%s\n' "$password" >"$out/password"
# Long enough for the windows below; the driver then ends on its own.
case $scenario in phone_vanishes) linger=16 ;; *) linger=18 ;; esac
netns_spawn client 60 "$out/driver.out" sh -c 'p=$1; shift; exec "$@" <"$p"' sh "$out/password" \
  "$driver" --method e164 --e164 "$e164" --password-stdin --no-events --linger "$linger"
driver_pid=$NETNS_PID
netns_wait_line "$out/driver.out" '^connect ok' 15 || fail "the driver did not log in"
netns_wait_line "$out/sim.out" '^keepalive' 5 || fail "no keep-alive reached the phone"

window=6
count_sends() {  # seconds -> datagrams the client namespace sent meanwhile
  local before
  before=$(snmp client Udp OutDatagrams)
  sleep "$1"
  echo $(( $(snmp client Udp OutDatagrams) - before ))
}

case $scenario in
  phone_vanishes)
    netns_stop "$sim_pid"
    gone=$(count_sends $window)
    in_range "datagrams in ${window} s after the phone's program ended" "$gone" 2 5
    ip -n "$(netns_name phone)" link set veth0 down || fail "could not take the phone's link down"
    unplugged=$(count_sends $window)
    in_range "datagrams in ${window} s after the phone's link went down" "$unplugged" 2 5
    wait "$driver_pid"
    rc=$?
    [ "$rc" = 0 ] || fail "the driver ended with status $rc (a send failed), expected 0"
    grep -q '^\[' "$out/driver.out" && fail "a box was shown"
    figure "faults injected: 2 (phone program gone, phone link down), keep-alives sent: $gone and $unplugged in ${window} s windows, boxes: 0"
    ;;
  interface_down)
    seen=$(netns_count "$out/sim.out" '^keepalive')
    noroute=$(snmp client Ip OutNoRoutes)
    ip -n "$(netns_name client)" link set veth0 down || fail "could not take the client's link down"
    # The first failing send is the keep-alive due next (within 2 s); count from there.
    for ((i = 0; i < 40; i++)); do
      [ "$(snmp client Ip OutNoRoutes)" -gt "$noroute" ] && break
      sleep 0.1
    done
    noroute=$(snmp client Ip OutNoRoutes)
    sleep 3
    tried=$(( $(snmp client Ip OutNoRoutes) - noroute ))
    # About 30 in 3 s at one every 100 ms; a 2-s cadence would give 1 or 2.
    in_range "keep-alives tried (sends with no route) in 3 s while the link was down" "$tried" 12 40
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
    after=$(count_sends $window)
    in_range "datagrams in ${window} s after the link came back" "$after" 2 5
    wait "$driver_pid"
    rc=$?
    # The failed sends left SendError (11); nothing else may have been reported.
    [ "$rc" = 11 ] || fail "the driver ended with status $rc, expected 11 (SendError from the failed sends)"
    grep -q '^\[' "$out/driver.out" && fail "a box was shown"
    figure "faults injected: 1 (client link down, then up), keep-alives tried while down: $tried, after: $after in ${window} s, boxes: 0"
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
echo "ok [$scenario]"
