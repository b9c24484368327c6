#!/usr/bin/env bash
# The password never outlives its use: a known password is typed into the
# password dialog of quendra-km (private Xvfb, its own network namespace,
# against the phone simulator), and it and h1 (the MD5 hex of it) are looked
# for in everything the program leaves behind: every property of every
# window and the selections (while the dialog is open, after a copy was
# tried in it, and once logged in), xprop's text of every window, the files
# it wrote (its configuration folder, /tmp, /dev/shm), its environment, its
# memory once the login phase is over, and all it printed. One scenario per call:
#
#   typed         the password typed, with a slip taken back (the default)
#   paste         the password pasted from another client (as from a password
#                 manager) in place of typing it
#   input_method  typed, with an input-method server (ibus) running for the
#                 program's other windows
#   crash_segv, crash_quit  the program killed by SIGSEGV or SIGQUIT while the
#                 typed password is in the dialog, with core files allowed
#                 (ulimit -c unlimited): it must write none
#
# Usage: secrets.sh BUILD-DIR [SCENARIO]   (root; exit 77 skips)
set -u
build=$(cd "${1:?build dir}" && pwd)
case=${2:-typed}
scenario=secrets.$case
source "$(dirname "$0")/../lib/program.sh"
program_args x11 "$build" "$build/artifacts/faults-$scenario"
find_secret=$build/tests/faults/quendra-find-secret
x_dump=$build/tests/faults/quendra-x-dump
clip_owner=$build/tests/faults/quendra-clip-owner
[ -x "$find_secret" ] && [ -x "$x_dump" ] && { [ "$case" != paste ] || [ -x "$clip_owner" ]; } ||
  skip "the secret tools are not built"
