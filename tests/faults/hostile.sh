#!/usr/bin/env bash
# Hostile peers on real sockets: the client (quendra-probe-client, which
# prints what it learnt), the phone simulator and a third host share a
# bridge in namespaces made for the run. One scenario per call:
#
#   third_host       during and after the handshake the third host sends
#                    well-formed ServiceStarted, ServiceRefused,
#                    ConnectAccepted, LoginChallenge, LoginAccepted and
#                    LoginDenied (and SearchReply once discovery has found the
#                    phone): the handshake and the state are the phone's
#   refused_course   phone refuses the service; the third host's
#                    ServiceStarted must not rescue it (status 8)
#   no_connect_course  phone ignores the connect; the third host's
#                    ConnectAccepted and LoginAccepted must not (status 9)
#   denied_course    phone denies the login; the third host's LoginAccepted
#                    must not overturn it (status 12)
#   stale_bytes      the third host sends long datagrams typed LoginAccepted
#                    (ignored: wrong source) while the phone's host sends
#                    5-byte Sharing stubs: read past their end, the buffer
#                    would still hold the long one's type byte; the phone
#                    denies the login and that must stand (status 12)
#   given_ip         configured address; SearchReplies from the third host
#                    all along never move the phone's address
#   phone_bad        the phone's own host sends short, header-only and
#                    65,507-byte datagrams of types the client does not use
#   garbage_flood    100,000 garbage datagrams from the third host while
#                    discovery waits (no phone yet); then the phone appears
#   zero_source      while discovery waits, the phone's host sends raw frames
#                    (AF_PACKET on its veth) with IPv4 source 0.0.0.0 to
#                    255.255.255.255:5100: SearchReply, ServiceStarted naming a
#                    decoy port, ConnectAccepted for another size and name,
#                    LoginAccepted and empty datagrams; then the phone answers
#                    and the handshake must be the phone's, with one real login
#
# Usage: hostile.sh SCENARIO SIM PROBE-CLIENT SENDER   (root; exit 77 skips)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
source "$here/../lib/checks.sh"
scenario=${1:?usage: hostile.sh SCENARIO SIM PROBE SENDER}
sim=${2:?simulator} probe=${3:?probe client} sender=${4:?sender}
netns_require
netns_init

client_ip=10.79.0.1 phone_ip=10.79.0.2 rogue_ip=10.79.0.3
e164=4930777 password=hostile-pw
out=$NETNS_TMP
sim_args=(--address "$phone_ip" --e164 "$e164" --password "$password")
# What the client must have learnt from the phone (the simulator's defaults).
phone_state="phone $phone_ip port 5102 size 240x64 keyboard 1 mouse 1 name \"Desk Phone\" line \"Desk Phone $e164\""

sent_by() { sed -n 's/^sent \([0-9]*\) failed.*/\1/p' "$out/$1.out"; }
# Until HOST has sent a datagram: a sender is under way, or the client has begun its search.
first_send() {  # HOST
  netns_wait_counter "$1" Udp OutDatagrams 1 10 >/dev/null || fail "nothing sent from $1"
}

