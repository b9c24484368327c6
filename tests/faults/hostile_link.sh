#!/usr/bin/env bash
# Senders that are not on the client's link, or not hosts at all, during the
# search. The client (quendra-probe-client, which prints what it learnt), the
# phone simulator and a bystander share a bridge; a router on the bridge leads
# to a far host on a subnet of its own. Namespaces made for the run. One
# scenario per call:
#
#   off_link          the far host, behind the router, which never hears the
#                     broadcast search, sprays SearchReplies at the client's
#                     port 5100 from before the search; the phone appears a
#                     second into it: the phone must win, and the far host
#                     receive nothing at all from the client
#   local_sender      a process in the client's own namespace sends
#                     SearchReplies and the phone's other replies to
#                     127.0.0.1:5100 during the search: ignored, the phone wins
#   broadcast_source  raw frames whose IPv4 source is the subnet's directed
#                     broadcast (10.84.1.255), with rp_filter 0 on the
#                     client's veth and on `all` so that the kernel delivers
#                     them, during the search: ignored, the phone wins, and
#                     the bystander (bound to port 5100, as any host on the
#                     link may be) sees no datagram of the client's sent to a
#                     broadcast address other than the search itself
#   other_link        the client has a second link, to a forger that holds
#                     the phone's address too and sends from it, with loose
#                     reverse-path filtering on the client (rp_filter 2, a
#                     common default), so that the kernel delivers the frames:
#                     its ConnectAccepted (another size and name), LoginDenied
#                     and empty datagrams, sprayed from the first search on,
#                     change nothing; the phone wins
#   subnet_broadcast_reply, limited_broadcast_reply
#                     the phone answers the search to the subnet's broadcast
#                     (10.84.1.255) or to 255.255.255.255, not to the client
#                     (a simulator that ignores the search, and SearchReplies
#                     from the phone's address): the answer counts, the
#                     handshake goes on with the phone
#   many_addresses    the client's interface holds 100 more addresses (/32
#                     aliases): the phone is found as usual
#
# A PROBE-CLIENT ending in .exe is the Windows build's: it runs under Wine,
# its prefix's wineserver started in the client's namespace and checked
# (tests/lib/wine.sh), the prefix made once under QUENDRA_WINE_STATE.
#
# Usage: hostile_link.sh SCENARIO SIM PROBE-CLIENT SENDER WATCH   (root; exit 77 skips)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
source "$here/../lib/checks.sh"
scenario=${1:?usage: hostile_link.sh SCENARIO SIM PROBE SENDER WATCH}
sim=${2:?simulator} probe=${3:?probe client} sender=${4:?sender} watch=${5:?watch}
netns_require
for tool in "$sim" "$sender" "$watch" "$probe"; do
  [ -e "$tool" ] || skip "$tool is not built"
done
wine=""
if [[ $probe == *.exe ]]; then
  source "$here/../lib/wine.sh"
  wine_require
  wine=yes
fi
netns_init

client_ip=10.84.1.1 phone_ip=10.84.1.2 watch_ip=10.84.1.3 router_ip=10.84.1.254
far_net=10.84.2.0/24 far_router_ip=10.84.2.254 far_ip=10.84.2.2 subnet_broadcast=10.84.1.255
other_ip=10.84.3.1 forger_ip=10.84.3.2 other_net=10.84.3.0/24
e164=4930888 password=hostile-link-pw
out=$NETNS_TMP
phone_state="phone $phone_ip port 5102 size 240x64 keyboard 1 mouse 1 name \"Desk Phone\" line \"Desk Phone $e164\""

sent_by() { sed -n 's/^sent \([0-9]*\) failed.*/\1/p' "$out/$1.out"; }

netns_lan client:$client_ip/24 phone:$phone_ip/24 watch:$watch_ip/24 rtr:$router_ip/24 &&
  netns_router rtr $far_router_ip/24 far $far_ip/24 &&
  netns_route client $far_net $router_ip || fail "could not make the namespaces"

start_sim() {  # [E164 the simulator answers searches for]
  netns_spawn phone 60 "$out/sim.out" "$sim" --address "$phone_ip" --e164 "${1:-$e164}" --password "$password"
  netns_wait_line "$out/sim.out" '^ready' 10 || fail "simulator did not start"
}
if [ -n "$wine" ]; then
  WINE_STATE=${QUENDRA_WINE_STATE:-$NETNS_TMP/wine}
  wine_in_namespace client || fail "no wineserver in the client's namespace"
