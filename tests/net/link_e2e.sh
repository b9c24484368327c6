#!/usr/bin/env bash
# The client's link on real sockets against the phone simulator, in two namespaces made for the run:
# one scenario per call (the table below), checked through the driver's exit status and the lines the
# simulator printed. Usage: link_e2e.sh SCENARIO PATH-TO-SIM PATH-TO-DRIVER
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
scenario=${1:?usage: link_e2e.sh SCENARIO SIM DRIVER}
sim=${2:?simulator path}
driver=${3:?driver path}
netns_require
netns_init

client_ip=10.77.0.1 phone_ip=10.77.0.2
e164=4930123456 mac=00:1a:2b:3c:4d:5e password='s3cret pw'
sim_out="$NETNS_TMP/sim.out" drv_out="$NETNS_TMP/driver.out"

fail() {
  echo "FAIL [$scenario]: $*" >&2
  echo "--- simulator saw:" >&2; cat "$sim_out" >&2 2>/dev/null
  echo "--- driver printed:" >&2; cat "$drv_out" >&2 2>/dev/null
  exit 1
}
expect_count() {  # ERE N
  local n
  n=$(netns_count "$sim_out" "$1")
  [ "$n" -eq "$2" ] || fail "expected $2 line(s) matching /$1/, saw $n"
}
expect_at_least() {  # ERE N
  local n
  n=$(netns_count "$sim_out" "$1")
  [ "$n" -ge "$2" ] || fail "expected at least $2 line(s) matching /$1/, saw $n"
}

# The events the driver forwards after login, as the phone must see them: the second move of the
# first run is thinned away, and the release restarts the pattern so the last move is sent.
expected_events='key 0x25
char '"'x'"' 0x78 flags 0x00
char '"'A'"' 0x41 flags 0x40
move x=5 y=7 buttons 0x0000
move x=7 y=9 buttons 0x0000
down x=7 y=9 buttons 0x0001
up x=7 y=9 buttons 0x0000
move x=-3 y=2 buttons 0x0000'

# scenario -> simulator options | driver options | expected exit status
sim_args=(--address "$phone_ip" --e164 "$e164" --mac "$mac" --password "$password")
driver_password=$password
client_holds_port=no
case $scenario in
  found_by_e164) drv_args=(--method e164 --e164 "$e164") status=0 ;;
  found_by_mac) drv_args=(--method mac --mac "00:1A:2B:3c:4D:5E") status=0 ;;
  given_ip) drv_args=(--method ip --ip "$phone_ip") status=0 ;;
  service_refused) sim_args+=(--refuse-service) drv_args=(--method e164 --e164 "$e164") status=8 ;;
  no_connect_reply) sim_args+=(--no-connect-reply) drv_args=(--method e164 --e164 "$e164") status=9 ;;
  login_denied) sim_args+=(--deny-login) drv_args=(--method e164 --e164 "$e164") status=12 ;;
  wrong_password) drv_args=(--method e164 --e164 "$e164") driver_password='not it' status=12 ;;
  never_challenged) sim_args+=(--never-challenge) drv_args=(--method e164 --e164 "$e164") status=12 ;;
  short_challenge) sim_args+=(--challenge-length 10) drv_args=(--method e164 --e164 "$e164") status=0 ;;
  password_24)
    # One character more than the field holds: refused, never cut to the 23 the phone would take.
    driver_password=abcdefghijklmnopqrstuvwx
    sim_args=(--address "$phone_ip" --e164 "$e164" --password "${driver_password:0:23}")
    drv_args=(--method e164 --e164 "$e164") status=2 ;;
  load)
    # A few thousand events at full rate; the simulator counts them against the stream.
    sim_args+=(--count-events) drv_args=(--method e164 --e164 "$e164" --load 4000) status=0 ;;
  other_sharing_port)
    sim_args+=(--port 40000 --flags 2 --width 132 --height 48 --name Lobby)
    drv_args=(--method e164 --e164 "$e164") status=0 ;;
  silent_phone) sim_args+=(--silent) drv_args=(--method e164 --e164 "$e164") status=7 ;;
  other_phone) drv_args=(--method e164 --e164 "4930999") status=7 ;;
  port_taken) drv_args=(--method e164 --e164 "$e164") status=3 client_holds_port=yes ;;
  unnamed_namespace)
    # The driver refuses any namespace not made with `ip netns add`; should that check fail, this
    # fresh namespace has only a loopback that is down, so nothing can leave it.
    command -v unshare >/dev/null || exit 77
    timeout --foreground 20 unshare --net "$driver" --method e164 --e164 "$e164" >"$drv_out" 2>&1
    rc=$?
    [ "$rc" -eq 2 ] || fail "driver outside a test namespace exited $rc, expected 2"
    grep -q "refusing to run outside a test network namespace" "$drv_out" || fail "no refusal message"
    echo "ok: $scenario"
    exit 0
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac

