# The key-to-datagram benches' course once their session is up (program.sh's
# program_start), for bench/shell/run.sh (X11) and bench/wayland/keys.sh; sourced.
#   key_bench FIGURE PHONE-CMD... -- FLOOR-CMD...
# A stored configuration by MAC (the dialogs then need only Enter), the
# measuring phone (PHONE-CMD, in the phone's namespace), the floor (FLOOR-CMD,
# in the program's), the program logged in; then the phone's lines, its median
# ratio as "FIGURE <FIGURE>: X.XX", and its status. The floor's pid stays in
# KEY_BENCH_FLOOR, the program's in CLIENT_SPAWN (a second course stops both).
key_bench() {
  local figure=$1 phone=() pid status i
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do phone+=("$1"); shift; done
  shift
  store_write "" "00:1a:2b:3c:4d:5e" "" 2
  netns_spawn phone 300 "$NETNS_TMP/keys.out" "${phone[@]}"
  pid=$NETNS_PID
  netns_wait_line "$NETNS_TMP/keys.out" '^waiting' 10 || { cat "$NETNS_TMP/keys.out" >&2; return 1; }
  netns_spawn km 300 "$NETNS_TMP/floor.out" "$@"
  KEY_BENCH_FLOOR=$NETNS_PID
  CLIENT_SECONDS=300 client_start "$NETNS_TMP/client.out"
  log_in_stored || { echo "key bench: the dialogs did not come" >&2; return 1; }
  for ((i = 0; i < 2400; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"; status=$?
  grep -v -e '^waiting' -e 'median ratio' "$NETNS_TMP/keys.out"
  grep 'median ratio' "$NETNS_TMP/keys.out" | sed "s/^key-to-datagram median ratio/FIGURE $figure/"
  return "$status"
}