fi
start_client() {
  printf '%s\n' "$password" >"$out/password"
  if [ -n "$wine" ]; then
    wine_start client 90 "$out/client.out" sh -c 'p=$1; shift; exec "$@" <"$p"' sh "$out/password" "$WINE64" \
      "$probe" e164 "$e164" 2 || fail "the guard refused the client"
  else
    netns_spawn client 60 "$out/client.out" sh -c 'p=$1; shift; exec "$@" <"$p"' sh "$out/password" "$probe" \
      e164 "$e164" 2
  fi
  client_pid=$NETNS_PID
  # Until its first search is out: a send from the client's namespace.
  netns_wait_counter client Udp OutDatagrams 1 30 >/dev/null || fail "the client sent no search"
}
expect_phone() {
  local rc
  wait "$client_pid"
  rc=$?
  [ "$rc" = 0 ] || fail "client ended with status $rc, expected 0"
  for when in "after handshake" "after linger"; do
    tr -d '\r' <"$out/client.out" | grep -F "state $when: phases 3 3 3 6 $phone_state" >/dev/null ||
      fail "state $when is not the phone's: $(grep "^state $when" "$out/client.out")"
  done
  [ "$(netns_count "$out/sim.out" '^login ok')" = 1 ] || fail "the phone did not see exactly one good login"
}
# A sprayer from the client's first search on, the phone a second later:
# the phone must win.
spray_then_phone() {  # HOST SENDER-ARGUMENTS...
  local host=$1 pid
  shift
  netns_spawn "$host" 30 "$out/spray.out" "$sender" "$@"
  pid=$NETNS_PID
  sleep 1
  start_sim
  expect_phone
  netns_stop "$pid"
}
hostile=search-reply,service-started,connect-accepted,login-challenge,login-accepted
# Taken in by the client's UDP layer: to its socket, dropped for a full
# socket buffer (once nothing reads it) or to no port (once it ended).
client_udp() {
  echo $(( $(netns_snmp client Udp InDatagrams) + $(netns_snmp client Udp InErrors) + $(netns_snmp client Udp NoPorts) ))
}

