#!/usr/bin/env bash
# COUNT keys injected with XTest into quendra-km's main window, as fast as the X
# server takes them: the phone must see each typed character once, in order.
# A desktop test with a few hundred keys; bench/run runs it with 10,000.
# Usage: key_burst.sh BUILD-DIR COUNT   (root; exits 77 to skip)
# Prints "keys injected N, characters at the phone M, in order: yes|no", then
# "FIGURE key burst received/injected ratio: X.XX".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
count=${2:?key count}
. "$top/tests/net/netns.sh"
. "$here/xsession.sh"
. "$here/connected.sh"
netns_require
for tool in Xvfb xdotool xwininfo pgrep; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x "$build/quendra-km" ] && [ -x "$build/quendra-phone-sim" ] || { echo "skipped: build first" >&2; exit 77; }

connected_start "$build" || exit 1

# The keys: letters and digits in turn; the phone's lines they must give.
keys=() expected=$NETNS_TMP/expected
alphabet=(a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9)
for ((i = 0; i < count; i++)); do keys+=("${alphabet[i % ${#alphabet[@]}]}"); done
printf "'%s'\n" "${keys[@]}" >"$expected"
mark=$(wc -l <"$SIM_OUT")
xdotool key --delay 0 "${keys[@]}"
# A closing extended key: once the phone has it, every key before it has arrived.
xdotool key End
netns_wait_line "$SIM_OUT" '^key 0x23$' 60 || echo "key_burst: the closing key did not arrive" >&2
seen=$NETNS_TMP/seen
tail -n +"$((mark + 1))" "$SIM_OUT" | sed -n "s/^char \('.*'\) 0x.. flags 0x..$/\1/p" >"$seen"
got=$(wc -l <"$seen")
if cmp -s "$expected" "$seen"; then in_order=yes; else in_order=no; fi
echo "keys injected $count, characters at the phone $got, in order: $in_order"
awk -v g="$got" -v c="$count" 'BEGIN { printf "FIGURE key burst received/injected ratio: %.2f\n", g / c }'
if [ "$in_order" = no ]; then
  diff "$expected" "$seen" | head -n 5 >&2
  exit 1
fi
