# A private Xvfb for the desktop tests, the end-to-end run, tools/demo and the
# window bench; sourced. Start reading at xvfb_start.
#
#   xvfb_start DIR [WxH [ARG...]]   Xvfb on a display it picks itself (-displayfd), depth 24, no TCP,
#                                   extra Xvfb ARGs after the size; log in DIR/xvfb.log; exports
#                                   DISPLAY, pid in XVFB_PID; returns once the server answers
#   xvfb_stop                       ends that Xvfb (bounded)
#   xvfb_end_process PID            TERM, up to 3 s, then KILL; reaps it
#   xvfb_wait_window NAME SECS      id of the first visible window whose WM_NAME is NAME (exact)
#   xvfb_wait_class NAME SECS       id of the first visible window whose WM_CLASS instance is NAME
#   xvfb_regex TEXT                 TEXT with the regex characters escaped, for xdotool search
#   xvfb_shot ID|root FILE          screenshot of a window; its status is import's
#
# Safe under `set -euo pipefail`. Call xvfb_start in the script's own shell,
# not in $(...): the server must be this shell's child.

XVFB_PID=""

_xvfb_say() { echo "xvfb: $*" >&2; }

xvfb_start() {  # DIR [WxH [ARG...]]
  local dir=$1 size=${2:-1024x768} n="" i
  shift $(($# < 2 ? $# : 2))
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for ((i = 0; i < 100; i++)); do
    n=$(head -n1 "$dir/display" 2>/dev/null || true)
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    _xvfb_say "Xvfb did not start"
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$n"
  # The path socket, not the abstract one: a network namespace hides abstract sockets.
  for ((i = 0; i < 50; i++)); do
    [ -S "/tmp/.X11-unix/X$n" ] && _xvfb_answers && return 0
    sleep 0.1
  done
  _xvfb_say "display $DISPLAY not reachable"
  return 1
}

_xvfb_answers() {
  command -v xdpyinfo >/dev/null 2>&1 || return 0
  xdpyinfo >/dev/null 2>&1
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
  /usr/bin/import -window "$1" "$2" 2>/dev/null
}
