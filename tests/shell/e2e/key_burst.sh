#!/usr/bin/env bash
# KEY_BURST_COUNT keys (default 400) injected into the main window as fast as
# the display takes them (XTest; on Wayland the session's virtual keyboard):
# the phone must see each typed character once, in order. bench/run sends
# 10,000 on X11.
# Prints "keys injected N, characters at the phone M, in order: yes|no", then
# "FIGURE key burst received/injected ratio: X.XX".
# platforms: x11 wayland weston
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@" --needs pgrep
count=${KEY_BURST_COUNT:-400}

client_connect || fail "the program did not connect"

# The keys: letters and digits in turn; the phone's lines they must give.
keys=() expected=$NETNS_TMP/expected
alphabet=(a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9)
for ((i = 0; i < count; i++)); do keys+=("${alphabet[i % ${#alphabet[@]}]}"); done
printf "'%s'\n" "${keys[@]}" >"$expected"
mark=$(wc -l <"$NETNS_TMP/sim.out")
if [ "$PLATFORM" = x11 ]; then
  xdotool key --delay 0 "${keys[@]}"
else
  type_any "$(printf %s "${keys[@]}")"
fi
# A closing extended key: once the phone has it, every key before it has arrived.
press End
netns_wait_line "$NETNS_TMP/sim.out" '^key 0x23$' 60 || echo "key_burst: the closing key did not arrive" >&2
seen=$NETNS_TMP/seen
tail -n +"$((mark + 1))" "$NETNS_TMP/sim.out" | sed -n "s/^char \('.*'\) 0x.. flags 0x..$/\1/p" >"$seen"
got=$(wc -l <"$seen")
if cmp -s "$expected" "$seen"; then in_order=yes; else in_order=no; fi
echo "keys injected $count, characters at the phone $got, in order: $in_order"
awk -v g="$got" -v c="$count" 'BEGIN { printf "FIGURE key burst received/injected ratio: %.2f\n", g / c }'
check "every key reaches the phone once, in order" equals "$in_order" yes
[ "$in_order" = yes ] || diff "$expected" "$seen" | head -n 5 >&2
checks_done