if [ "$scenario" = unnamed_namespace ]; then
  # The tools, the simulator too, refuse a namespace not made with `ip netns add`; should that check
  # fail, this fresh namespace has only a loopback that is down, so nothing can leave it.
  need unshare
  tools=("probe-client:$probe e164 $e164" "phone-sim:$sim --e164 $e164 --silent"
         "hostile-send:$sender 255.255.255.255 5100 3 search-reply"
         "hostile-send:$sender $client_ip 5100 3 garbage")
  for entry in "${tools[@]}"; do
    name=${entry%%:*} command=${entry#*:}
    rc=0
    echo "$password" | timeout --foreground 20 unshare --net $command >"$out/refused.out" 2>&1 || rc=$?
    [ "$rc" -eq 2 ] || fail "$command outside a test namespace exited $rc, expected 2"
    grep -q "^quendra-$name: refusing to run outside a test network namespace" "$out/refused.out" ||
      fail "$command: no refusal message: $(cat "$out/refused.out")"
    grep -q "^sent \|^connect \|^ready" "$out/refused.out" && fail "$command went on after refusing"
  done
  echo "ok: $scenario"
  exit 0
fi

netns_lan client:$client_ip/24 phone:$phone_ip/24 rogue:$rogue_ip/24 || fail "could not make the namespaces"

start_sim() {
  netns_spawn phone 60 "$out/sim.out" "$sim" "${sim_args[@]}" "$@"
  sim_pid=$NETNS_PID
  netns_wait_line "$out/sim.out" '^ready' 10 || fail "simulator did not start"
}
# The client in the background: the third host sends while it works.
start_client() {  # METHOD IDENTIFIER LINGER
  printf '%s\n' "$password" >"$out/password"
  netns_spawn client 60 "$out/client.out" sh -c 'p=$1; shift; exec "$@" <"$p"' sh "$out/password" "$probe" "$@"
  client_pid=$NETNS_PID
}
# Starts a sender on HOST towards the client's port 5100.
send_from() {  # HOST NAME COUNT KINDS OPTIONS...
  local host=$1 name=$2 count=$3 kinds=$4
  shift 4
  netns_spawn "$host" 60 "$out/$name.out" "$sender" "$client_ip" 5100 "$count" "$kinds" "$@"
  eval "${name}_pid=$NETNS_PID"
}
expect_status() {  # STATUS (the client is bounded by its netns_spawn timeout)
  local rc
  wait "$client_pid"
  rc=$?
  [ "$rc" = "$1" ] || fail "client ended with status $rc, expected $1"
}
expect_phone_state() {  # WHEN
  grep -F "state $1: phases 3 3 3 6 $phone_state" "$out/client.out" >/dev/null ||
    fail "state $1 is not the phone's: $(grep "^state $1" "$out/client.out")"
}
count_sim() { netns_count "$out/sim.out" "$1"; }

well_formed=service-started,connect-accepted,login-accepted,service-refused,login-challenge,login-denied

case $scenario in
  third_host)
    start_sim
    # Started first, so that its datagrams arrive before, during and after the handshake.
    # A pace the receiver drains even on a busy machine: a datagram of the
    # phone's that the kernel dropped for a full buffer would be a loss, not
    # a change of course, and would make the counts below wrong.
    send_from rogue rogue 40000 "$well_formed" --interval-us 500 --seconds 12
    first_send rogue
    start_client e164 "$e164" 3
    netns_wait_line "$out/sim.out" '^search e164' 15 || fail "no search reached the phone"
    # Discovery has found the phone: from now on a SearchReply from anyone is hostile too.
    send_from rogue rogue2 20000 search-reply --interval-us 1000 --seconds 8
    expect_status 0
    expect_phone_state "after handshake"
    expect_phone_state "after linger"
    netns_stop "$rogue_pid"
    netns_stop "$rogue2_pid"
    [ "$(count_sim '^service-start')" = 1 ] || fail "the service start was not sent exactly once"
    [ "$(count_sim '^connect$')" = 1 ] || fail "the connect was not sent exactly once"
    [ "$(count_sim '^login ok')" = 1 ] || fail "the phone did not see exactly one good login"
    figure "hostile datagrams sent: $(( $(sent_by rogue) + $(sent_by rogue2) )), state changes: 0"
    ;;
  refused_course | no_connect_course | denied_course)
    case $scenario in
      refused_course) sim_flag=--refuse-service kinds=service-started expected=8 ;;
      no_connect_course) sim_flag=--no-connect-reply kinds=connect-accepted,login-accepted expected=9 ;;
      denied_course) sim_flag=--deny-login kinds=login-accepted expected=12 ;;
    esac
    start_sim "$sim_flag"
    send_from rogue rogue 50000 "$kinds" --interval-us 200 --port-value 5102 --size 240x64 --name "Desk Phone" \
      --seconds 14
    first_send rogue
    start_client e164 "$e164" 0
    expect_status "$expected"
    netns_stop "$rogue_pid"
    figure "hostile datagrams sent: $(sent_by rogue), state changes: 0 (ended with $expected as the phone decided)"
    ;;
  stale_bytes)
    start_sim --deny-login
    send_from rogue rogue 50000 raw:20:6:600:0 --interval-us 200 --seconds 14
    send_from phone phonebad 50000 raw:20:0:5 --interval-us 200 --seconds 14
    first_send rogue
    first_send phone
    start_client e164 "$e164" 0
    expect_status 12
    netns_stop "$rogue_pid"
    netns_stop "$phonebad_pid"
    figure "long datagrams from the third host: $(sent_by rogue), 5-byte ones from the phone: $(sent_by phonebad), state changes: 0"
    ;;
  given_ip)
    start_sim
    send_from rogue rogue 40000 search-reply,service-started --interval-us 500 --seconds 10
    first_send rogue
    start_client ip "$phone_ip" 2
    expect_status 0
    netns_stop "$rogue_pid"
    phone_state=${phone_state/line \"Desk Phone $e164\"/line \"Desk Phone $phone_ip\"}
    expect_phone_state "after handshake"
    expect_phone_state "after linger"
    [ "$(count_sim '^search')" = 0 ] || fail "a search was sent with a configured address"
    figure "hostile datagrams sent: $(sent_by rogue), state changes: 0"
    ;;
  phone_bad)
    start_sim
    # From the phone's own address: lengths 1-11 (the type byte missing or of
    # no use), the bare header, and the largest IPv4 datagram, each with types
    # the client has no use for, so none may change its course.
    kinds=""
    for length in 1 2 3 4 5 6 7 8 9; do kinds+="raw:20:3:$length,raw:5:1:$length,"; done
    for type in 0 8 9 200; do kinds+="raw:20:$type:10,raw:5:$type:11,raw:20:$type:12,raw:5:$type:12,"; done
    kinds+="raw:20:0:65507:65,raw:5:9:65507:0,raw:20:255:65507:255"
    send_from phone phonebad 30000 "$kinds" --interval-us 2000 --seconds 12
    first_send phone
    start_client e164 "$e164" 3
    expect_status 0
    expect_phone_state "after handshake"
    expect_phone_state "after linger"
    netns_stop "$phonebad_pid"
    figure "bad datagrams from the phone sent: $(sent_by phonebad), state changes: 0"
    ;;
  garbage_flood)
    # No phone yet: discovery keeps searching while the flood arrives.
    before_in=$(netns_snmp client Udp InDatagrams) before_drop=$(netns_snmp client Udp RcvbufErrors)
    start_client e164 "$e164" 2
    first_send client
    send_from rogue rogue 100000 garbage --seed 7 --seconds 50
    # The phone appears once the flood is over, or at the latest 5 s into
    # discovery (of its 8), so that a slow machine still finds it in time.
    for ((i = 0; i < 48; i++)); do
      kill -0 "$rogue_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$rogue_pid" 2>/dev/null && overlap=" (the phone appeared before its end)" || overlap=""
    kill -0 "$client_pid" 2>/dev/null || fail "the client did not survive the flood"
    start_sim
    expect_status 0
    wait "$rogue_pid"
    [ "$(sent_by rogue)" = 100000 ] || fail "the flood sent $(sent_by rogue) of 100000"
    expect_phone_state "after handshake"
    expect_phone_state "after linger"
    arrived=$(( $(netns_snmp client Udp InDatagrams) - before_in ))
    dropped=$(( $(netns_snmp client Udp RcvbufErrors) - before_drop ))
    figure "garbage datagrams sent during discovery: 100000$overlap; received by the client's socket: $arrived, dropped by the kernel for a full buffer: $dropped; state changes: 0"
    ;;
  zero_source)
    before_in=$(netns_snmp client Udp InDatagrams)
    start_client e164 "$e164" 2
    first_send client
    netns_spawn phone 20 "$out/zero.out" "$sender" 255.255.255.255 5100 2500 \
      search-reply,service-started,connect-accepted,login-accepted,empty \
      --zero-source veth0 --port-value 6000 --size 999x111 --name Decoy --interval-us 1000 --seconds 4
    zero_pid=$NETNS_PID
    wait "$zero_pid"
    kill -0 "$client_pid" 2>/dev/null || fail "the client ended during the frames from 0.0.0.0: $(cat "$out/client.out")"
    sent=$(sent_by zero)
    [ "${sent:-0}" -gt 0 ] || fail "no frame from 0.0.0.0 was sent"
    # The last frames may still be on their way through the veth when the sender ends.
    netns_wait_counter client Udp InDatagrams "$sent" 5 "$before_in" >/dev/null ||
      fail "of $sent frames from 0.0.0.0 only $(( $(netns_snmp client Udp InDatagrams) - before_in )) datagrams reached the client's namespace"
    arrived=$(( $(netns_snmp client Udp InDatagrams) - before_in ))
    # The phone appears only now, while discovery still searches.
    start_sim
    expect_status 0
    expect_phone_state "after handshake"
    expect_phone_state "after linger"
    [ "$(count_sim '^search e164')" -ge 1 ] || fail "no search reached the phone"
    [ "$(count_sim '^service-start')" = 1 ] || fail "the service start was not sent exactly once"
    [ "$(count_sim '^connect$')" = 1 ] || fail "the connect was not sent exactly once"
    [ "$(count_sim '^login ok')" = 1 ] || fail "the phone did not see exactly one good login"
    figure "datagrams from 0.0.0.0 sent during discovery: $sent (received in the client's namespace: $arrived), state changes: 0"
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
echo "ok [$scenario]"