case $scenario in
  off_link)
    netns_spawn far 30 "$out/spray.out" "$sender" $client_ip 5100 60000 search-reply --interval-us 250 --seconds 12
    spray_pid=$NETNS_PID
    netns_wait_counter far Udp OutDatagrams 1 10 >/dev/null || fail "the far host sent nothing"
    # UDP to any port of the far host (a socket or none): what the client
    # would send to a phone it took the far host for. (ICMP port unreachables
    # come while the client's port is not yet or no longer bound.)
    far_udp() { echo $(( $(netns_snmp far Udp InDatagrams) + $(netns_snmp far Udp NoPorts) )); }
    far_before=$(far_udp) forwarded_before=$(netns_snmp rtr Ip ForwDatagrams)
    start_client
    sleep 1
    start_sim
    expect_phone
    netns_stop "$spray_pid"
    received=$(( $(far_udp) - far_before ))
    forwarded=$(( $(netns_snmp rtr Ip ForwDatagrams) - forwarded_before ))
    # They reached the client through the router (the far host has no other way).
    [ "$forwarded" -gt 0 ] || fail "no SearchReply of the far host was forwarded to the client"
    [ "$received" = 0 ] || fail "the far host received $received UDP datagrams while the client ran"
    figure "SearchReplies from behind the router: $(sent_by spray) sent, $forwarded forwarded during the client's run; UDP datagrams the far host received: 0"
    ;;
  local_sender)
    start_client
    spray_then_phone client 127.0.0.1 5100 40000 "$hostile" --port-value 6000 \
      --size 999x111 --name Local --interval-us 250 --seconds 10
    [ "$(sent_by spray)" -gt 0 ] || fail "the local sender sent nothing"
    figure "datagrams to 127.0.0.1:5100 from the client's own namespace: $(sent_by spray), state changes: 0"
    ;;
  broadcast_source)
    # The kernel takes the larger of `all` and the interface's own value.
    netns_exec client sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.veth0.rp_filter=0 ||
      fail "could not set rp_filter"
    netns_spawn watch 60 "$out/watch.out" "$watch" 5100 50
    watch_pid=$NETNS_PID
    netns_wait_line "$out/watch.out" '^watching' 10 || fail "the bystander did not start"
    before_in=$(client_udp)
    start_client
    # No forged ServiceStarted: a client that took the forged source for the
    # phone would then send its service start there, to the whole subnet.
    netns_spawn phone 20 "$out/spray.out" "$sender" $client_ip 5100 3000 search-reply,connect-accepted,login-challenge \
      --zero-source veth0 \
      --raw-source $subnet_broadcast --size 999x111 --name Broadcast --interval-us 500 --seconds 2
    wait "$NETNS_PID"
    sent=$(sent_by spray)
    [ "${sent:-0}" -gt 0 ] || fail "no frame from $subnet_broadcast was sent"
    start_sim
    # The capture first, once the client has ended (its linger included).
    for ((i = 0; i < 300; i++)); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
    sleep 0.5
    netns_stop "$watch_pid"
    to_broadcast=$(grep -E "^from $client_ip to ($subnet_broadcast|255\.255\.255\.255) " "$out/watch.out")
    others=$(grep -vE ' family 5 type 4 ' <<<"$to_broadcast" | grep -c . || true)
    [ "$others" = 0 ] || fail "the client sent $others datagrams to a broadcast address besides its search: $(grep -vE ' family 5 type 4 ' <<<"$to_broadcast" | head -n3 | tr '\n' ';')"
    expect_phone
    # Delivered, not dropped as martians (with rp_filter on none would be),
    # so the course above met them: the test would show nothing otherwise.
    delivered=$(( $(client_udp) - before_in ))
    (( delivered * 2 >= sent )) || fail "of $sent frames from $subnet_broadcast only $delivered reached the client's UDP layer"
    figure "frames from $subnet_broadcast during the search: $sent ($delivered delivered to the client's UDP layer), state changes: 0; the client's datagrams to a broadcast address: $(grep -c . <<<"$to_broadcast" || true), all of them searches"
    ;;
  other_link)
    netns_link client $other_ip/24 forger $forger_ip/24 || fail "could not make the second link"
    # The forger's frames carry the phone's address as their source.
    netns_exec forger ip addr add $phone_ip/32 dev veth0 &&
      netns_exec forger ip route replace $other_net dev veth0 src $phone_ip || fail "could not give the forger the phone's address"
    # Loose: a source counts when any route leads back to it (here via veth0).
    netns_exec client sysctl -qw net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.veth0.rp_filter=2 \
      net.ipv4.conf.veth1.rp_filter=2 || fail "could not set rp_filter"
    before_in=$(client_udp)
    start_client
    spray_then_phone forger $other_ip 5100 40000 connect-accepted,login-denied,empty \
      --size 999x111 --name Forged --interval-us 250 --seconds 12
    sent=$(sent_by spray)
    delivered=$(( $(client_udp) - before_in ))
    [ "${sent:-0}" -gt 0 ] || fail "the forger sent nothing"
    # Delivered, not dropped by the reverse-path filter, so the course above met them.
    (( delivered * 2 >= sent )) || fail "of $sent forged frames only $delivered reached the client's UDP layer"
    figure "frames from $phone_ip on the second link: $sent ($delivered delivered to the client's UDP layer), state changes: 0"
    ;;
  subnet_broadcast_reply | limited_broadcast_reply)
    to=$subnet_broadcast
    [ "$scenario" = subnet_broadcast_reply ] || to=255.255.255.255
    start_client
    netns_spawn phone 20 "$out/spray.out" "$sender" $to 5100 400 search-reply --interval-us 20000 --seconds 8
    spray_pid=$NETNS_PID
    start_sim 0
    expect_phone
    netns_stop "$spray_pid"
    figure "SearchReplies from $phone_ip to $to: $(sent_by spray); the phone was found"
    ;;
  many_addresses)
    for ((i = 1; i <= 100; i++)); do echo "addr add 10.84.$((100 + i / 250)).$((i % 250 + 1))/32 dev veth0"; done |
      netns_exec client ip -batch - || fail "could not add the addresses"
    start_client
    start_sim
    expect_phone
    figure "addresses of the client: $(netns_exec client ip -4 -o addr show | grep -c .)"
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
echo "ok [$scenario]"
