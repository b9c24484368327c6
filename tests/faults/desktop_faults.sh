#!/usr/bin/env bash
# Faults the whole program meets: quendra-km under a private Xvfb, in its own
# network namespace, against the phone simulator. One scenario per call:
#
#   config_readonly    the configuration folder is read-only: the stored values
#                      load, the store fails: box "Unable to save the
#                      configuration", status 0, the old values intact
#   config_full        the folder is a full tmpfs holding the old values: same
#   config_nearly_full a tmpfs with room for three values: the fourth fails;
#                      every value file there is whole, no temporary is left
#   config_wrong_size  "Search Method" has 3 bytes: the load fails as a whole
#                      and the dialog opens empty (what it then stores shows it);
#                      a killed writer's temporary file goes at that store
#   signals            SIGTERM and SIGINT at each stage (configuration dialog,
#                      password dialog, connecting, main window): status 0, no
#                      box, no half-written value
#   phone_vanishes     after login the simulator is killed: keep-alives every
#                      2 s, no box, the window still takes keys and closes
#   display_sizes      the phone reports 0 x 0 and 65535 x 65535: the window
#                      the program shows is 1..32767 pixels each way
#   giant_display      the phone reports 65535 x 65535: the main window's
#                      client area is at most 4096 x 4096, and the X server's
#                      memory grows by no more than that window's own cost (its
#                      4096 x 4096 back pixmap at 32 bits, 64 MiB) and 16 MiB
#   giant_display_scaled  the same at Xft.dpi 960 (1000 %): the window as shown
#                      is still at most 4096 x 4096 pixels, and the X server,
#                      with the tenfold dialogs before it, grows by under 200 MiB
#
# Usage: desktop_faults.sh SCENARIO BUILD-DIR   (root; exit 77 skips)
set -u
scenario=${1:?usage: desktop_faults.sh SCENARIO BUILD-DIR}
build=$(cd "${2:?build dir}" && pwd)
source "$(dirname "$0")/../lib/checks.sh"
[ "$(id -u)" -eq 0 ] || skip "needs root"
# A private mount namespace for the read-only and tiny folders; it goes with the run.
if [ -z "${QUENDRA_FAULTS_MOUNT_NS:-}" ]; then
  QUENDRA_FAULTS_MOUNT_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/../lib/program.sh"
program_args x11 "$build" "$build/artifacts/faults-$scenario"
program_require xdpyinfo xprop unshare mount
# At 1000 % the dialogs grow tenfold: a screen they fit on, to click their controls.
[ "$scenario" = giant_display_scaled ] && program_start 8192x6144 || program_start

home=$XDG_CONFIG_HOME
store="$home/$STORE_FOLDER"
whole_sizes() {  # every value file present has its whole field size
  local name size
  for name in "E164:25" "MAC Address:18" "IP Address:256" "Search Method:2"; do
    [ -f "$store/${name%:*}" ] || continue
    size=$(stat -c %s "$store/${name%:*}")
    [ "$size" = "${name#*:}" ] || fail "${name%:*} holds $size bytes, not ${name#*:}"
  done
  [ -z "$(find "$home" -name '.tmp-*' 2>/dev/null)" ] || fail "a temporary file was left: $(find "$home" -name '.tmp-*')"
}
expect_store_box() {
  local box text
  box=$(wait_box 15) || fail "no box after the store failed"
  text=$(box_text "$box")
  [ "$text" = "Unable to save the configuration" ] || fail "the box says '$text'"
  xs_focus "$box"
  xdotool key Return
  rc=$(client_status 10)
  [ "$rc" = 0 ] || fail "the program ended with $rc after the store box, expected 0"
  [ "$(grep -vc '^ready' "$NETNS_TMP/sim.out")" = 0 ] || fail "something reached the phone"
}

start_phone() { sim_start "$NETNS_TMP/sim.out" "$@" || fail "simulator did not start"; }
start_program() {
  client_start "$NETNS_TMP/program.out"
  KM_PID=$(client_pid) || fail "the program did not start"
}

