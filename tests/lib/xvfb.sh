# A private Xvfb for the desktop tests, the end-to-end run, tools/demo and the
# window bench; sourced. The only place that starts Xvfb. Start reading at xvfb_start.
#
#   xvfb_start DIR [WxH [ARG...]]   Xvfb on a display number this shell has claimed, depth 24, no
#                                   TCP, extra Xvfb ARGs after the size; log in DIR/xvfb.log;
#                                   exports DISPLAY and QUENDRA_KM_BACKEND=x11 (a developer's
#                                   Wayland session must not take the program), pid in XVFB_PID;
#                                   returns once the server answers
#   xvfb_stop                       ends that Xvfb (bounded) and gives its number back
#   xvfb_end_process PID            TERM, up to 3 s, then KILL; reaps it
#   xvfb_wait_window NAME SECS      id of the first visible window whose WM_NAME is NAME (exact)
#   xvfb_wait_class NAME SECS       id of the first visible window whose WM_CLASS instance is NAME
#   xvfb_regex TEXT                 TEXT with the regex characters escaped, for xdotool search
#   xvfb_shot ID|root FILE          screenshot of a window; its status is import's
#
# Why a claim: a server that picks its own number (-displayfd) writes no lock
# file, and one inside a network namespace cannot see the abstract sockets of
# servers outside it, so two of them can take one number and the later replaces
# the other's /tmp/.X11-unix socket. Each number is taken by an exclusive flock
# on xvfb-N.claim in the claim folder (tests/lib/run_dir.sh: root's own, where
# no other user can plant a name), held by this shell and inherited by the
# server; a holder that dies lets go by itself, and the file goes with xvfb_stop.
#
# Safe under `set -euo pipefail`. Call xvfb_start in the script's own shell,
# not in $(...): the server must be this shell's child and the claim this shell's.

. "$(dirname "${BASH_SOURCE[0]}")/run_dir.sh"

XVFB_PID=""
XVFB_CLAIM_FD="" XVFB_CLAIM_FILE="" XVFB_CLAIMS=""
# Away from the low numbers real desktops and self-numbering servers take.
XVFB_FIRST=${XVFB_FIRST:-100} XVFB_LAST=${XVFB_LAST:-399}

_xvfb_say() { echo "xvfb: $*" >&2; }

# Claims display N for this shell; fails when it is held or in use.
_xvfb_claim() {  # N
  local n=$1 file=$XVFB_CLAIMS/xvfb-$1.claim fd
  { exec {fd}>>"$file"; } 2>/dev/null || return 1
  # The inode check: a holder may have removed the file between our open and our lock.
  if flock -n "$fd" && [ "$(stat -L -c %d:%i "/dev/fd/$fd")" = "$(stat -c %d:%i "$file" 2>/dev/null)" ]; then
    XVFB_CLAIM_FD=$fd XVFB_CLAIM_FILE=$file
    _xvfb_number_free "$n" && return 0
    _xvfb_release
    return 1
  fi
  exec {fd}>&-
  return 1
}

# With the claim held: free unless a server has the number. The lock file and
# socket of a server that is gone (killed before it could remove them) are
# taken over; one whose lock names a live process, or that answers, keeps it.
# A server with no file here may still hold the number's abstract socket (one
# that claims nothing, seen from a root with a /tmp of its own): it answers.
_xvfb_number_free() {  # N
  local n=$1 owner
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    command -v xdpyinfo >/dev/null 2>&1 && _xvfb_answers ":$n" && return 1
    return 0
  fi
  owner=$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock" || true)
  if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then return 1; fi
  _xvfb_answers ":$n" && return 1
  rm -f -- "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
}

# Removed while still locked, so nobody can lock the old file and think it theirs.
_xvfb_release() {
  [ -n "$XVFB_CLAIM_FD" ] || return 0
  rm -f -- "$XVFB_CLAIM_FILE"
  exec {XVFB_CLAIM_FD}>&-
  XVFB_CLAIM_FD="" XVFB_CLAIM_FILE=""
}

# Up once its own lock file names it (so the number is its) and it answers
# on the path socket (a network namespace hides the abstract one).
_xvfb_wait_up() {  # N
  local n=$1 i owner
  for ((i = 0; i < 200; i++)); do
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    owner=$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock" || true)
    [ "$owner" = "$XVFB_PID" ] && [ -S "/tmp/.X11-unix/X$n" ] && _xvfb_answers ":$n" && return 0
    sleep 0.1
  done
  return 1
}

xvfb_start() {  # DIR [WxH [ARG...]]
  local dir=$1 size=${2:-1024x768} n tries=0
  shift $(($# < 2 ? $# : 2))
  command -v flock >/dev/null || { _xvfb_say "flock is missing"; return 1; }
  XVFB_CLAIMS=$(quendra_run_dir) || return 1
  for ((n = XVFB_FIRST; n <= XVFB_LAST && tries < 10; n++)); do
    _xvfb_claim "$n" || continue
    tries=$((tries + 1))
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp "$@" >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    if _xvfb_wait_up "$n"; then
      export DISPLAY=":$n" QUENDRA_KM_BACKEND=x11
      return 0
    fi
    # Lost to a server that does not claim, or too slow: give the number back.
    xvfb_end_process "$XVFB_PID"
    XVFB_PID=""
    _xvfb_release
  done
  _xvfb_say "Xvfb did not start"
  cat "$dir/xvfb.log" >&2 2>/dev/null || true
  return 1
}

_xvfb_answers() {  # DISPLAY
  command -v xdpyinfo >/dev/null 2>&1 || return 0
  DISPLAY=$1 timeout 5 xdpyinfo >/dev/null 2>&1
}

xvfb_end_process() {  # PID (empty: nothing to do)
  local pid=$1 i
  [ -n "$pid" ] || return 0
  if kill -TERM "$pid" 2>/dev/null; then
    for ((i = 0; i < 30; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  return 0
}

xvfb_stop() {
  xvfb_end_process "$XVFB_PID"
  XVFB_PID=""
  _xvfb_release
}

xvfb_regex() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'; }

_xvfb_wait_search() {  # --name|--classname NAME SECS
  local limit=$(($3 * 10)) i id
  for ((i = 0; i < limit; i++)); do
    id=$(xdotool search --onlyvisible "$1" "^$(xvfb_regex "$2")\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

xvfb_wait_window() { _xvfb_wait_search --name "$1" "$2"; }
xvfb_wait_class() { _xvfb_wait_search --classname "$1" "$2"; }

xvfb_shot() {  # ID|root FILE
  timeout 30 /usr/bin/import -window "$1" "$2" 2>/dev/null
}
