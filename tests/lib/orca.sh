# A screen reader for tests and benches, sourced and called inside a session
# bus of the caller's (dbus-run-session), after DISPLAY is set. Start reading
# at orca_start.
#
#   a11y_bus_start           the accessibility bus launcher; returns once the bus answers
#   orca_start DIR SECS      Orca with settings of its own in DIR/orca, for at most SECS, speaking to
#                            its debug log DIR/orca-debug.log only (no speech server, no audio);
#                            returns once it is up. Its path in ORCA_LOG. With ORCA_DISPLAY set Orca
#                            alone runs on that X display: Orca 43 maps its modifier key through
#                            xkbcomp on $DISPLAY as it starts, and ends without one, even on Wayland
#   orca_stop                ends Orca and the launcher (bounded)
#   a11y_registry_end MARK   ends the registry its bus started, found by MARK (NAME=VALUE) in its
#                            environment: it stays on a session bus that outlives the accessibility
#                            bus (a Wayland session's), where dbus-run-session's would end it
#
# Orca runs in a PID namespace of its own: it will not start while another Orca
# of the same user runs anywhere on the machine, and its --replace would end
# that one. unshare --kill-child ends the whole namespace with it.

ORCA_PID="" ORCA_LAUNCHER_PID="" ORCA_LOG=""

a11y_bus_start() {
  local i
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  ORCA_LAUNCHER_PID=$!
  for ((i = 0; i < 100; i++)); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 &&
      return 0
    sleep 0.1
  done
  echo "orca.sh: the accessibility bus did not start" >&2
  return 1
}

orca_start() {  # DIR SECS
  local dir=$1 seconds=$2 i
  mkdir -p "$dir/orca"
  # Orca's defaults, but positions in a group said ("1 of 3") and no tutorial hints.
  cat >"$dir/orca/user-settings.conf" <<'EOF'
{"general": {"enableSpeech": false, "enablePositionSpeaking": true, "enableKeyEcho": true,
             "enableTutorialMessages": false},
 "profiles": {"default": {"profile": ["Default", "default"]}}, "pronunciations": {}, "keybindings": {}}
EOF
  # Orca runs this at start: its debug log then reaches the file line by line, as it speaks.
  cat >"$dir/orca/orca-customizations.py" <<'EOF'
import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
EOF
  ORCA_LOG=$dir/orca-debug.log
  env ${ORCA_DISPLAY:+"DISPLAY=$ORCA_DISPLAY"} \
    unshare --pid --fork --mount-proc --kill-child timeout "$seconds" orca -u "$dir/orca" --debug-file "$ORCA_LOG" \
    >"$dir/orca.out" 2>&1 &
  ORCA_PID=$!
  for ((i = 0; i < 300; i++)); do
    if grep -q "Startup complete" "$ORCA_LOG" 2>/dev/null; then
      sleep 1  # its listeners are registered right after
      return 0
    fi
    kill -0 "$ORCA_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "orca.sh: Orca did not start (see $dir/orca.out)" >&2
  return 1
}

_orca_end() {  # PID
  local i
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null
  for ((i = 0; i < 50; i++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

orca_stop() {
  _orca_end "$ORCA_PID"
  _orca_end "$ORCA_LAUNCHER_PID"
  ORCA_PID="" ORCA_LAUNCHER_PID=""
}

a11y_registry_end() {  # MARK
  local p i left=""
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = /usr/libexec/at-spi2-registryd ] || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx -- "$1" && left="$left ${p#/proc/}"
  done
  [ -n "$left" ] || return 0
  kill -TERM $left 2>/dev/null
  for ((i = 0; i < 20; i++)); do
    kill -0 $left 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL $left 2>/dev/null
  return 0
}
