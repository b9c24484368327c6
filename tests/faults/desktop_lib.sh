# The program quendra-km under a private Xvfb, in a network namespace of its
# own, against the phone simulator in another; sourced by desktop_faults.sh
# and secrets.sh after they have set `scenario`. Start reading at dk_setup.
#
#   dk_setup BUILD           skips (77) unless root, the tools and both programs are there;
#                            namespaces and Xvfb (the caller runs in a private mount
#                            namespace of its own, so it may mount read-only or tiny folders)
#   dk_start_sim ARGS...     the simulator (--address, --e164, --password given)
#   dk_start_program HOME [DIR]  quendra-km with XDG_CONFIG_HOME=HOME; its pid in dk_pid;
#                            with DIR, it runs there with core files allowed (ulimit -c unlimited)
#   dk_wait SECS             its exit status into dk_rc ("timeout" if still running);
#                            not in $(...): a subshell cannot wait for the program
#   dk_key NAME...           keys through XTest, one xdotool key call each
#   dk_type TEXT             TEXT as key names (letters, digits, '.', '-')
#   dk_config_by_ip ADDR     the configuration dialog: IP radio, the address, Return
#   dk_password TEXT         the password dialog: TEXT, Return
#   dk_child_of PID          the pid of a process's first child
#   dk_wait_main SECS        id of the visible main window (a box has the same caption)
#   dk_wait_box SECS         id of a visible message box
#   dk_box_text ID           the text of a message box
#   dk_values HOME           sizes and a digest of the four stored values, one line

dk_e164=4930333 dk_password_text=desk-pw
dk_client_ip=10.82.0.1 dk_phone_ip=10.82.0.2
title="Quendra K&M Client - Version 1.03"
dk_pid="" dk_spawn_pid="" dk_sim_pid="" dk_rc=""

fail() {
  echo "FAIL [$scenario]: $*" >&2
  local f
  for f in "$NETNS_TMP"/*.out; do [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; tail -n 20 "$f" >&2; }; done
  [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | head -n 30 | sed 's/^ */--- window: /' >&2
  exit 1
}
figure() { echo "figure [$scenario]: $*"; }

dk_setup() {  # BUILD
  local build=$1 tool
  dk_program=$build/quendra-km dk_sim=$build/quendra-phone-sim
  netns_require
  for tool in Xvfb xdotool xwininfo xprop xdpyinfo unshare mount; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing" >&2; exit 77; }
  done
  [ -x "$dk_program" ] && [ -x "$dk_sim" ] || { echo "skipped: quendra-km or the simulator is not built" >&2; exit 77; }
  netns_init
  netns_on_exit xs_stop
  export LC_ALL=C.UTF-8 XMODIFIERS=@im=none  # Xlib's own input method
  netns_pair km "$dk_client_ip/24" phone "$dk_phone_ip/24" || fail "could not make the namespaces"
  xs_start 1024x768 || fail "Xvfb did not start"
}

dk_start_sim() {
  netns_spawn phone 90 "$NETNS_TMP/sim.out" "$dk_sim" --address "$dk_phone_ip" --e164 "$dk_e164" \
    --password "$dk_password_text" "$@"
  dk_sim_pid=$NETNS_PID
  netns_wait_line "$NETNS_TMP/sim.out" '^ready' 10 || fail "simulator did not start"
}

# The first child of a process, from /proc (no procps needed).
dk_child_of() {  # PID
  local parent=$1 stat line
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    # After the command name (which may hold spaces) come the state and the parent.
    set -- ${line##*) }
    if [ "${2:-}" = "$parent" ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      return 0
    fi
  done
  return 1
}

dk_start_program() {  # HOME [DIR]
  local i
  netns_spawn km 90 "$NETNS_TMP/program.out" sh -c 'cd "$1" && ulimit -c "$2" && shift 2 && exec "$@"' sh \
    "${2:-.}" "$([ -n "${2:-}" ] && echo unlimited || ulimit -c)" \
    env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$1" LC_ALL=C.UTF-8 "$dk_program"
  dk_spawn_pid=$NETNS_PID dk_pid=""
  # ip netns exec becomes timeout, whose one child is the program.
  for ((i = 0; i < 50; i++)); do
    dk_pid=$(dk_child_of "$dk_spawn_pid")
    [ -n "$dk_pid" ] && [ "$(readlink "/proc/$dk_pid/exe" 2>/dev/null)" = "$(readlink -f "$dk_program")" ] && return 0
    sleep 0.1
  done
  fail "the program did not start"
}

dk_wait() {  # SECS
  local i limit=$(($1 * 10))
  for ((i = 0; i < limit; i++)); do
    kill -0 "$dk_spawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$dk_spawn_pid" 2>/dev/null; then dk_rc=timeout; return; fi
  wait "$dk_spawn_pid"
  dk_rc=$?
}

dk_key() { local k; for k in "$@"; do xdotool key "$k"; done; }

dk_type() {  # TEXT
  local text=$1 i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      .) c=period ;;
      -) c=minus ;;
    esac
    xdotool key "$c"
  done
}

dk_config_by_ip() {  # ADDR (empty: keep what the dialog shows)
  local dlg radio edit
  dlg=$(xs_wait_window "IP Phone Configuration" 15) || fail "no configuration dialog"
  xs_focus "$dlg"
  if [ -n "$1" ]; then
    radio=$(xs_control 1002 5) && edit=$(xs_control 1010 5) || fail "no IP controls"
    xs_click_control "$radio"
    xs_click_control "$edit"
    dk_type "$1"
  fi
  sleep 0.2
  xdotool key Return
}

dk_password() {  # TEXT
  local pw
  pw=$(xs_wait_window "IP Phone Password Entry" 10) || fail "no password dialog"
  xs_focus "$pw"
  dk_type "$1"
  sleep 0.2
  xdotool key Return
}

_dk_wait_titled() {  # SECS WANT-BOX
  local limit=$(($1 * 10)) i id box
  for ((i = 0; i < limit; i++)); do
    for id in $(xdotool search --onlyvisible --name "^$(_xs_regex "$title")\$" 2>/dev/null); do
      box=0
      xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"MessageBox"' && box=1
      [ "$box" = "$2" ] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
dk_wait_main() { _dk_wait_titled "$1" 0; }
dk_wait_box() { _dk_wait_titled "$1" 1; }

dk_box_text() {  # ID
  xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": ("[^"]*" "Static").*/\1/p' | head -n1
}

dk_values() {  # HOME
  local folder="$1/Quendra/Brevant Resource Sharing" name
  for name in "E164" "MAC Address" "IP Address" "Search Method"; do
    if [ -f "$folder/$name" ]; then
      printf '%s=%s:%s ' "$name" "$(stat -c %s "$folder/$name")" "$(md5sum <"$folder/$name" | cut -c1-8)"
    else
      printf '%s=none ' "$name"
    fi
  done
  echo
}

# The four values as storeConfig writes them (whole fields), into HOME.
dk_write_values() {  # HOME E164 MAC IP METHOD
  local folder="$1/Quendra/Brevant Resource Sharing"
  mkdir -p "$folder"
  _dk_field "$2" 25 >"$folder/E164"
  _dk_field "$3" 18 >"$folder/MAC Address"
  _dk_field "$4" 256 >"$folder/IP Address"
  _dk_field "$5" 2 >"$folder/Search Method"
}
_dk_field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
