# A D-Bus session bus of the test's own that activates nothing: it has no
# service folders, so no service of the machine's starts on it and nothing
# outlives it; sourced.
#
#   bus_start DIR   the bus at unix:path=DIR/bus (its config and log in DIR), a child of this
#                   shell (call it in the script's own shell); pid in BUS_PID; returns once it
#                   listens (5 s at most)

BUS_PID=""

bus_start() {  # DIR
  local i
  cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  # Not --fork: as this shell's child it is reaped when it ends.
  dbus-daemon --nofork --config-file="$1/bus.conf" >"$1/bus.log" 2>&1 &
  BUS_PID=$!
  for ((i = 0; i < 100; i++)); do
    [ -S "$1/bus" ] && return 0
    kill -0 "$BUS_PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