netns_pair client "$client_ip/24" phone "$phone_ip/24" || fail "could not make the namespaces"
netns_spawn phone 90 "$sim_out" "$sim" "${sim_args[@]}"
sim_pid=$NETNS_PID
netns_wait_line "$sim_out" '^ready' 10 || fail "simulator did not start"
if [ "$client_holds_port" = yes ]; then
  # Something else owns UDP 5100 in the client's namespace: a second simulator will do.
  netns_spawn client 90 "$NETNS_TMP/holder.out" "$sim"
  netns_wait_line "$NETNS_TMP/holder.out" '^ready' 10 || fail "port holder did not start"
fi

printf '%s\n' "$driver_password" |
  netns_exec client timeout --foreground --kill-after=5 60 "$driver" "${drv_args[@]}" --password-stdin --linger 5 \
    >"$drv_out" 2>&1
rc=$?
netns_stop "$sim_pid"

[ "$rc" -eq "$status" ] || fail "driver exit status $rc, expected $status"
for secret in "$password" "$driver_password"; do
  grep -qF -- "$secret" "$sim_out" "$drv_out" && fail "a password appears in the output"
done
expect_count '^bad frame' 0
expect_count '\(not logged in\)' 0

case $scenario in
  password_24)
    grep -q "password longer than 23 characters" "$drv_out" || fail "no refusal of the long password"
    expect_count '^search' 0
    ;;
  load)
    expect_count '^login ok$' 1
    grep -qx "forwarded 4000 of 4000 load events" "$drv_out" || fail "the driver did not forward all 4000 events"
    expect_count '^load: received 4000 events; first gap or repeat: none$' 1
    ;;
  found_by_e164 | found_by_mac | given_ip | short_challenge | other_sharing_port)
    case $scenario in
      found_by_mac) expect_count '^search mac "00:1A:2B:3c:4D:5E"$' 1 ;;
      given_ip) expect_count '^search' 0 ;;
      *) expect_count "^search e164 \"$e164\"\$" 1 ;;
    esac
    expect_count '^service-start$' 1
    expect_count '^connect$' 1
    expect_count '^login ok$' 1
    case $scenario in
      found_by_mac) learnt='phone "Desk Phone" display 240x64 keyboard 1 mouse 1 line "Desk Phone 00:1A:2B:3c:4D:5E"' ;;
      given_ip) learnt="phone \"Desk Phone\" display 240x64 keyboard 1 mouse 1 line \"Desk Phone $phone_ip\"" ;;
      other_sharing_port) learnt="phone \"Lobby\" display 132x48 keyboard 0 mouse 1 line \"Lobby $e164\"" ;;
      *) learnt="phone \"Desk Phone\" display 240x64 keyboard 1 mouse 1 line \"Desk Phone $e164\"" ;;
    esac
    grep -qxF -- "$learnt" "$drv_out" || fail "the client did not learn: $learnt"
    seen=$(grep -E '^(key|char|move|down|up|double) ' "$sim_out")
    [ "$seen" = "$expected_events" ] || fail "events differ; expected:
$expected_events"
    # The driver stays 5 s after its events; a keep-alive is due 2 s after the last send.
    expect_at_least '^keepalive$' 1
    ;;
  service_refused)
    expect_count '^service-start$' 1
    expect_count '^connect' 0
    ;;
  no_connect_reply)
    expect_count '^connect$' 3
    expect_count '^login' 0
    ;;
  login_denied) expect_count '^login denied$' 1 ;;
  wrong_password) expect_count '^login denied \(wrong digest\)$' 1 ;;
  never_challenged)
    expect_count '^connect$' 1
    expect_count '^login' 0
    ;;
  silent_phone) expect_count "^search e164 \"$e164\"\$" 5 ;;
  other_phone) expect_count '^search e164 "4930999" \(not this phone\)$' 5 ;;
  port_taken) expect_count '^search' 0 ;;
esac
grep -q "error $status" "$drv_out" || [ "$status" -eq 0 ] || [ "$scenario" = password_24 ] || fail "driver did not report error $status"
echo "ok: $scenario"
