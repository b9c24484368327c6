#!/usr/bin/env bash
# The support trace. Without QUENDRA_TRACE a login writes nothing; with it, a
# login while a host of the phone's link forges LoginAccepted shows the
# interfaces, each handshake datagram, the forgery refused with its reason, the
# phases, and none of the password, its digests, the phone's name or a key.
# On X11 and Wayland the trace goes to standard error ("1"), under Wine to the
# file the variable names (a GUI program's standard error goes nowhere).
# platforms: x11 wayland weston wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

sender=$LINUX_BUILD/tests/faults/quendra-hostile-send
[ -x "$sender" ] || skip "build quendra-hostile-send first"
FORGER_ADDR=10.78.0.3  # not a host of its own: frames with this source from the phone's host

store_preset
sim_start "$ARTIFACTS/sim.log" || fail "the simulator did not start"

# One login: PASSWORD, the main window, two characters typed to the phone,
# closed. Its program's output in LOG; true when the simulator has its MARKth
# login and the program ended with status 0.
login_once() {  # LOG MARK
  local log=$1 mark=$2 main i
  client_start "$log" || return 1
  log_in_stored "$PASSWORD" || return 1
  for ((i = 0; i < 300; i++)); do
    [ "$(netns_count "$ARTIFACTS/sim.log" '^login ok$')" = "$mark" ] && break
    sleep 0.1
  done
  [ "$i" -lt 300 ] || { echo "   no login $mark" >&2; return 1; }
  main=$(win_wait "$TITLE" "$(program_wait 15)") || { echo "   no main window" >&2; return 1; }
  MAIN_ID=$main
  win_focus "$main"
  press q z
  # End after them: once the phone has it, they have arrived too.
  sentinel "$ARTIFACTS/sim.log" "$(grep -n '^login ok$' "$ARTIFACTS/sim.log" | tail -n1 | cut -d: -f1)" End 23 ||
    return 1
  close_main
  [ "$(client_status)" = 0 ]
}

# ---- Without the variable ---------------------------------------------------------------
check "a login without the variable" login_once "$ARTIFACTS/client-plain.log" 1
if [ "$PLATFORM" != wine ]; then
  check "without the variable the program writes nothing" equals "$(cat "$ARTIFACTS/client-plain.log")" ""
else
  check "without the variable no trace line" no_line "$ARTIFACTS/client-plain.log" "quendra-km trace"
fi

# ---- With it, and a forger on the link ----------------------------------------------------
if [ "$PLATFORM" != wine ]; then
  value=1 trace=$ARTIFACTS/client-trace.log
else
  trace=$NETNS_TMP/trace.txt value="Z:${trace//\//\\}"
fi
# Forged LoginAccepted every 20 ms while the program starts and logs in.
netns_spawn phone 40 "$ARTIFACTS/forger.out" "$sender" "$CLIENT_ADDR" 5100 2000 login-accepted \
  --zero-source veth0 --raw-source "$FORGER_ADDR" --interval-us 20000 --seconds 40
forger=$NETNS_PID
QUENDRA_TRACE=$value check "a login with the variable" login_once "$ARTIFACTS/client-trace.log" 2
netns_stop "$forger"
[ "$PLATFORM" = wine ] && cp "$trace" "$ARTIFACTS/trace.txt" 2>/dev/null
trace=$ARTIFACTS/$([ "$PLATFORM" = wine ] && echo trace.txt || echo client-trace.log)

t='^quendra-km trace [0-9]+\.[0-9]{3} '
check "the program's interface is listed" has_line "$trace" "${t}interface [0-9]+ ${CLIENT_ADDR//./\\.}/24 up$"
check "the login's datagrams, in and out, with their peers" bash -c '
  for want in "sent SearchRequest to 255\.255\.255\.255:5100" \
              "received SearchReply from $1:5100 on interface [0-9]+$" \
              "sent ServiceStartRequest to $1:5100" "received ServiceStarted from $1:5100 " \
              "sent ConnectRequest to $1:5102" "received ConnectAccepted from $1:5102 " \
              "received LoginChallenge from $1:5102 " "sent LoginResponse to $1:5102$" \
              "received LoginAccepted from $1:5102 on interface [0-9]+$" "login: accepted" "keep-alive: started"; do
    grep -Eq -- "$2$want" "$3" || { echo "   no /$want/" >&2; exit 1; }
  done' sh "${PHONE_ADDR//./\\.}" "$t" "$trace"
forged="${t}received LoginAccepted from ${FORGER_ADDR//./\\.}:5100 on interface [0-9]+, refused:"
check "the forged LoginAccepted is refused with its reason" has_line "$trace" \
  "$forged (not the phone|no phone found yet)$"
check "the typed characters: one line for the type, nothing of the keys" \
  equals "$(grep -Ec "${t}sent CharacterEvent to " "$trace")" 1
h1=$(printf %s "$PASSWORD" | md5sum | cut -c1-32)
check "no password, h1, name or display line in the trace" bash -c '! grep -Fq -e "$2" -e "$3" -e "$4" "$1"' sh \
  "$trace" "$PASSWORD" "$h1" "$PHONE_NAME"
# A digest or challenge is a long hex run; a key would show as its character or code.
check "no digest, challenge or key in the trace" no_line "$trace" "[0-9a-f]{16}|'[qz]'|0x(71|51|7a|5a|23)"
if [ "$PLATFORM" != wine ]; then
  check "standard error holds trace lines only" bash -c '! grep -Ev "$1" "$2" | grep -q .' sh "$t" "$trace"
fi
figure "trace lines: $(grep -Ec "$t" "$trace")"
sim_stop
checks_done