case $scenario in
  config_readonly | config_full)
    if [ "$scenario" = config_full ]; then
      # Four pages: exactly the four old values; a new value has no room.
      mount -t tmpfs -o size=16k,mode=0700 quendra-full "$home" || fail "could not mount the tmpfs"
      netns_on_exit "umount '$home'"
    fi
    store_write "" "" "$PHONE_ADDR" 3
    before=$(store_values)
    if [ "$scenario" = config_readonly ]; then
      mount --bind "$home" "$home" && mount -o remount,bind,ro "$home" || fail "could not make the folder read-only"
      netns_on_exit "umount '$home'"
    fi
    start_phone
    start_program
    config_by_ip "" || fail "no configuration dialog"   # the loaded address is valid: OK as it stands
    expect_store_box
    [ "$(store_values)" = "$before" ] || fail "the old values changed: $(store_values)"
    whole_sizes
    figure "faults injected: 1 ($scenario), values lost or half written: 0"
    ;;
  config_nearly_full)
    mount -t tmpfs -o size=12k,mode=0700 quendra-nearly "$home" || fail "could not mount the tmpfs"
    netns_on_exit "umount '$home'"
    start_phone
    start_program
    config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
    expect_store_box
    whole_sizes
    written=$(find "$store" -type f 2>/dev/null | wc -l)
    [ "$written" -lt 4 ] || fail "all four values fit, the tmpfs was not full"
    figure "faults injected: 1 (full after $written values), values half written: 0"
    ;;
  config_wrong_size)
    store_write 4930999 00:11:22:33:44:55 10.82.0.99 3
    printf '3\0\0' >"$store/Search Method"
    # And what a killed writer leaves: the next store must remove it.
    printf 'half' >"$store/.tmp-MAC Address"
    start_phone
    start_program
    # Typed into an empty field gives exactly the address; a field still
    # holding the old value would end up with something else.
    config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
    xs_wait_window "IP Phone Password Entry" 10 >/dev/null || fail "no password dialog"
    xdotool key Escape
    rc=$(client_status 10)
    [ "$rc" = 0 ] || fail "Escape ended the program with $rc"
    [ "$(tr -d '\0' <"$store/E164")" = "" ] || fail "the E.164 value survived a failed load"
    [ "$(tr -d '\0' <"$store/MAC Address")" = "" ] || fail "the MAC value survived a failed load"
    [ "$(tr -d '\0' <"$store/IP Address")" = "$PHONE_ADDR" ] ||
      fail "the IP value is '$(tr -d '\0' <"$store/IP Address")', not the one typed"
    whole_sizes
    figure "faults injected: 1 (a 3-byte Search Method), load failed as a whole: yes"
    ;;
  signals)
    start_phone
    store_write "" "" "$PHONE_ADDR" 3
    count=0
    for stage in config:TERM password:INT connecting:TERM main:TERM main:INT; do
      where=${stage%:*} signal=${stage#*:}
      if [ "$where" = connecting ]; then
        sim_stop
        start_phone --silent
      fi
      start_program
      case $where in
        config) xs_wait_window "IP Phone Configuration" 15 >/dev/null || fail "no configuration dialog" ;;
        password)
          config_by_ip "" || fail "no configuration dialog"
          xs_wait_window "IP Phone Password Entry" 10 >/dev/null || fail "no password dialog" ;;
        connecting)
          config_by_ip "" || fail "no configuration dialog"
          password_enter "$PASSWORD" || fail "no password dialog"
          netns_wait_line "$NETNS_TMP/sim.out" '^service-start' 10 || fail "the program did not start connecting" ;;
        main)
          config_by_ip "" || fail "no configuration dialog"
          password_enter "$PASSWORD" || fail "no password dialog"
          wait_main 20 >/dev/null || fail "no main window" ;;
      esac
      kill "-$signal" "$KM_PID"
      rc=$(client_status 10)
      [ "$rc" = 0 ] || fail "SIG$signal at the $where stage ended the program with $rc, expected 0"
      whole_sizes
      xs_wait_window "$TITLE" 1 >/dev/null && fail "a window is still shown after SIG$signal at $where"
      count=$((count + 1))
      if [ "$where" = connecting ]; then
        sim_stop
        start_phone
      fi
    done
    figure "signals delivered: $count (SIGTERM 3, SIGINT 2), unclean ends: 0, values half written: 0"
    ;;
  phone_vanishes)
    start_phone
    start_program
    config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
    password_enter "$PASSWORD" || fail "no password dialog"
    main=$(wait_main 20) || fail "no main window"
    netns_wait_line "$NETNS_TMP/sim.out" '^login ok' 5 || fail "no login"
    # Two keep-alives with the phone there, the yardstick; counted from one
    # just seen, so that each wait starts on a send.
    two_keepalives() {  # WHEN
      netns_wait_counter km Udp OutDatagrams 1 10 >/dev/null || fail "no keep-alive $1"
      netns_wait_counter km Udp OutDatagrams 2 20 || fail "fewer than two keep-alives $1"
    }
    normal=$(two_keepalives "with the phone there") || exit 1
    sim_stop
    gone=$(two_keepalives "after the phone went") || exit 1
    # A program that took the silence for a failure would retry many times faster.
    ((2 * gone >= normal)) || fail "two keep-alives took ${gone} ms after the phone went, ${normal} ms before"
    [ "$(xdotool search --onlyvisible --name "^$(xvfb_regex "$TITLE")" 2>/dev/null | wc -l)" = 1 ] ||
      fail "another window (a box?) appeared after the phone went"
    xs_focus "$main"
    before=$(netns_snmp km Udp OutDatagrams)
    press x y z
    netns_wait_counter km Udp OutDatagrams 3 5 "$before" >/dev/null || fail "three keys gave fewer than three datagrams: the window does not respond"
    xdotool key alt+F4
    rc=$(client_status 10)
    [ "$rc" = 0 ] || fail "closing the window ended the program with $rc"
    figure "faults injected: 1 (phone gone after login), two keep-alives took ${gone} ms against ${normal} ms before, boxes: 0, window responsive"
    ;;
  display_sizes)
    for size in 0x0 65535x65535; do
      start_phone --width "${size%x*}" --height "${size#*x}"
      XDG_CONFIG_HOME=$NETNS_TMP/config-$size   # a first run each time: the dialog opens empty
      mkdir -p "$XDG_CONFIG_HOME"
      start_program
      config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
      password_enter "$PASSWORD" || fail "no password dialog"
      main=$(wait_main 20) || fail "no main window for a ${size} display"
      sleep 0.5
      kill -0 "$KM_PID" 2>/dev/null || fail "the program ended with a ${size} display"
      shown=$(xs_size "$main")
      w=${shown%x*} h=${shown#*x}
      [ "$w" -ge 1 ] && [ "$w" -le 32767 ] && [ "$h" -ge 1 ] && [ "$h" -le 32767 ] ||
        fail "a ${size} display gave a ${shown} window"
      xs_focus "$main"
      xdotool key alt+F4
      rc=$(client_status 10)
      [ "$rc" = 0 ] || fail "closing the ${size} window ended the program with $rc"
      sim_stop
      echo "display $size -> window $shown"
    done
    figure "phone display sizes 0x0 and 65535x65535 shown within 1..32767"
    ;;
  giant_display | giant_display_scaled)
    xvfb_kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$XVFB_PID/status"; }
    dpi=96
    if [ "$scenario" = giant_display_scaled ]; then
      dpi=960
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
    fi
    start_phone --width 65535 --height 65535
    before=$(xvfb_kib VmRSS)
    start_program
    config_by_ip "$PHONE_ADDR" || fail "no configuration dialog"
    password_enter "$PASSWORD" || fail "no password dialog"
    main=$(wait_main 30) || fail "no main window for a 65535x65535 display"
    sleep 1  # mapped, exposed and painted
    kill -0 "$KM_PID" 2>/dev/null || fail "the program ended with a 65535x65535 display"
    shown=$(xs_size "$main")
    after=$(xvfb_kib VmRSS) peak=$(xvfb_kib VmHWM)
    w=${shown%x*} h=${shown#*x}
    [ "$w" -ge 1 ] && [ "$w" -le 4096 ] && [ "$h" -ge 1 ] && [ "$h" -le 4096 ] ||
      fail "a 65535x65535 display gave a ${shown} client area"
    grown=$(( (peak > after ? peak : after) - before ))
    own=$(( 4096 * 4096 * 4 / 1024 )) limit=$(( 4096 * 4096 * 4 / 1024 + 16 * 1024 ))
    # Scaled, the dialogs before it cost about as much each.
    [ "$dpi" = 96 ] || limit=$(( 200 * 1024 ))
    [ "$grown" -le "$limit" ] ||
      fail "the X server grew by $(( grown / 1024 )) MiB for a ${shown} window (its own cost: $(( own / 1024 )) MiB, at most $(( limit / 1024 )) MiB)"
    xs_focus "$main"
    xdotool key alt+F4
    rc=$(client_status 10)
    [ "$rc" = 0 ] || fail "closing the window ended the program with $rc"
    figure "phone display 65535x65535 at ${dpi} dpi shown as ${shown}; the X server grew by $(( grown / 1024 )) MiB (resident, at its peak), the window's own cost is $(( own / 1024 )) MiB"
    ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
echo "ok [$scenario]"