case $case in
  crash_*)
    # A core file is looked for where this pattern puts it: the program's folder.
    pattern=$(cat /proc/sys/kernel/core_pattern)
    [[ $pattern != *"|"* && $pattern != */* ]] ||
      skip "core files go to '$pattern', not to the crashing program's folder"
    ;;
  input_method)
    command -v ibus-daemon >/dev/null 2>&1 || skip "ibus is not installed"
    ;;
esac
# 23 characters, the most the field takes, so that its buffer has to grow;
# partly random, so that the files of another run at the same time (its own
# secrets file under /tmp) never hold this run's secrets.
PASSWORD=Qk7Vz3Rw9Tn5$(tr -dc 'A-Za-z0-9' </dev/urandom 2>/dev/null | head -c 11)
[ ${#PASSWORD} = 23 ] || fail "no random password"
program_require xdpyinfo
program_start

h1=$(printf '%s' "$PASSWORD" | md5sum | cut -d' ' -f1)
secrets=$NETNS_TMP/secrets
printf '%s\n%s\n' "$PASSWORD" "$h1" >"$secrets"
home=$XDG_CONFIG_HOME
marker=$NETNS_TMP/marker
touch "$marker"
places=0
clean() {  # WHAT, then a quendra-find-secret command: it must find nothing
  local what=$1 report
  shift
  places=$((places + 1))
  report=$(timeout 120 "$@" 2>&1)
  case $? in
    0) ;;
    1) fail "a secret in $what: $(grep '^secret' <<<"$report" | head -n 5 | tr '\n' ';')" ;;
    *) fail "could not search $what: $report" ;;
  esac
}
x_clean() {  # WHEN
  timeout 60 "$x_dump" >"$NETNS_TMP/x-dump.bin" 2>"$NETNS_TMP/x-dump.log" || fail "quendra-x-dump failed"
  clean "an X property or selection $1" "$find_secret" files "$secrets" "$NETNS_TMP/x-dump.bin"
  rm -f "$NETNS_TMP/x-dump.bin"
}

sim_start "$NETNS_TMP/sim.out" || fail "simulator did not start"
# The search itself must be able to find a secret here: the simulator holds the password.
timeout 120 "$find_secret" memory "$(child_of "$SIM_PID")" "$secrets" >/dev/null
[ $? = 1 ] || fail "the memory search did not find the password in the simulator, which holds it"

if [ "$case" = input_method ]; then
  im_start ibus "$NETNS_TMP/im" || fail "ibus did not start"
fi
crash_dir=$NETNS_TMP/crash
mkdir -p "$crash_dir"
case $case in
  crash_*) CLIENT_CORE_DIR=$crash_dir client_start "$NETNS_TMP/program.out" ;;
  *) client_start "$NETNS_TMP/program.out" ;;
esac
KM_PID=$(client_pid) || fail "the program did not start"
config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
pw=$(xs_wait_window "IP Phone Password Entry" 10) || fail "no password dialog"
xs_focus "$pw"
if [ "$case" = paste ]; then
  netns_spawn km 60 "$NETNS_TMP/clip.out" env DISPLAY="$DISPLAY" "$clip_owner" "$secrets" 50
  clip_pid=$NETNS_PID
  netns_wait_line "$NETNS_TMP/clip.out" '^owner' 10 || fail "the clipboard owner did not start"
  xs_focus "$pw"
  press ctrl+v
  sleep 0.5
  # Gone before the X properties and selections are searched: it holds the password.
  netns_stop "$clip_pid"
else
  # Typed as a user might: a slip near the end, taken back with BackSpace.
  type_text "${PASSWORD:0:20}"
  type_text xyz
  press BackSpace BackSpace BackSpace
  type_text "${PASSWORD:20}"
fi
sleep 0.3
x_clean "while the password is in the dialog"
case $case in
  crash_segv | crash_quit)
    signal=${case#crash_}
    kill "-${signal^^}" "$KM_PID"
    rc=$(client_status 20)
    [ "$rc" != timeout ] || fail "SIG${signal^^} did not end the program"
    cores=$(find "$crash_dir" -mindepth 1 2>/dev/null | head -n3)
    [ -z "$cores" ] || fail "SIG${signal^^} in the password dialog wrote $(tr '\n' ' ' <<<"$cores")"
    figure "SIG${signal^^} in the password dialog, core files allowed (ulimit -c unlimited, pattern '$pattern'): ended with status $rc, core files: 0"
    echo "ok [$scenario]"
    exit 0
    ;;
esac
# What a user might try: select all of it and copy it, both ways.
press shift+Home ctrl+c ctrl+Insert
sleep 0.3
x_clean "after a copy was tried in the password field"
press End Return
main=$(wait_main 20) || fail "no main window"
# The main window shows only once the connection is made and the password and h1 are wiped.
netns_wait_line "$NETNS_TMP/sim.out" '^login ok' 5 || fail "the phone saw no good login"

x_clean "once logged in"
: >"$NETNS_TMP/xprop.txt"
for id in $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}') root; do
  if [ "$id" = root ]; then timeout 10 xprop -root; else timeout 10 xprop -id "$id"; fi >>"$NETNS_TMP/xprop.txt" 2>/dev/null
done
clean "xprop's text of every window" "$find_secret" files "$secrets" "$NETNS_TMP/xprop.txt"
clean "the program's environment" "$find_secret" files "$secrets" "/proc/$KM_PID/environ"
clean "the program's memory after the login phase" "$find_secret" memory "$KM_PID" "$secrets"
mapfile -t written < <(find /tmp /dev/shm -xdev -newer "$marker" -type f -not -path "$NETNS_TMP/*" 2>/dev/null)
clean "a file the run wrote (${#written[@]} under /tmp, /dev/shm; the configuration folder)" \
  "$find_secret" files "$secrets" "$home" "${written[@]}"

xs_focus "$main"
xdotool key alt+F4
rc=$(client_status 10)
[ "$rc" = 0 ] || fail "closing the window ended the program with $rc"
clean "the program's output" "$find_secret" files "$secrets" "$NETNS_TMP/program.out"
figure "secrets looked for: 2 (password, h1), places searched: $places, found: 0"
echo "ok [$scenario]"
